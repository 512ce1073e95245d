// The threshold meter: where a press lands in dB, what the wheel and a double-click do, how many
// gestures the host sees, and what the track shows for a level and a threshold.
#include "EditorTestSupport.h"
#include "TestHome.h"
#include "UiTestSupport.h"

using namespace za::test;

namespace
{
// The meter as the editor lays it out: 584 x 40, so the track is 556 long from x = 14.
struct MeterOnItsOwn
{
    MeterOnItsOwn() { meter.setSize (584, 40); }
    ScopedHome home;
    SoolAudioProcessor p;
    ThresholdMeter meter{p};
    HostLog host{p};

    void press (float x, int clicks = 1)
    {
        meter.mouseDown (mouseAt (meter, {x, 12.0f}, clicks));
        meter.mouseUp (mouseAt (meter, {x, 12.0f}, clicks));
    }
    // A double-click as JUCE delivers one: press, release, press, release, then the double-click.
    void doubleClick (float x)
    {
        press (x, 1);
        press (x, 2);
        meter.mouseDoubleClick (mouseAt (meter, {x, 12.0f}, 2));
    }
    void wheel (float deltaY, bool smooth = false, bool inertial = false)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = 0.3f; // ignored
        details.deltaY = deltaY;
        details.isSmooth = smooth;
        details.isInertial = inertial;
        meter.mouseWheelMove (mouseAt (meter, {100.0f, 12.0f}), details);
    }
    // The gesture a release or the wheel leaves open ends once the mouse has rested a moment.
    void rest()
    {
        EXPECT_TRUE (meter.isGestureOpen());
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ThresholdMeter::lingerMs() + 2000;
        while (meter.isGestureOpen() && juce::Time::getMillisecondCounter() < until)
            pumpMessages (20);
        EXPECT_FALSE (meter.isGestureOpen());
    }
};

constexpr float trackLeft = 14.0f, trackLength = 556.0f;
float xFor (float db) { return trackLeft + trackLength * (db + 14.0f) / 14.0f; }
} // namespace

TEST (ThresholdMeter, APressSetsTheThresholdUnderIt)
{
    // x = 100: (100 - 14) x 14 / 556 - 14 = -11.83..., a tenth: -11.8.
    const struct
    {
        float x, db;
    } rows[] = {{100.0f, -11.8f}, {14.0f, -14.0f}, {2.0f, -14.0f},  {-40.0f, -14.0f},     {570.0f, 0.0f},
                {583.0f, 0.0f},   {900.0f, 0.0f},  {292.0f, -7.0f}, {xFor (-2.5f), -2.5f}};
    for (const auto& row : rows)
    {
        MeterOnItsOwn m;
        m.press (row.x);
        EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), row.db) << "x = " << row.x;
        EXPECT_FLOAT_EQ (m.meter.threshold, row.db) << "the thumb follows the parameter";
    }

    // A click is one gesture, ended a moment after the release (a second click may follow).
    MeterOnItsOwn m;
    m.press (100.0f);
    EXPECT_EQ (m.host.begins[ParamId::threshold], 1);
    m.rest();
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 1}}));
}

TEST (ThresholdMeter, ADragIsOneGestureAndSendsOnlyNewTenths)
{
    MeterOnItsOwn m;
    m.meter.mouseDown (mouseAt (m.meter, {100.0f, 12.0f}));
    EXPECT_EQ (m.host.changes[ParamId::threshold], 1);

    // 100.5 is still -11.8 (-11.82...): nothing new goes to the host.
    m.meter.mouseDrag (dragEvent (m.meter, {100.0f, 12.0f}, {100.5f, 12.0f}));
    EXPECT_EQ (m.host.changes[ParamId::threshold], 1);

    // 110 is -11.58..., so -11.6; far outside on the right is 0.
    m.meter.mouseDrag (dragEvent (m.meter, {100.0f, 12.0f}, {110.0f, 60.0f}));
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -11.6f);
    m.meter.mouseDrag (dragEvent (m.meter, {100.0f, 12.0f}, {2000.0f, 12.0f}));
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), 0.0f);
    m.meter.mouseUp (mouseAt (m.meter, {2000.0f, 12.0f}));
    m.rest();

    EXPECT_EQ (m.host.changes[ParamId::threshold], 3);
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 1}}));
}

TEST (ThresholdMeter, APressWhileAnotherIsHeldEndsTheFirstGestureFirst)
{
    // A second finger, or a press whose release never came: the host never has two gestures open
    // (the host log fails the test if a second begins while one is open).
    MeterOnItsOwn m;
    m.meter.mouseDown (mouseAt (m.meter, {100.0f, 12.0f}));
    m.meter.mouseDown (mouseAt (m.meter, {300.0f, 12.0f}));
    EXPECT_EQ (m.host.ends[ParamId::threshold], 1);
    m.meter.mouseUp (mouseAt (m.meter, {300.0f, 12.0f}));
    m.meter.mouseUp (mouseAt (m.meter, {300.0f, 12.0f}));
    m.rest();
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 2}}));

    // The wheel's gesture, still open, is ended by a press before the press opens its own.
    m.host.clear();
    m.wheel (1.0f);
    m.press (100.0f);
    m.rest();
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 2}}));
}

TEST (ThresholdMeter, WheelStepsHalfADecibelAndStopsAtTheEnds)
{
    // Three notches of an ordinary wheel, whatever their size: half a dB each, one gesture for the
    // host once the wheel rests.
    MeterOnItsOwn m;
    m.wheel (0.1f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -3.5f);
    m.wheel (-0.4f);
    m.wheel (-1.0f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -4.5f);
    m.rest();
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 1}}));

    // At the bottom a step down changes nothing and tells the host nothing.
    automate (m.p, ParamId::threshold, -14.0f);
    m.host.clear();
    m.wheel (-1.0f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -14.0f);
    EXPECT_FALSE (m.meter.isGestureOpen());
    EXPECT_TRUE (m.host.gestures().empty());
    EXPECT_TRUE (m.host.changes.empty());

    // At the top a step up stays at 0.
    automate (m.p, ParamId::threshold, -0.2f);
    m.wheel (1.0f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), 0.0f);
    m.rest();
}

TEST (ThresholdMeter, ATrackpadSwipeAddsUpAndItsMomentumIsIgnored)
{
    // A swipe of twenty small moves of 0.01 is 0.2 of travel: about one notch, so one step (a
    // notch is 50/256 of JUCE's wheel units); the coasting that follows the fingers moves nothing.
    MeterOnItsOwn m;
    for (int i = 0; i < 20; ++i)
        m.wheel (0.01f, true);
    for (int i = 0; i < 20; ++i)
        m.wheel (0.05f, true, true);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -3.5f);
    m.rest();
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 1}}));

    // Less than a notch's travel sends nothing; a swipe down of three notches' worth, 1.5 dB down.
    m.host.clear();
    for (int i = 0; i < 9; ++i)
        m.wheel (0.02f, true);
    EXPECT_TRUE (m.host.changes.empty());
    for (int i = 0; i < 30; ++i)
        m.wheel (-0.02f, true);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -4.5f) << "0.18 up and 0.6 down: 0.42 down, two steps";
    m.rest();
}

TEST (ThresholdMeter, DoubleClickGoesBackToMinusFourInOneGesture)
{
    // Both presses of the double-click land where the user clicked; the host is left with one
    // gesture and the threshold at -4 dB, nothing else.
    for (const float before : {-12.3f, 0.0f, -4.0f})
    {
        MeterOnItsOwn m;
        automate (m.p, ParamId::threshold, before);
        m.host.clear();
        m.doubleClick (500.0f);
        EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -4.0f) << "from " << before;
        EXPECT_FALSE (m.meter.isGestureOpen());
        EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 1}})) << "from " << before;
    }

    // A double-click event alone (a screen reader, a host's own): one complete gesture.
    MeterOnItsOwn m;
    m.meter.mouseDoubleClick (mouseAt (m.meter, {500.0f, 12.0f}, 2));
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -4.0f);
    EXPECT_TRUE (m.host.gestures().empty()) << "-4 dB already: nothing to tell";
}

TEST (ThresholdMeter, HostAutomationMovesTheThumb)
{
    MeterOnItsOwn m;
    automate (m.p, ParamId::threshold, -9.3f);
    EXPECT_FLOAT_EQ (m.meter.threshold, -9.3f);
    EXPECT_NEAR (m.meter.xOf (-9.3f), xFor (-9.3f), 1e-3f);
    EXPECT_FLOAT_EQ (m.meter.xOf (-30.0f), trackLeft);
    EXPECT_FLOAT_EQ (m.meter.xOf (6.0f), trackLeft + trackLength);
}

TEST (ThresholdMeter, TrackShowsLevelGlowPeakAndDot)
{
    const auto light = FamilyPalette::light();
    const float rowY = 14.0f; // inside the track, below its brighter upper edge

    // Level -2 dB over a threshold of -8 dB: dim fill up to the thumb, the glow from the thumb's
    // centre to the level, bare track beyond.
    {
        MeterOnItsOwn m;
        automate (m.p, ParamId::threshold, -8.0f);
        m.meter.level = -2.0f;
        m.meter.peak = -1.0f;
        const auto image = paintToImage (m.meter);
        writeSnapshot (image, "threshold-meter-glow");
        const float t = xFor (-8.0f), l = xFor (-2.0f);

        EXPECT_TRUE (colourNear (image.getPixelAt (150, (int) rowY),
                                 over (light.track, light.textDim.withAlpha ((juce::uint8) 0x61)), 2));
        for (const float x : {t + 20.0f, 0.5f * (t + l), l - 4.0f}) // clear of the thumb's shadow
        {
            // The glow's alpha runs from 0x8c at the thumb to opaque at the level.
            const float alpha = (140.0f + 115.0f * (x - t) / (l - t)) / 255.0f;
            EXPECT_TRUE (colourNear (image.getPixelAt ((int) x, (int) rowY),
                                     over (light.track, light.accent.withAlpha (alpha)), 3))
                << "x = " << x;
        }
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) l + 3, (int) rowY), light.track, 1));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) std::round (t), 12), light.accent, 1)) << "the dot";
        // The peak mark stands out above the track.
        EXPECT_GT (image.getPixelAt ((int) xFor (-1.0f), 6).getAlpha(), 0x40);
    }

    // Silence: no fill at all, and a peak down at -13.5 dB is not drawn.
    {
        MeterOnItsOwn m;
        m.meter.level = -60.0f;
        m.meter.peak = -13.5f;
        const auto image = paintToImage (m.meter);
        EXPECT_TRUE (colourNear (image.getPixelAt (100, (int) rowY), light.track, 1));
        EXPECT_EQ (image.getPixelAt ((int) xFor (-13.5f), 6).getAlpha(), 0);
    }

    // At 0 dB nothing is reduced: no glow however high the level, and the dot is dim.
    {
        MeterOnItsOwn m;
        automate (m.p, ParamId::threshold, 0.0f);
        m.meter.level = 3.0f;
        const auto image = paintToImage (m.meter);
        writeSnapshot (image, "threshold-meter-off");
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) std::round (xFor (0.0f)), 12), light.textDim, 1));
        EXPECT_TRUE (colourNear (image.getPixelAt (300, (int) rowY),
                                 over (light.track, light.textDim.withAlpha ((juce::uint8) 0x61)), 2));
    }
}
