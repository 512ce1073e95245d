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
// 2000 to 16000 Hz and the band is 5000 ... 10000 Hz both by hand (the parameters' defaults) and
// with Auto (a tracked centre of 7071 Hz, a width of one octave).
struct ViewOnItsOwn
{
    ViewOnItsOwn()
    {
        view.setSize ((int) viewWidth, (int) viewHeight);
        setAutoBand (5000.0f, 10000.0f);
        host.clear();
    }

    // Where a frequency sits, worked from the axis' definition: log-spaced over 2000 ... 16000 Hz.
    static float x (float hz) { return viewWidth * std::log (hz / 2000.0f) / std::log (8.0f); }

    void drag (float from, float to)
    {
        view.mouseDown (mouseAt (view, {from, 60.0f}));
        view.mouseDrag (dragEvent (view, {from, 60.0f}, {(from + to) * 0.5f, 60.0f}));
        view.mouseDrag (dragEvent (view, {from, 60.0f}, {to, 60.0f}));
        view.mouseUp (mouseAt (view, {to, 60.0f}));
    }
    // The band Auto has found: its centre as the tracker publishes it, its width in octaves.
    void setAutoBand (float low, float high)
    {
        p.dsp.autoCentreHz = std::sqrt (low * high);
        automate (p, ParamId::width, std::log2 (high / low));
    }

    ScopedHome home;
    SoolAudioProcessor p;
    SpectrumView view{p};
    HostLog host{p};
};

using Gestures = std::map<std::string, int>;
const float centre = std::sqrt (5000.0f * 10000.0f); // of the default band: 7071 Hz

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

// The view as the editor's tick leaves it (refreshed), painted over the card it lies on.
juce::Image paintOnPanel (SpectrumView& view)
{
    view.refresh();
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (FamilyPalette::light().panel);
    view.paintEntireComponent (g, false);
    return image;
}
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
    v.setAutoBand (6100.0f, 9300.0f);
    v.host.clear();
    const auto found = v.view.bandNow(); // 6097 ... 9305 Hz: the width goes in hundredths of an octave
    ASSERT_NEAR (found.lowHz, 6100.0f, 5.0f);
    const float middle = ViewOnItsOwn::x (std::sqrt (6100.0f * 9300.0f));
    v.view.mouseDown (mouseAt (v.view, {middle, 60.0f}));
    EXPECT_FLOAT_EQ (raw (v.p, ParamId::autoBand), 1.0f) << "a press alone takes nothing over";
    v.view.mouseDrag (dragEvent (v.view, {middle, 60.0f}, {middle, 60.0f}));
    EXPECT_FLOAT_EQ (raw (v.p, ParamId::autoBand), 0.0f);
    EXPECT_NEAR (raw (v.p, ParamId::lowFreq), found.lowHz, 0.5f);
    EXPECT_NEAR (raw (v.p, ParamId::highFreq), found.highHz, 0.5f);
    v.view.mouseUp (mouseAt (v.view, {middle, 60.0f}));
    EXPECT_NEAR (raw (v.p, ParamId::lowFreq), found.lowHz, 0.5f) << "a drag that ends where it began leaves the band";
    // One gesture per parameter for the whole drag, the take-over included.
    EXPECT_EQ (v.host.gestures(), (Gestures{{ParamId::lowFreq, 1}, {ParamId::highFreq, 1}, {ParamId::autoBand, 1}}));
}

TEST (SpectrumView, AClickOrADoubleClickOnTheBandChangesNothingButAuto)
{
    // A press and release without a move is no drag: with Auto on the band is not taken over (the
    // edges set by hand are kept), and a double-click leaves the host one gesture, Auto's.
    for (const float x : {ViewOnItsOwn::x (centre), ViewOnItsOwn::x (5000.0f), ViewOnItsOwn::x (10000.0f)})
    {
        ViewOnItsOwn v;
        automate (v.p, ParamId::lowFreq, 4000.0f);
        v.host.clear();
        for (const int clicks : {1, 2})
        {
            v.view.mouseDown (mouseAt (v.view, {x, 60.0f}, clicks));
            v.view.mouseUp (mouseAt (v.view, {x, 60.0f}, clicks));
        }
        EXPECT_TRUE (v.host.changes.empty()) << "x = " << x;
        v.view.mouseDoubleClick (mouseAt (v.view, {x, 60.0f}, 2));
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::autoBand), 1.0f);
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::lowFreq), 4000.0f);
        EXPECT_FLOAT_EQ (raw (v.p, ParamId::width), 1.0f);
        EXPECT_EQ (v.host.gestures(), (Gestures{{ParamId::autoBand, 1}})) << "the double-click's own, nothing else";
    }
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
    // A band a major third wide by hand (7000 ... 8750 Hz, as narrow as it goes) on a view only 80
    // pixels wide: both edges within 10 pixels of the mouse.
    ViewOnItsOwn v;
    v.view.setSize (80, (int) viewHeight);
    automate (v.p, ParamId::autoBand, 0.0f);
    automate (v.p, ParamId::lowFreq, 7000.0f);
    automate (v.p, ParamId::highFreq, 8750.0f);
    auto x = [] (float hz) { return 80.0f * std::log (hz / 2000.0f) / std::log (8.0f); };
    const float xl = x (7000.0f), xh = x (8750.0f);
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
    v.view.setSize ((int) viewWidth, (int) viewHeight);
    automate (v.p, ParamId::lowFreq, 5000.0f);
    automate (v.p, ParamId::highFreq, 10000.0f);
    EXPECT_EQ (v.view.zoneAt (ViewOnItsOwn::x (centre)), SpectrumView::middle);
    EXPECT_EQ (v.view.zoneAt (ViewOnItsOwn::x (3000.0f)), SpectrumView::nothing);
    EXPECT_EQ (v.view.zoneAt (ViewOnItsOwn::x (13000.0f)), SpectrumView::nothing);
}

TEST (SpectrumView, TheEdgesFollowTheParametersWithoutAudio)
{
    // Bypassed, stopped or not yet started, no block reaches the de-esser; the edges are worked out
    // from the parameters all the same: by hand the edges themselves (kept a major third apart and
    // below 0.45 times the rate), with Auto the last tracked centre at the width.
    ViewOnItsOwn v;
    automate (v.p, ParamId::autoBand, 0.0f);
    automate (v.p, ParamId::lowFreq, 4000.0f);
    automate (v.p, ParamId::highFreq, 4400.0f);
    EXPECT_FLOAT_EQ (v.view.bandNow().lowHz, 4000.0f);
    EXPECT_FLOAT_EQ (v.view.bandNow().highHz, 5000.0f);
    EXPECT_EQ (v.view.zoneAt (ViewOnItsOwn::x (4000.0f)), SpectrumView::lowerEdge)
        << "a press grabs it where it is shown";

    automate (v.p, ParamId::autoBand, 1.0f);
    automate (v.p, ParamId::width, 2.0f);
    EXPECT_NEAR (v.view.bandNow().lowHz, centre / 2.0f, 0.01f);
    EXPECT_NEAR (v.view.bandNow().highHz, centre * 2.0f, 0.01f);
    EXPECT_EQ (v.view.bandText(), "3536 Hz to 14142 Hz, set by Auto");

    // What is drawn follows at the next refresh: the lower edge's line where the band now begins.
    const auto image = paintOnPanel (v.view);
    const int lineX = (int) std::floor (ViewOnItsOwn::x (centre / 2.0f) - 0.5f);
    EXPECT_GT (contrast (image.getPixelAt (lineX, 100), image.getPixelAt (lineX + 5, 100)), 20);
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

TEST (SpectrumView, TouchingAnEdgeWithAutoOnNeverMakesTheWidthJump)
{
    // Around the tracked centre the band may be cut: at 0.45 times the rate (low rates, wide bands),
    // at 1500 Hz (a low centre) or to keep it a major third wide. A cut edge does not stand where
    // the width puts it; either edge, cut or not, dragged by one pixel must move the width by about
    // what one pixel is worth: twice the octaves a pixel spans, and never more than 1.5 times that.
    struct Row
    {
        double rate;
        float centreHz, width;
    };
    std::vector<Row> rows;
    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0})
        for (const float centreHz : {8000.0f, 2500.0f})
            for (const float width : {0.8f, 2.0f})
                rows.push_back ({rate, centreHz, width});

    int cutEdges = 0;
    for (const auto& row : rows)
    {
        ScopedHome home;
        SoolAudioProcessor p;
        p.setPlayConfigDetails (2, 2, row.rate, 512);
        p.prepareToPlay (row.rate, 512);
        p.dsp.autoCentreHz = row.centreHz;
        SpectrumView view{p};
        view.setSize ((int) viewWidth, (int) viewHeight);
        const float pixelOctaves = std::log2 (p.dsp.viewHighHz.load() / p.dsp.viewLowHz.load()) / viewWidth;

        for (const bool lower : {true, false})
            for (const float step : {-1.0f, 1.0f})
            {
                automate (p, ParamId::width, row.width);
                const auto band = view.bandNow();
                cutEdges += lower ? band.lowHz != band.wantedLowHz : band.highHz != band.wantedHighHz;
                const float x = view.xOf (lower ? band.lowHz : band.highHz);
                view.mouseDown (mouseAt (view, {x, 60.0f}));
                view.mouseDrag (dragEvent (view, {x, 60.0f}, {x + step, 60.0f}));
                view.mouseUp (mouseAt (view, {x + step, 60.0f}));
                // The width goes in hundredths of an octave: a step of it is the least change there is.
                EXPECT_LE (std::abs (raw (p, ParamId::width) - row.width),
                           juce::jmax (3.0f * pixelOctaves, 0.01f) + 1.0e-4f)
                    << row.rate << " Hz, centre " << row.centreHz << ", width " << row.width << ", "
                    << (lower ? "lower" : "upper") << " edge moved " << step << " pixel";
            }
    }
    EXPECT_GT (cutEdges, 20) << "the table must reach the cut edges";
}

TEST (SpectrumView, DrawsAtEveryRate)
{
    // From 8 kHz (the view spans 2000 ... 3600 Hz) to 384 kHz (2000 ... 16000 Hz), and below 4.4
    // kHz, where the view's top is not above its bottom: the picture is drawn without a fault.
    for (const double rate : {8000.0, 384000.0, 4000.0})
    {
        ViewOnItsOwn v;
        v.p.setPlayConfigDetails (2, 2, rate, 512);
        v.p.prepareToPlay (rate, 512);
        for (auto& band : v.view.smoothedIn)
            band = -40.0f;
        v.view.hasSignal = true;
        v.view.guideKind = 1;
        v.view.guideText = "WIDTH  0.80 oct";
        const auto image = paintOnPanel (v.view);
        writeSnapshot (image, "spectrum-" + juce::String (juce::roundToInt (rate / 1000.0)) + "k");
        EXPECT_TRUE (std::isfinite (v.view.xOf (5000.0f)));
        EXPECT_TRUE (std::isfinite (v.view.hzAt (100.0f)));
        const auto band = v.view.bandNow();
        EXPECT_LE (band.highHz, (float) (0.45 * rate) + 0.01f) << rate;
    }
}
