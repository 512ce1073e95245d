#pragma once

#include "SegmentedSwitch.h"
#include "SpectrumView.h"
#include "ThemeButton.h"
#include "ThresholdMeter.h"
#include "kit/ui/DragGestureCloser.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/HelpSystem.h"
#include "kit/ui/HoldTracker.h"
#include "kit/ui/LiveControl.h"
#include "kit/ui/ReadoutLabel.h"
#include "kit/pixels/SoftShadow.h"
#include <juce_audio_processors/juce_audio_processors.h>

class SoolAudioProcessor;

// The de-esser's own window content, 700 x 520 at design size: the spectrum view with the band,
// the threshold meter with its readouts, the width, range and look-ahead knobs, the mode switch,
// Listen, Auto, Live, the theme and help buttons. A 33 ms timer follows the theme and the
// parameters, smooths the published spectra and levels for display, writes the one-line guide for
// the control under the mouse, and repaints what of it changed: nothing at all while nothing moves. The host sees it
// inside family::ScalingEditor.
class SoolAudioProcessorEditor : public juce::Component, public juce::Timer
{
public:
    explicit SoolAudioProcessorEditor (SoolAudioProcessor&);
    ~SoolAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int designWidth = 700, designHeight = 520;

    // Whether the user is on a control now: a button is held on it (or on a part of it), or, while
    // none is held, the mouse is over it.
    bool isActive (const juce::Component&) const;

    // The reduction as the readout shows it: jumps up, falls by a tenth per tick.
    float shownReductionDb() const noexcept { return shownReduction; }
    // The words of that readout.
    juce::String reductionReadout() const;
    // The large readout of a threshold: "off" at 0 dB (above -0.05), else the value with one decimal.
    static juce::String thresholdReadout (float thresholdDb);

private:
    void pickMode (int index);
    // The switch shows the "mode" parameter.
    void showMode();
    void updateGuide();

    SoolAudioProcessor& processor;

    FamilyLookAndFeel lookAndFeel;
    family::HelpTooltipWindow tooltipWindow{this};

public:
    // The controls, public so that tests can reach them as a user does.
    ThresholdMeter thresholdMeter;
    // The reduction readout: it changes on most ticks while a voice plays.
    family::ReadoutLabel reductionLabel{familyFont (12.5f, true), juce::Justification::centredRight};
    juce::Slider widthKnob, rangeKnob, lookaheadKnob;
    family::LiveControl liveControl;
    SegmentedSwitch modeSwitch;
    juce::ToggleButton listenButton{"Listen"}, autoButton{"Auto"};
    ThemeButton themeButton;
    family::HelpButton helpButton;
    SpectrumView spectrumView;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    SliderAttachment widthAttachment, rangeAttachment, lookaheadAttachment;
    ButtonAttachment listenAttachment, autoAttachment;
    family::DragGestureCloser widthDragCloser, rangeDragCloser, lookaheadDragCloser;

    juce::Rectangle<int> spectrumPanel, thresholdPanel, knobPanel, meterArea, widthColumn, rangeColumn, lookaheadColumn;
    // Where the two readouts are drawn.
    juce::Rectangle<int> thresholdReadoutArea() const;
    juce::Rectangle<int> reductionReadoutArea() const;
    // Repaints the readouts whose words or colour changed since they were last drawn.
    void repaintChangedReadouts();

    family::HoldTracker holdTracker;
    float shownReduction = 0.0f; // dB
    // dB, the largest of the blocks that came in before the last tick (kept while none come)
    float latestReduction = 0.0f, latestDetector = -60.0f;
    float shownThreshold = 0.0f; // dB, the threshold as the readout draws it, taken at each tick
    SoftShadow cardShadow{juce::Colours::transparentBlack, 10, {0, 2}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoolAudioProcessorEditor)
};
