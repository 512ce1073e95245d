// The spectrum view as a control and a picture: where the edges stop, what grabbing the band does
// with Auto on and off, the width an edge drag gives, which edge a press takes, the double-click,
// the gestures the host sees, and what is drawn for a few states of the published values.
#include "EditorTestSupport.h"
#include "TestHome.h"
#include "UiTestSupport.h"

using namespace za::test;

namespace
{
constexpr float viewWidth = 620.0f, viewHeight = 146.0f;

// The view as the editor lays it out, on a processor that has not played yet: the view runs from
// 2000 to 16000 Hz and the band in effect is 5000 ... 10000 Hz.
struct ViewOnItsOwn
{
    ViewOnItsOwn() { view.setSize ((int) viewWidth, (int) viewHeight); }

    // Where a frequency sits, worked from the axis' definition: log-spaced over 2000 ... 16000 Hz.
    static float x (float hz) { return viewWidth * std::log (hz / 2000.0f) / std::log (8.0f); }

    void drag (float from, float to)
    {
        view.mouseDown (mouseAt (view, {from, 60.0f}));
        view.mouseDrag (dragEvent (view, {from, 60.0f}, {(from + to) * 0.5f, 60.0f}));
        view.mouseDrag (dragEvent (view, {from, 60.0f}, {to, 60.0f}));
        view.mouseUp (mouseAt (view, {to, 60.0f}));
    }
    void setBandInEffect (float low, float high)
    {
        p.dsp.bandLowHz = low;
        p.dsp.bandHighHz = high;
    }

    ScopedHome home;
    SoolAudioProcessor p;
    SpectrumView view{p};
    HostLog host{p};
};

using Gestures = std::map<std::string, int>;
const float centre = std::sqrt (5000.0f * 10000.0f); // of the default band: 7071 Hz
} // namespace

TEST (SpectrumView, ByHandTheEdgesStopAThirdOfAnOctaveApart)
{
    // Band 5000 ... 10000 Hz with Auto off: the lower edge stops at 10000 / 1.25, the upper at 5000 x 1.25.
    {
        ViewOnItsOwn v;
        automate (v.p, ParamId::autoBand, 0.0f);
        v.host.clear();
        v.drag (ViewOnItsOwn::x (5000.0f), viewWidth - 5.0f);
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::lowFreq), 8000.0f);
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::highFreq), 10000.0f);
        EXPECT_EQ (v.host.gestures(), (Gestures{{ParamId::lowFreq, 1}, {ParamId::highFreq, 1}}));
    }
    {
        ViewOnItsOwn v;
        automate (v.p, ParamId::autoBand, 0.0f);
        v.drag (ViewOnItsOwn::x (10000.0f), 5.0f);
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::highFreq), 6250.0f);
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::lowFreq), 5000.0f);
    }
    // Within the limits an edge follows the mouse: dragged to where 4000 Hz is drawn.
    {
        ViewOnItsOwn v;
        automate (v.p, ParamId::autoBand, 0.0f);
        v.drag (ViewOnItsOwn::x (5000.0f), ViewOnItsOwn::x (4000.0f));
        EXPECT_NEAR (raw (v.p, ParamId::lowFreq), 4000.0f, 1.0f);
    }
}

TEST (SpectrumView, ByHandTheMiddleMovesTheBandKeepingItsWidth)
{
    ViewOnItsOwn v;
    automate (v.p, ParamId::autoBand, 0.0f);
    v.host.clear();
    // From the centre to 1.2 times the centre: both edges move by 1.2.
    v.drag (ViewOnItsOwn::x (centre), ViewOnItsOwn::x (centre * 1.2f));
    EXPECT_NEAR (raw (v.p, ParamId::lowFreq), 6000.0f, 1.0f);
    EXPECT_NEAR (raw (v.p, ParamId::highFreq), 12000.0f, 1.0f);
    EXPECT_EQ (v.host.gestures(), (Gestures{{ParamId::lowFreq, 1}, {ParamId::highFreq, 1}}));
}

TEST (SpectrumView, GrabbingTheMiddleWithAutoOnTakesTheBandOverWhereItWas)
{
    ViewOnItsOwn v;
    // Auto had found 6100 ... 9300 Hz; the parameters still hold the defaults.
    v.setBandInEffect (6100.0f, 9300.0f);
    const float middle = ViewOnItsOwn::x (std::sqrt (6100.0f * 9300.0f));
    v.view.mouseDown (mouseAt (v.view, {middle, 60.0f}));
    EXPECT_FLOAT_EQ (raw (v.p, ParamId::autoBand), 0.0f);
    EXPECT_FLOAT_EQ (raw (v.p, ParamId::lowFreq), 6100.0f);
    EXPECT_FLOAT_EQ (raw (v.p, ParamId::highFreq), 9300.0f);
    v.view.mouseUp (mouseAt (v.view, {middle, 60.0f}));
    EXPECT_FLOAT_EQ (raw (v.p, ParamId::lowFreq), 6100.0f) << "a press without a move leaves the band";
    // One gesture per parameter for the whole press, the take-over included.
    EXPECT_EQ (v.host.gestures(), (Gestures{{ParamId::lowFreq, 1}, {ParamId::highFreq, 1}, {ParamId::autoBand, 1}}));
}

TEST (SpectrumView, WithAutoOnAnEdgeDragSetsTheWidth)
{
    const struct
    {
        bool lower;
        float toHz, width;
    } rows[] = {
        // Within 8 % of the centre: 2 x log2 (1.08) = 0.222 octaves, raised to the parameter's 0.3.
        {true, centre / 1.05f, 0.3f},
        {false, centre * 1.05f, 0.3f},
        // Where the band's own edges are: 2 x log2 (sqrt 2) = 1 octave.
        {true, 5000.0f, 1.0f},
        {false, 10000.0f, 1.0f},
        // Beyond twice the centre's distance: 2 octaves.
        {true, centre / 2.5f, 2.0f},
        {false, centre * 2.2f, 2.0f},
        // An edge dragged across the centre is as narrow as can be.
        {true, centre * 1.5f, 0.3f},
    };
    for (const auto& row : rows)
    {
        ViewOnItsOwn v;
        v.drag (ViewOnItsOwn::x (row.lower ? 5000.0f : 10000.0f), ViewOnItsOwn::x (row.toHz));
        EXPECT_NEAR (raw (v.p, ParamId::width), row.width, 0.011f)
            << (row.lower ? "lower" : "upper") << " to " << row.toHz;
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::autoBand), 1.0f);
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::lowFreq), 5000.0f) << "the edges by hand are not touched";
        EXPECT_EQ (v.host.gestures(), (Gestures{{ParamId::width, 1}}));
    }
}

TEST (SpectrumView, ThePressTakesTheNearerEdge)
{
    ViewOnItsOwn v;
    // A narrow band: both edges within 10 pixels of the mouse.
    v.setBandInEffect (7000.0f, 7200.0f);
    const float xl = ViewOnItsOwn::x (7000.0f), xh = ViewOnItsOwn::x (7200.0f);
    ASSERT_LT (xh - xl, 10.0f);
    const struct
    {
        float x;
        SpectrumView::Grab grab;
    } rows[] = {{xl - 9.5f, SpectrumView::lowerEdge},        {xl + 1.0f, SpectrumView::lowerEdge},
                {(xl + xh) * 0.5f, SpectrumView::lowerEdge}, // a tie goes to the lower edge
                {xh - 1.0f, SpectrumView::upperEdge},        {xh + 9.5f, SpectrumView::upperEdge},
                {xh + 10.5f, SpectrumView::nothing},         {xl - 10.5f, SpectrumView::nothing}};
    for (const auto& row : rows)
    {
        v.view.mouseDown (mouseAt (v.view, {row.x, 60.0f}));
        EXPECT_EQ (v.view.grab, row.grab) << "x = " << row.x;
        v.view.mouseUp (mouseAt (v.view, {row.x, 60.0f}));
        EXPECT_EQ (v.view.grab, SpectrumView::nothing);
    }

    // On a wide band, between the edges is the middle, outside is nothing.
    v.setBandInEffect (5000.0f, 10000.0f);
    EXPECT_EQ (v.view.zoneAt (ViewOnItsOwn::x (centre)), SpectrumView::middle);
    EXPECT_EQ (v.view.zoneAt (ViewOnItsOwn::x (3000.0f)), SpectrumView::nothing);
    EXPECT_EQ (v.view.zoneAt (ViewOnItsOwn::x (13000.0f)), SpectrumView::nothing);
}

TEST (SpectrumView, NothingHappensAwayFromTheBand)
{
    ViewOnItsOwn v;
    v.drag (ViewOnItsOwn::x (3000.0f), ViewOnItsOwn::x (8000.0f));
    EXPECT_TRUE (v.host.gestures().empty());
    EXPECT_TRUE (v.host.changes.empty());
}

TEST (SpectrumView, DoubleClickHandsTheBandBackToAuto)
{
    ViewOnItsOwn v;
    automate (v.p, ParamId::autoBand, 0.0f);
    v.host.clear();
    v.view.mouseDoubleClick (mouseAt (v.view, {20.0f, 60.0f}, 2));
    EXPECT_FLOAT_EQ (raw (v.p, ParamId::autoBand), 1.0f);
    EXPECT_EQ (v.host.gestures(), (Gestures{{ParamId::autoBand, 1}}));
}

namespace
{
// How many pixels of a box stand out from the picture's plot background: text and marks.
int inkIn (const juce::Image& image, juce::Rectangle<int> box, juce::Colour background, int threshold = 40)
{
    int count = 0;
    box = box.getIntersection (image.getBounds());
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (contrast (image.getPixelAt (x, y), background) > threshold)
                ++count;
    return count;
}

juce::Image paintOnPanel (SpectrumView& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (FamilyPalette::light().panel);
    view.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (SpectrumView, PlaySomeAudioWhileTheInputIsSilent)
{
    ViewOnItsOwn v;
    const auto plot = over (FamilyPalette::light().panel, FamilyPalette::light().track.withAlpha ((juce::uint8) 0x66));
    const juce::Rectangle<int> textBox (285, 58, 40, 14); // inside the text, clear of edges and curves
    const auto silent = paintOnPanel (v.view);
    writeSnapshot (silent, "spectrum-silent");
    EXPECT_GT (inkIn (silent, textBox, plot), 10);

    v.view.hasSignal = true;
    EXPECT_EQ (inkIn (paintOnPanel (v.view), textBox, plot), 0);
}

TEST (SpectrumView, HottestMarkerOnlyForStrongEsses)
{
    ViewOnItsOwn v;
    v.view.hasSignal = true;
    // Every weight at or above 4 kHz at 0.2 or less: no marker and no label.
    for (auto& w : v.p.dsp.esseWeight)
        w = 0.2f;
    paintOnPanel (v.view);
    EXPECT_EQ (v.view.hottestHz, 0.0f);

    // One band stands out: the marker sits on its centre, 2000 x 8^((40 + 0.5) / 56) Hz.
    for (auto& w : v.p.dsp.esseWeight)
        w = 0.1f;
    v.p.dsp.esseWeight[40] = 0.9f;
    v.p.dsp.esseWeight[41] = 0.7f;
    const auto image = paintOnPanel (v.view);
    writeSnapshot (image, "spectrum-hottest");
    EXPECT_NEAR (v.view.hottestHz, 2000.0f * std::pow (8.0f, 40.5f / 56.0f), 0.5f);
    EXPECT_NEAR (v.view.hottestX, 40.5f * viewWidth / 56.0f, 1e-3f);
    EXPECT_TRUE (colourNear (image.getPixelAt ((int) v.view.hottestX, 1), FamilyPalette::light().accent, 2));
}

TEST (SpectrumView, FrequencyLabelsWithinTheView)
{
    // At 22.05 kHz the view ends at 9922.5 Hz: 3k, 4k, 6k and 8k are labelled, 12k is not.
    ViewOnItsOwn v;
    v.p.setPlayConfigDetails (2, 2, 22050.0, 512);
    v.p.prepareToPlay (22050.0, 512);
    ASSERT_FLOAT_EQ (v.p.dsp.viewHighHz.load(), 9922.5f);
    v.view.hasSignal = true;
    const auto image = paintOnPanel (v.view);
    writeSnapshot (image, "spectrum-22k");
    const auto background = FamilyPalette::light().panel;
    auto labelBox = [&] (float hz)
    {
        const float x = viewWidth * std::log (hz / 2000.0f) / std::log (9922.5f / 2000.0f);
        return juce::Rectangle<int> ((int) x - 14, (int) viewHeight - 15, 28, 14);
    };
    for (const float hz : {3000.0f, 4000.0f, 6000.0f, 8000.0f})
        EXPECT_GT (inkIn (image, labelBox (hz), background), 3) << hz;
    // 12 kHz lies past the end; nothing is drawn at the right end of the label row.
    EXPECT_EQ (inkIn (image, {(int) viewWidth - 30, (int) viewHeight - 15, 30, 14}, background), 0);
}

TEST (SpectrumView, TouchingAnEdgeWithAutoOnKeepsTheWidthWhereTheBandWasCut)
{
    // At low rates the band built around the tracked centre (8000 Hz until esses are heard) is cut
    // at 0.45 times the rate, so its shown middle is not its centre. Nudging the lower edge by half a
    // pixel must move the width by about as little, wherever the upper edge was cut.
    const struct
    {
        double rate;
        float width;
    } rows[] = {{22050.0, 0.8f}, {32000.0, 2.0f}, {48000.0, 0.8f}, {48000.0, 2.0f}};
    for (const auto& row : rows)
    {
        ScopedHome home;
        SoolAudioProcessor p;
        p.setPlayConfigDetails (2, 2, row.rate, 512);
        p.prepareToPlay (row.rate, 512);
        automate (p, ParamId::width, row.width);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        juce::MidiBuffer midi;
        p.processBlock (silence, midi);
        // The lower edge as built: the centre divided by half the width in octaves.
        const float lowHz = 8000.0f / std::exp2 (0.5f * row.width);
        ASSERT_NEAR (p.dsp.bandLowHz.load(), lowHz, 0.5f) << row.rate;

        SpectrumView view{p};
        view.setSize ((int) viewWidth, (int) viewHeight);
        const float x = view.xOf (lowHz); // the view spans a range of its own at each rate
        view.mouseDown (mouseAt (view, {x, 60.0f}));
        view.mouseDrag (dragEvent (view, {x, 60.0f}, {x + 0.5f, 60.0f}));
        view.mouseUp (mouseAt (view, {x + 0.5f, 60.0f}));
        // Half a pixel is at most 3 / 620 / 2 octaves of the edge, twice that of the width.
        EXPECT_NEAR (raw (p, ParamId::width), row.width, 0.01f) << row.rate << " Hz, width " << row.width;
    }
}
