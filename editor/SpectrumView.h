#pragma once

#include "SoftShadow.h"
#include "processor/SpectrumAnalyser.h"
#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

class SoolAudioProcessor;

// The picture at the top of the editor: the input and output spectra over the analysis range, the
// band with its two edges, the glow where this voice's esses are and a marker for the hottest, and
// the one-line guide the editor sets. It is also a control: with Auto on an edge drag changes the
// width and grabbing the middle takes the band over by hand; with Auto off the edges and the middle
// move the band. A double-click hands the band back to Auto.
class SpectrumView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numBands = sool::SpectrumAnalyser::numBands;

    // What the mouse holds.
    enum Grab
    {
        nothing = 0,
        lowerEdge = 1,
        upperEdge = 2,
        middle = 3
    };

    explicit SpectrumView (SoolAudioProcessor&);
    ~SpectrumView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The frequency axis: log-spaced from the view's lowest to its highest frequency.
    float xOf (float hz) const noexcept;
    float hzAt (float x) const noexcept;
    // Which part of the band lies under an x position.
    Grab zoneAt (float x) const noexcept;

    // A drag as the mouse does one: grab what lies at x, move to a frequency, let go. Each
    // parameter involved gets one gesture for the whole drag.
    void grabAt (float x);
    void dragToHz (float hz);
    void release();
    // An edge moved to a frequency as one drag of its own (what a screen reader sets).
    void moveEdgeTo (Grab edge, float hz);
    // Hands the band back to Auto, as one gesture.
    void backToAuto();
    // The band in effect as the host writes frequencies, e.g. "5000 Hz to 10000 Hz, set by Auto".
    juce::String bandText() const;

    // Written by the editor on every tick.
    float guideLevel = 1.0f;
    int guideKind = 0; // 0 no guide, 1 text, 2 text and level
    juce::String guideText;
    std::array<float, numBands> smoothedIn, smoothedOut; // dB
    float topDb = -60.0f;                                // dB at the top of the picture
    bool hasSignal = false;

    // Where the hottest-esses marker was last painted; hottestHz is 0 when there was none.
    float hottestX = 0.0f, hottestHz = 0.0f;

    int grab = nothing;
    bool widthDrag = false; // the held edge changes "width" (Auto on) rather than the edges
    // The band centre, "lowFreq", "highFreq" and the mouse x when the band was grabbed.
    float grabCentreHz = 6500.0f, grabLowHz = 5000.0f, grabHighHz = 10000.0f, grabX = 0.0f;

private:
    class EdgeAccess;

    // Takes hold of a part of the band (as grabbed at x) and opens the gestures the drag needs.
    void take (Grab what, float x);
    bool autoOn() const noexcept;
    float raw (const char* id) const noexcept;

    SoolAudioProcessor& processor;
    juce::RangedAudioParameter *lowParam, *highParam, *widthParam, *autoParam;
    std::unique_ptr<EdgeAccess> lowerAccess, upperAccess;
    SoftShadow pillShadow{juce::Colours::transparentBlack, 5, {0, 1}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
