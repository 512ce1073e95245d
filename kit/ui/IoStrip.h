#pragma once

#include "DragGestureCloser.h"
#include "FamilyLookAndFeel.h"
#include "kit/audio/IoHost.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
// The family look for strips: a smaller linear slider; knobs, toggles and buttons as everywhere.
class StripLook : public FamilyLookAndFeel
{
public:
    ~StripLook() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

private:
    SoftShadowPerComponent thumbShadows{5, {0, 1}};
};

// The bypass switch: a red pill while the plug-in is bypassed.
class BypassToggle : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// The strip under every editor of the family: input gain, gain match with the correction it
// applies, bypass, output gain. It reads the processor only through IoHost and its stage's atomics.
class IoStrip : public juce::Component, public juce::Timer
{
public:
    // The gain-match switch, drawn by the look's toggle.
    class MatchButton : public juce::ToggleButton
    {
    public:
        using juce::ToggleButton::ToggleButton;
    };

    explicit IoStrip (IoHost&);
    ~IoStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Follows the theme and refreshes the match readout, eight times a second.
    void timerCallback() override;

    // The readout of the match correction: "+1.5 dB", or with a minus sign "−0.3 dB".
    static juce::String matchText (float db);
    // What the readout says now: the correction in effect, or nothing while gain match is off.
    juce::String readoutText() const;

    const juce::Slider& inputSlider() const noexcept { return inSlider; }
    const juce::Slider& outputSlider() const noexcept { return outSlider; }
    juce::Slider& inputSlider() noexcept { return inSlider; }
    juce::Slider& outputSlider() noexcept { return outSlider; }
    MatchButton& match() noexcept { return matchButton; }
    BypassToggle& bypass() noexcept { return bypassButton; }
    juce::Rectangle<int> readoutArea() const noexcept { return matchArea; }
    const StripLook& getLook() const noexcept { return look; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    IoHost& host;
    StripLook look;
    juce::Slider inSlider, outSlider;
    MatchButton matchButton{"Match"};
    BypassToggle bypassButton{"Bypass"};
    juce::Rectangle<int> matchArea;
    juce::String shownReadout; // what paint draws, as the timer last found it
    std::unique_ptr<SliderAttachment> inAttachment, outAttachment;
    std::unique_ptr<ButtonAttachment> matchAttachment, bypassAttachment;
    std::unique_ptr<DragGestureCloser> inDragCloser, outDragCloser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStrip)
};
} // namespace family
