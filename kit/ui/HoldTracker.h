#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// Remembers which component a mouse button is held on. The owner adds it to itself with
// addMouseListener (&tracker, true) to hear every nested child.
class HoldTracker : public juce::MouseListener
{
public:
    ~HoldTracker() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Empty when no button is held, or when the held component has gone since.
    juce::Component::SafePointer<juce::Component> held;
};

// Takes every button below the component (at any depth) out of keyboard focus, so that a host's
// key commands are not swallowed by a clicked switch. Buttons added later are not affected.
void noKeysOnButtons (juce::Component&);
} // namespace family
