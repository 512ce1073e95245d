#pragma once

#include "kit/pixels/SoftShadow.h"
#include <juce_gui_basics/juce_gui_basics.h>

// A row of equal segments, one of them selected: a pill-shaped well with the selection as a raised
// pill. It is not attached to a parameter: a pick is reported through `onPick`, and the owner
// writes the parameter's value back into `selected`.
class SegmentedSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit SegmentedSwitch (juce::StringArray items);
    ~SegmentedSwitch() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // A pick by the user: selects the segment at once, then tells the owner.
    virtual void userPicked (int index);

    // The segment under an x position, held to the segments there are.
    int segmentAt (int x) const noexcept;
    // The selected segment limited to the items (the owner may have stored anything).
    int selectedIndex() const noexcept;

    std::function<void (int)> onPick;
    juce::StringArray items;
    int selected = 0;
    int hover = -1;

private:
    SoftShadow selectedShadow{juce::Colours::transparentBlack, 5, {0, 1}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedSwitch)
};
