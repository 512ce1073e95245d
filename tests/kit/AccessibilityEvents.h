#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace za::test
{
// While it lives, records the events our own code sends to screen readers
// (AccessibilityHandler::notifyAccessibilityEvent, caught at link time for the test program;
// JUCE's widgets notify from inside JUCE and are not seen). They still go on to JUCE.
class ScopedAccessibilityEvents
{
public:
    ScopedAccessibilityEvents();
    ~ScopedAccessibilityEvents();

    // How many events of this kind were sent for this component.
    int count (const juce::Component&, juce::AccessibilityEvent) const;

    struct Event
    {
        const juce::Component* component;
        juce::AccessibilityEvent event;
    };
    std::vector<Event> events;
};
} // namespace za::test
