#include "AccessibilityEvents.h"
#include <algorithm>

namespace
{
za::test::ScopedAccessibilityEvents* recorder = nullptr;
}

// The test program links with --wrap for the mangled name of
// juce::AccessibilityHandler::notifyAccessibilityEvent (AccessibilityEvent) const: every call from
// another object file comes here first (a member function takes its object as the first argument).
extern "C" void __real__ZNK4juce20AccessibilityHandler24notifyAccessibilityEventENS_18AccessibilityEventE (
    const juce::AccessibilityHandler*, juce::AccessibilityEvent);

extern "C" void __wrap__ZNK4juce20AccessibilityHandler24notifyAccessibilityEventENS_18AccessibilityEventE (
    const juce::AccessibilityHandler* handler, juce::AccessibilityEvent event)
{
    if (recorder != nullptr && juce::MessageManager::getInstance()->isThisTheMessageThread())
        recorder->events.push_back ({&handler->getComponent(), event});
    __real__ZNK4juce20AccessibilityHandler24notifyAccessibilityEventENS_18AccessibilityEventE (handler, event);
}

namespace za::test
{
ScopedAccessibilityEvents::ScopedAccessibilityEvents() { recorder = this; }

ScopedAccessibilityEvents::~ScopedAccessibilityEvents() { recorder = nullptr; }

int ScopedAccessibilityEvents::count (const juce::Component& component, juce::AccessibilityEvent event) const
{
    return (int) std::count_if (events.begin(), events.end(),
                                [&] (const Event& e) { return e.component == &component && e.event == event; });
}
} // namespace za::test
