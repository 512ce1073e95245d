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

    void press (float x)
    {
        meter.mouseDown (mouseAt (meter, {x, 12.0f}));
        meter.mouseUp (mouseAt (meter, {x, 12.0f}));
    }
    void wheel (float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = 0.3f; // ignored
        details.deltaY = deltaY;
        meter.mouseWheelMove (mouseAt (meter, {100.0f, 12.0f}), details);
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
        const auto gestures = m.host.gestures();
        EXPECT_EQ (gestures.at (ParamId::threshold), 1) << "x = " << row.x;
        EXPECT_EQ (gestures.size(), 1u);
    }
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

    EXPECT_EQ (m.host.changes[ParamId::threshold], 3);
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 1}}));
}

TEST (ThresholdMeter, WheelStepsHalfADecibelAndStopsAtTheEnds)
{
    MeterOnItsOwn m;
    m.wheel (0.1f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -3.5f);
    m.wheel (-0.4f);
    m.wheel (-1.0f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -4.5f);
    EXPECT_EQ (m.host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 3}}));

    // At the bottom a step down changes nothing and tells the host nothing.
    automate (m.p, ParamId::threshold, -14.0f);
    m.host.clear();
    m.wheel (-1.0f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -14.0f);
    EXPECT_TRUE (m.host.gestures().empty());
    EXPECT_TRUE (m.host.changes.empty());

    // At the top a step up stays at 0.
    automate (m.p, ParamId::threshold, -0.2f);
    m.wheel (1.0f);
    EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), 0.0f);
}

TEST (ThresholdMeter, DoubleClickGoesBackToMinusFour)
{
    for (const float before : {-12.3f, 0.0f, -4.0f})
    {
        MeterOnItsOwn m;
        automate (m.p, ParamId::threshold, before);
        m.host.clear();
        m.meter.mouseDoubleClick (mouseAt (m.meter, {500.0f, 12.0f}, 2));
        EXPECT_FLOAT_EQ (raw (m.p, ParamId::threshold), -4.0f) << "from " << before;
        EXPECT_EQ (m.host.gestures().size(), before == -4.0f ? 0u : 1u) << "from " << before;
    }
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
