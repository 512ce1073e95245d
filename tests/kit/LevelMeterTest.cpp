// The level meters: ballistics tick by tick, the readout, clicks, true peak shared through the
// family's file, drawing in both themes. Timers are driven by hand; taps are filled as the audio
// thread would.
#include "kit/ui/LevelMeter.h"
#include "AccessibilityEvents.h"
#include "FakeIoHost.h"
#include "HeadlessWindow.h"
#include "TestHome.h"
#include "UiTestSupport.h"
#include "kit/prefs/SharedPreferences.h"
#include <gtest/gtest.h>

using za::test::colourNear;
using za::test::FakeIoHost;
using za::test::paintToImage;
using za::test::ScopedHome;

namespace
{
constexpr int top = 58;

struct Meters
{
    explicit Meters (FakeIoHost& h)
        : input (h, false, top, 14)
        , output (h, true, top, 14)
    {
        input.setSize (64, 520);
        output.setSize (64, 520);
    }
    family::LevelMeter input, output;
};

float db (float linear) { return 20.0f * std::log10 (linear); }

void click (family::LevelMeter& meter, int y) { meter.mouseDown (za::test::mouseAt (meter, {30.0f, (float) y})); }

// With bars from y = 106 to 506, the y of a level in dB.
float yOf (float level) { return 506.0f - 400.0f * juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f); }
} // namespace

TEST (LevelMeter, BarRisesAtOnceAndFallsOnePointTwoPerTick)
{
    ScopedHome home;
    FakeIoHost host;
    family::LevelMeter meter (host, true, top, 14);

    FakeIoHost::feed (host.stage.outTap, 2, 0.5f, 0.25f);
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.ballistics().bar[0], db (0.5f));
    EXPECT_FLOAT_EQ (meter.ballistics().bar[1], db (0.25f));
    // The tap was emptied by the read.
    EXPECT_EQ (host.stage.outTap.samples.load(), 0);
    EXPECT_EQ (host.stage.outTap.peak[0].load(), 0.0f);

    // The host stopped: nothing arrives, the bars fall 1.2 dB per tick.
    for (int tick = 1; tick <= 10; ++tick)
    {
        meter.timerCallback();
        EXPECT_NEAR (meter.ballistics().bar[0], db (0.5f) - 1.2f * (float) tick, 1e-4f) << "tick " << tick;
    }
    // A quieter signal: the fall stops at its level.
    for (int tick = 0; tick < 40; ++tick)
    {
        FakeIoHost::feed (host.stage.outTap, 2, 0.01f, 0.01f);
        meter.timerCallback();
    }
    EXPECT_FLOAT_EQ (meter.ballistics().bar[0], -40.0f);
    // The readout keeps the loudest peak.
    EXPECT_EQ (meter.ballistics().readout(), juce::String (db (0.5f), 1));
}

TEST (LevelMeter, HoldStaysSixtyTicksThenFallsPointSixPerTick)
{
    ScopedHome home;
    FakeIoHost host;
    family::LevelMeter meter (host, false, top, 14);

    FakeIoHost::feed (host.stage.inTap, 2, 1.0f, 1.0f);
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.ballistics().hold[0], 0.0f);
    for (int tick = 1; tick <= 60; ++tick)
    {
        FakeIoHost::feed (host.stage.inTap, 2, 0.001f, 0.001f);
        meter.timerCallback();
    }
    EXPECT_FLOAT_EQ (meter.ballistics().hold[0], 0.0f); // still there after 60 ticks
    for (int tick = 1; tick <= 5; ++tick)
    {
        FakeIoHost::feed (host.stage.inTap, 2, 0.001f, 0.001f);
        meter.timerCallback();
        EXPECT_NEAR (meter.ballistics().hold[0], -0.6f * (float) tick, 1e-4f) << "tick " << 60 + tick;
    }
    // A new peak above the falling line lifts it and restarts the wait.
    FakeIoHost::feed (host.stage.inTap, 2, 0.9f, 0.001f);
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.ballistics().hold[0], db (0.9f));
    EXPECT_EQ (meter.ballistics().holdTicks[0], 0);
}

TEST (LevelMeter, ClipMarkLightsForNinetyTicks)
{
    ScopedHome home;
    FakeIoHost host;
    family::LevelMeter meter (host, true, top, 14);
    meter.setSize (64, 520);
    const auto p = FamilyPalette::light();

    FakeIoHost::feed (host.stage.outTap, 2, 1.2f, 0.5f, 512, true);
    meter.timerCallback();
    EXPECT_EQ (meter.ballistics().clipTicks, 90);
    EXPECT_FALSE (host.stage.outTap.clipped.load());
    // Above full scale: the bar stops at the top, the readout shows the overshoot, in red.
    EXPECT_FLOAT_EQ (meter.ballistics().bar[0], db (1.2f));
    EXPECT_EQ (meter.ballistics().readout(), "1.6");
    auto image = paintToImage (meter);
    EXPECT_EQ (image.getPixelAt (30, 101), p.alert);  // clip mark, y 100 to 103
    EXPECT_EQ (image.getPixelAt (41, 101), p.alert);  // both channels
    EXPECT_EQ (image.getPixelAt (30, 107), p.accent); // the bar reaches the top of the track at 106

    for (int tick = 1; tick < 90; ++tick)
        meter.timerCallback();
    EXPECT_EQ (meter.ballistics().clipTicks, 1);
    meter.timerCallback();
    EXPECT_EQ (meter.ballistics().clipTicks, 0);
    image = paintToImage (meter);
    // Unlit: textDim at 0x40 over the background gradient.
    const auto background = juce::ColourGradient (p.background, 0.0f, 0.0f, p.backgroundLow, 0.0f, 520.0f, false)
                                .getColourAtPosition (101.5 / 520.0);
    EXPECT_TRUE (colourNear (image.getPixelAt (30, 101),
                             za::test::over (background, p.textDim.withAlpha ((juce::uint8) 0x40)), 2));
}

TEST (LevelMeter, ReadoutLimits)
{
    const struct
    {
        float peak;
        const char* text;
    } rows[] = {{0.0f, "-inf"}, {0.00001f, "-inf"}, {0.0000101f, "-99.9"}, {1.0f, "0.0"},
                {1.1f, "0.8"},  {0.5f, "-6.0"},     {0.999f, "0.0"}, // -0.009 dB: no "-0.0"
                {0.994f, "-0.1"}};
    for (const auto& row : rows)
    {
        family::MeterBallistics b;
        family::MeterReading r;
        r.samples = 64;
        r.peak = {row.peak, 0.0f};
        b.tick (r, false);
        EXPECT_EQ (b.readout(), row.text) << row.peak;
    }
}

TEST (LevelMeter, PictureModeStaysBelowMinusFourAndNeverClips)
{
    family::MeterBallistics b;
    for (float peak : {0.2f, 1.0f, 2.0f, 1000.0f})
    {
        family::MeterReading r;
        r.samples = 64;
        r.clipped = true;
        r.peak = {peak, peak};
        b.tick (r, true);
        EXPECT_EQ (b.clipTicks, 0);
        EXPECT_LE (b.bar[0], -4.0f);
        EXPECT_LE (b.readout().getFloatValue(), -4.0f) << peak;
    }
    // -14 + 10 (1 - e^-2) for a peak at +6 dB
    family::MeterBallistics six;
    family::MeterReading r;
    r.samples = 1;
    r.peak = {2.0f, 0.0f};
    six.tick (r, true);
    EXPECT_NEAR (six.bar[0], -14.0f + 10.0f * (1.0f - std::exp (-(db (2.0f) + 14.0f) / 10.0f)), 1e-4f);
    // Below -14 dB nothing changes.
    r.peak = {0.1f, 0.0f};
    family::MeterBallistics quiet;
    quiet.tick (r, true);
    EXPECT_FLOAT_EQ (quiet.bar[0], -20.0f);
}

TEST (LevelMeter, MonoShowsOneBarAndKeepsTheScale)
{
    ScopedHome home;
    FakeIoHost host;
    Meters meters (host);
    FakeIoHost::feed (host.stage.inTap, 2, 0.5f, 0.5f);
    meters.input.timerCallback();
    const auto stereo = paintToImage (meters.input);

    FakeIoHost::feed (host.stage.inTap, 1, 0.5f, 0.0f);
    meters.input.timerCallback();
    EXPECT_EQ (meters.input.ballistics().channelsShown, 1);
    const auto mono = paintToImage (meters.input);
    const auto p = FamilyPalette::light();
    // Input meter: bars at x = 17 and 28; the second is gone, the first still there.
    EXPECT_EQ (stereo.getPixelAt (31, 300), p.accent);
    EXPECT_NE (mono.getPixelAt (31, 300), p.accent);
    EXPECT_NE (mono.getPixelAt (31, 300), p.track);
    EXPECT_EQ (mono.getPixelAt (20, 300), p.accent);
    // The scale labels to the right (x 45 to 64) are painted the same.
    for (int y = 100; y < 510; ++y)
        for (int x = 45; x < 64; ++x)
            ASSERT_EQ (stereo.getPixelAt (x, y), mono.getPixelAt (x, y)) << x << "," << y;
}

TEST (LevelMeter, ClickRowsBelowTheTitle)
{
    ScopedHome home;
    FakeIoHost host;
    family::LevelMeter meter (host, true, top, 14);
    meter.setSize (64, 520);
    auto loud = [&]
    {
        FakeIoHost::feed (host.stage.outTap, 2, 0.5f, 0.5f, 512, true);
        meter.timerCallback();
        ASSERT_GT (meter.ballistics().maxSoFar, 0.0f);
    };
    meter.timerCallback(); // the first tick reads the file: true peak off

    const struct
    {
        int below;
        bool switchesTruePeak, resetsReadout;
    } rows[] = {{12, false, false}, {13, true, true},  {26, true, true},
                {27, false, true},  {45, false, true}, {46, false, false}};
    for (const auto& row : rows)
    {
        loud();
        const bool truePeakBefore = host.stage.truePeak.load();
        click (meter, top + row.below);
        EXPECT_EQ (host.stage.truePeak.load() != truePeakBefore, row.switchesTruePeak) << row.below;
        EXPECT_EQ (meter.ballistics().maxSoFar == 0.0f, row.resetsReadout) << row.below;
        if (row.resetsReadout)
        {
            EXPECT_EQ (meter.ballistics().clipTicks, 0);
            EXPECT_EQ (meter.ballistics().hold[0], -70.0f);
            EXPECT_EQ (meter.ballistics().readout(), "-inf");
        }
        else
        {
            EXPECT_EQ (meter.ballistics().clipTicks, 90) << row.below;
        }
        // Every switch is written to the family's file at once.
        EXPECT_EQ (family::truePeakPreferred(), host.stage.truePeak.load()) << row.below;
    }
}

TEST (LevelMeter, TruePeakClickReachesEveryMeter)
{
    ScopedHome home;
    FakeIoHost first, second; // two plug-ins of the family
    Meters a (first), b (second);
    b.output.timerCallback(); // tick 0 reads the file: off
    ASSERT_FALSE (second.stage.truePeak.load());

    click (a.input, top + 20);
    EXPECT_TRUE (first.stage.truePeak.load());
    EXPECT_TRUE (a.output.showsTruePeak()); // the same plug-in's other meter at once
    EXPECT_TRUE (family::truePeakPreferred());

    // The other plug-in reads the file on every 20th tick only.
    for (int tick = 1; tick < 20; ++tick)
    {
        b.output.timerCallback();
        EXPECT_FALSE (second.stage.truePeak.load()) << "tick " << tick;
    }
    b.output.timerCallback();
    EXPECT_TRUE (second.stage.truePeak.load());
    EXPECT_TRUE (b.input.showsTruePeak());

    // The word under the title turns orange (accent), from grey (textDim).
    auto mostOrange = [] (const juce::Image& image)
    {
        int most = -255;
        for (int y = top + 14; y < top + 26; ++y)
            for (int x = 14; x < 57; ++x)
                most =
                    juce::jmax (most, (int) image.getPixelAt (x, y).getRed() - (int) image.getPixelAt (x, y).getBlue());
        return most;
    };
    EXPECT_GT (mostOrange (paintToImage (b.output)), 80);
    click (b.output, top + 20);
    EXPECT_LT (mostOrange (paintToImage (b.output)), 40);
}

TEST (LevelMeter, ThemeSwitchesOnTheNextTick)
{
    ScopedHome home;
    FakeIoHost host;
    family::LevelMeter meter (host, false, top, 14);
    meter.setSize (64, 520);
    EXPECT_EQ (paintToImage (meter).getPixelAt (5, 0), FamilyPalette::light().background);
    host.dark = true;
    meter.timerCallback();
    EXPECT_TRUE (meter.getLook().isDark());
    const auto image = paintToImage (meter);
    EXPECT_EQ (image.getPixelAt (5, 0), FamilyPalette::dark().background);
    EXPECT_TRUE (colourNear (image.getPixelAt (5, 519), FamilyPalette::dark().backgroundLow, 1));
    EXPECT_EQ (meter.getTimerInterval(), 33);
}

TEST (LevelMeter, DrawsTrackBarAndHoldWhereTheScaleSays)
{
    for (bool dark : {false, true})
    {
        ScopedHome home;
        FakeIoHost host;
        host.dark = dark;
        Meters meters (host);
        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();

        // Input: a peak at -6 dB then 40 ticks of -24 dB: bar at -24, hold line still at -6.
        FakeIoHost::feed (host.stage.inTap, 2, 0.5f, 0.5f);
        meters.input.timerCallback();
        for (int tick = 0; tick < 40; ++tick)
        {
            FakeIoHost::feed (host.stage.inTap, 2, 0.063f, 0.1f);
            meters.input.timerCallback();
        }
        // Output: clipped and in true peak.
        meters.output.switchTruePeak();
        FakeIoHost::feed (host.stage.outTap, 2, 1.05f, 0.7f, 512, true);
        meters.output.timerCallback();

        const auto in = paintToImage (meters.input);
        const auto out = paintToImage (meters.output);
        za::test::writeSnapshot (in, dark ? "meter-in-dark" : "meter-in-light");
        za::test::writeSnapshot (out, dark ? "meter-out-dark" : "meter-out-light");
        za::test::writeSnapshot (paintToImage (meters.input, 3.0f), dark ? "meter-in-dark@3x" : "meter-in-light@3x");
        za::test::writeSnapshot (paintToImage (meters.output, 3.0f), dark ? "meter-out-dark@3x" : "meter-out-light@3x");

        const int barY = (int) yOf (db (0.063f));
        EXPECT_EQ (in.getPixelAt (20, barY + 3), p.accent); // inside the bar
        EXPECT_EQ (in.getPixelAt (20, barY - 3), p.track);  // the track above it
        const int holdY = (int) yOf (-6.0f);                // line from y - 1 to y + 1
        EXPECT_TRUE (
            colourNear (in.getPixelAt (20, holdY), za::test::over (p.track, p.text.withAlpha ((juce::uint8) 0xE6)), 1));
        EXPECT_EQ (out.getPixelAt (30, 101), p.alert);
        EXPECT_EQ (out.getPixelAt (30, 120), p.accent);
        // Output bars at 26 and 37, nothing of them at 23 (left of the tick marks' end).
        EXPECT_NE (out.getPixelAt (24, 300), p.track);
    }
}

TEST (LevelMeter, TooltipsAndScreenReaderValue)
{
    ScopedHome home;
    FakeIoHost host;
    Meters meters (host);
    // Each meter's whole text, as it is written for it.
    EXPECT_EQ (meters.input.getTooltip(),
               "Input level: the sound this plug-in hears (after the In slider). The bar is the peak level, the "
               "line the loudest peak of the last two seconds. The number is the loudest peak so far: click it "
               "to start again. The red mark above the bars lights for three seconds when a sample goes over 0 "
               "dB or sits flat at full scale. The small word under the title says whether it shows the highest "
               "sample (peak) or the true peak (true pk) (what the sound reaches between the samples once it is "
               "played, as streaming services measure it): click it to change.");
    EXPECT_EQ (meters.output.getTooltip(),
               "Output level: the sound this plug-in sends out (after Out and Gain Match). The bar is the peak "
               "level, the line the loudest peak of the last two seconds. The number is the loudest peak so "
               "far: click it to start again. The red mark above the bars lights for three seconds when a "
               "sample goes over 0 dB or sits flat at full scale. The small word under the title says whether "
               "it shows the highest sample (peak) or the true peak (true pk) (what the sound reaches between "
               "the samples once it is played, as streaming services measure it): click it to change.");

    const auto handler = meters.output.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "Output level");
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "minus infinity, peak");

    FakeIoHost::feed (host.stage.outTap, 2, 0.5f, 0.25f);
    meters.output.timerCallback();
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "-6.0 dB, peak");

    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (host.stage.truePeak.load());
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "minus infinity, true peak");
    FakeIoHost::feed (host.stage.outTap, 2, 0.5f, 0.25f);
    meters.output.timerCallback();
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (meters.output.ballistics().maxSoFar, 0.0f);
}

// A screen reader showing the meter's value hears when the readout or the mode changes, through
// every way they change, and only then (the meter ticks 30 times a second).
TEST (LevelMeter, ScreenReadersHearEachChangeOfReadoutAndMode)
{
    ScopedHome home;
    FakeIoHost host;
    za::test::HeadlessWindow window (64, 520);
    family::LevelMeter meter (host, true, top, 14);
    window.addAndMakeVisible (meter);
    meter.setBounds (window.getLocalBounds());
    auto* handler = meter.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    const auto spoken = [handler] { return handler->getValueInterface()->getCurrentValueAsString(); };
    za::test::ScopedAccessibilityEvents heard;
    const auto changes = [&] { return heard.count (meter, juce::AccessibilityEvent::valueChanged); };

    meter.timerCallback(); // silence: nothing to tell
    EXPECT_EQ (changes(), 0);

    FakeIoHost::feed (host.stage.outTap, 2, 0.5f, 0.25f);
    meter.timerCallback();
    EXPECT_EQ (spoken(), "-6.0 dB, peak");
    EXPECT_EQ (changes(), 1);

    // The same loudest peak, and a quieter one below it: the readout stands, nothing is told.
    FakeIoHost::feed (host.stage.outTap, 2, 0.5f, 0.25f);
    meter.timerCallback();
    FakeIoHost::feed (host.stage.outTap, 2, 0.25f, 0.25f);
    meter.timerCallback();
    EXPECT_EQ (changes(), 1);

    // A louder peak.
    FakeIoHost::feed (host.stage.outTap, 2, 1.0f, 0.25f);
    meter.timerCallback();
    EXPECT_EQ (spoken(), "0.0 dB, peak");
    EXPECT_EQ (changes(), 2);

    // A click on the mode word switches to true peak and starts the readout again.
    window.click ({30.0f, (float) (top + 20)});
    EXPECT_EQ (spoken(), "minus infinity, true peak");
    EXPECT_EQ (changes(), 3);

    // A click on the readout starts it again.
    FakeIoHost::feed (host.stage.outTap, 2, 0.5f, 0.5f);
    meter.timerCallback();
    EXPECT_EQ (changes(), 4);
    window.click ({30.0f, (float) (top + 35)});
    EXPECT_EQ (spoken(), "minus infinity, true peak");
    EXPECT_EQ (changes(), 5);

    // Another plug-in switches back to peak: picked up from the file within 20 ticks, and told.
    family::writeSharedPreference (family::prefs::truePeak, false);
    for (int tick = 0; tick < 20; ++tick)
        meter.timerCallback();
    EXPECT_EQ (spoken(), "minus infinity, peak");
    EXPECT_EQ (changes(), 6);
}
