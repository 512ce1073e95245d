#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small light / dark button: a circle, its right half filled. It keeps no state; what a click
// does is the owner's `onClick`, and the new theme arrives through the owner's look-and-feel.
class ThemeButton : public juce::Button
{
public:
    ThemeButton();
    ~ThemeButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The theme this button is drawn in: "dark" or "light".
    juce::String themeName() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeButton)
};
