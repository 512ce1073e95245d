#pragma once

#include "SpectrumPlot.h"
#include "SpectrumRenderer.h"
#include "processor/SibilanceEngine.h"
#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

class SoolAudioProcessor;

// The picture at the top of the editor: the input and output spectra over the analysis range, the
// band with its two edges, the glow where this voice's esses are and a marker for the hottest, and
// the one-line guide the editor sets. It is also a control: with Auto on an edge drag changes the
// width and grabbing the middle takes the band over by hand; with Auto off the edges and the middle
// move the band. A double-click hands the band back to Auto.
//
// The picture is drawn from what the editor's last tick gathered (refresh), never from values that
// change under it, and composed whole (SpectrumRenderer), so a repaint of any part of it shows the
// same as a repaint of the whole; refresh asks for a repaint only when something drawn changed.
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
    // The band as the de-esser works it out from the parameters now: around the last tracked
    // centre at the width (Auto), or the edges set by hand, kept within what the filters serve.
    // It follows the parameters whether or not audio runs (bypassed, stopped, not yet started).
    BandEdges bandNow() const noexcept;
    // Which part of the band lies under an x position.
    Grab zoneAt (float x) const noexcept;

    // A drag as the mouse does one: grab what lies at x, move to a frequency, let go. Nothing
    // reaches the host before the first move: a click or a double-click leaves the band alone.
    // Each parameter involved gets one gesture for the whole drag.
    void grabAt (float x);
    void dragToHz (float hz);
    void release();
    // An edge moved to a frequency as one drag of its own (what a screen reader sets).
    void moveEdgeTo (Grab edge, float hz);
    // Hands the band back to Auto, as one gesture.
    void backToAuto();
    // The band in effect as the host writes frequencies, e.g. "5000 Hz to 10000 Hz, set by Auto".
    juce::String bandText() const;

    // Written by the editor on every tick, before it calls refresh.
    float guideLevel = 1.0f;
    int guideKind = 0; // 0 no guide, 1 text, 2 text and level
    juce::String guideText;
    std::array<float, numBands> smoothedIn, smoothedOut; // dB
    float topDb = -60.0f;                                // dB at the top of the picture
    bool hasSignal = false;
    float reductionDb = 0.0f; // the reduction lately taken out, which brightens the band in "Band"

    // Gathers what the picture shows (the members above, the ess weights and heat, the band, the
    // mode and the view's range) and repaints when any of it changed.
    void refresh();

    // Where the hottest-esses marker was last painted; hottestHz is 0 when there was none.
    float hottestX = 0.0f, hottestHz = 0.0f;

    int grab = nothing;
    bool widthDrag = false; // the held edge changes "width" (Auto on) rather than the edges
    // The band centre, "lowFreq", "highFreq" and the mouse x when the band was grabbed.
    float grabCentreHz = 6500.0f, grabLowHz = 5000.0f, grabHighHz = 10000.0f, grabX = 0.0f;

private:
    class EdgeAccess;

    SpectrumPicture pictureNow() const;
    // Where the view's top left falls within a pixel of the window, for graphics at `scale`.
    juce::Point<float> pixelOffset (float scale) const;

    // Holds a part of the band (as grabbed at x); the gestures open at the first move.
    void take (Grab what, float x);
    // The first move of a grab: takes the band over (Auto on, middle) and opens the gestures.
    void startDrag (bool exactEdge);
    bool autoOn() const noexcept;
    float raw (const char* id) const noexcept;

    SoolAudioProcessor& processor;
    juce::RangedAudioParameter *lowParam, *highParam, *widthParam, *autoParam;
    SpectrumPicture shown;    // what the last refresh found, and what paint draws
    bool dragging = false;    // the grab has moved and its gestures are open
    bool widthByMove = false; // the width changes by how far the mouse moved, not where it is
    float grabWidth = 0.8f;   // the width when the drag began
    std::unique_ptr<EdgeAccess> lowerAccess, upperAccess;
    SpectrumRenderer renderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
