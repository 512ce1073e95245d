/*
 * Records which component is pressed until the mouse is released, and separately takes nested
 * buttons out of keyboard focus.
 */
#include "HoldTracker.h"

namespace family
{
HoldTracker::~HoldTracker() = default;

// eventComponent is the nested child pressed, not the listener's owner.
void HoldTracker::mouseDown (const juce::MouseEvent& e) { held = e.eventComponent; }

void HoldTracker::mouseUp (const juce::MouseEvent&) { held = nullptr; }

void noKeysOnButtons (juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (dynamic_cast<juce::Button*> (child) != nullptr)
        {
            child->setWantsKeyboardFocus (false);
            child->setMouseClickGrabsKeyboardFocus (false);
        }
        noKeysOnButtons (*child);
    }
}
} // namespace family
