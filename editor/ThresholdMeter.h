#pragma once

#include "SoftShadow.h"
#include <juce_audio_processors/juce_audio_processors.h>

class SoolAudioProcessor;

// The threshold control and, at the same time, the meter of how essy the sound is: a track from
// -14 dB (left) to 0 dB (right) that fills with the detector level; the part beyond the thumb glows,
// which is exactly the part being turned down. The owner feeds `level` and `peak`; the meter has no
// timer of its own.
class ThresholdMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ThresholdMeter (SoolAudioProcessor&);
    ~ThresholdMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Where a level in dB sits on the track (limited to its ends).
    float xOf (float db) const noexcept;
    // The threshold a mouse position stands for: a tenth of a dB, -14 ... 0.
    float thresholdAt (float x) const noexcept;
    // A tenth of a dB, halves away from zero, held to -14 ... 0.
    static float roundedAndLimited (float db) noexcept;

    // Sets the threshold as one gesture of its own (double-click, wheel, screen reader).
    void setThresholdAsCompleteGesture (float db);
    // The threshold as the host writes it ("-4.0 dB").
    juce::String valueText() const;

    static constexpr float lowestDb = -14.0f;
    static constexpr float startingDb = -4.0f;

    float threshold = startingDb; // dB, as the parameter last reported it
    float level = -60.0f;         // dB, smoothed detector level, written by the owner
    float peak = -60.0f;          // dB, the falling peak mark, written by the owner

private:
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool gestureOpen = false; // a press began a gesture that its release has not yet ended
    SoftShadow thumbShadow{juce::Colours::transparentBlack, 6, {0, 1}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThresholdMeter)
};
