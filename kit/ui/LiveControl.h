#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
// The pill that switches the parameter "live": no look-ahead, no latency, for playing through
// the plug-in.
class LiveControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Works on the tree's "live"; the tooltip is the fixed sentence followed by extraTip.
    LiveControl (juce::AudioProcessorValueTreeState&, const juce::String& extraTip);
    ~LiveControl() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool isOn() const;
    // Flips "live" as one gesture the host hears about (begin, set, end).
    void toggle();

private:
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveControl)
};
} // namespace family
