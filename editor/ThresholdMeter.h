#pragma once

#include "kit/pixels/Backdrop.h"
#include "kit/pixels/SoftShadow.h"
#include <juce_audio_processors/juce_audio_processors.h>

class SoolAudioProcessor;

// The threshold control and, at the same time, the meter of how essy the sound is: a track from
// -14 dB (left) to 0 dB (right) that fills with the detector level; the part beyond the thumb glows,
// which is exactly the part being turned down. The owner feeds `level` and `peak` and calls
// repaintWhatMoved; the meter draws nothing of its own accord.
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
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Where a level in dB sits on the track (limited to its ends).
    float xOf (float db) const noexcept;
    // The threshold a mouse position stands for: a tenth of a dB, -14 ... 0.
    float thresholdAt (float x) const noexcept;
    // A tenth of a dB, halves away from zero, held to -14 ... 0.
    static float roundedAndLimited (float db) noexcept;

    // Sets the threshold as one gesture of its own (screen reader).
    void setThresholdAsCompleteGesture (float db);
    // After `level` or `peak` changed: repaints the part of the track whose picture changed, and
    // nothing when no drawn edge moved.
    void repaintWhatMoved();
    // Whether a gesture is open towards the host: from a press until a moment after its release
    // (so that a double-click resets within the gesture its first press opened), or while the
    // wheel turns.
    bool isGestureOpen() const noexcept { return gestureOpen; }
    // How long a gesture stays open after the mouse lets go, or after the wheel's last move.
    static int lingerMs();
    // The threshold as the host writes it ("-4.0 dB").
    juce::String valueText() const;

    static constexpr float lowestDb = -14.0f;
    static constexpr float startingDb = -4.0f;

    float threshold = startingDb; // dB, as the parameter last reported it
    float level = -60.0f;         // dB, smoothed detector level, written by the owner
    float peak = -60.0f;          // dB, the falling peak mark, written by the owner

private:
    // Where the moving parts are drawn, in pixels: what a repaint depends on besides the theme.
    struct Drawn
    {
        float thumbX = 0.0f, levelX = 0.0f, peakX = -1.0f; // peakX < 0: no peak mark
        bool reducing = false;
        bool operator== (const Drawn&) const = default;
    };
    Drawn drawnNow() const noexcept;

    void openGesture();
    void closeGesture();
    void setAsPartOfGesture (float db);

    // Ends the gesture once the mouse or the wheel has rested a moment.
    struct GestureCloser : juce::Timer
    {
        explicit GestureCloser (ThresholdMeter& m)
            : meter (m)
        {
        }
        void timerCallback() override { meter.closeGesture(); }
        ThresholdMeter& meter;
    };

    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool gestureOpen = false;
    int pressesHeld = 0;      // mouse buttons or fingers down on the meter
    float wheelTravel = 0.0f; // smooth wheel movement not yet amounting to a step
    GestureCloser closer{*this};
    Drawn shown; // what the screen shows, or will once the repaints asked for are done
    SoftShadow thumbShadow{juce::Colours::transparentBlack, 6, {0, 1}};
    family::Backdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThresholdMeter)
};
