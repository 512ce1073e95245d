/*
 * Turns the levels the audio thread leaves in a tap into a moving meter that repaints only where
 * it changed. On each timer tick the tap is emptied into a reading, the ballistics turn that into
 * bar, hold, clip and readout values, and a snapshot of the resulting pixels and words is compared
 * with the last one to choose the rows to repaint. Painting reads the ballistics directly, so
 * snapshot and paint must agree on thresholds and rows. Clicks and screen reader actions share two
 * methods, which change the state before they repaint and announce.
 */
#include "LevelMeter.h"
#include "kit/audio/IoStage.h"
#include "kit/pixels/RepaintAcross.h"
#include "kit/prefs/SharedPreferences.h"
#include <cstdlib>
#include <utility>

namespace family
{
namespace
{
constexpr const char* inputTip =
    "Input level: the sound this plug-in hears (after the In slider). The bar is the peak level, the line the loudest "
    "peak of the last two seconds. The number is the loudest peak so far: click it to start again. The red mark above "
    "the bars lights for three seconds when a sample goes over 0 dB or sits flat at full scale. The small word under "
    "the title says whether it shows the highest sample (peak) or the true peak (true pk) (what the sound reaches "
    "between the samples once it is played, as streaming services measure it): click it to change.";
constexpr const char* outputTip =
    "Output level: the sound this plug-in sends out (after Out and Gain Match). The bar is the peak level, the line "
    "the "
    "loudest peak of the last two seconds. The number is the loudest peak so far: click it to start again. The red "
    "mark "
    "above the bars lights for three seconds when a sample goes over 0 dB or sits flat at full scale. The small word "
    "under the title says whether it shows the highest sample (peak) or the true peak (true pk) (what the sound "
    "reaches between the samples once it is played, as streaming services measure it): click it to change.";

// Equals 20 * log10 (0.000001), the floor used in tick(), so a block of zeros and a tick without
// samples give the same level.
constexpr float silenceDb = -120.0f;
constexpr int clipHoldTicks = 90; // about 3 s at 33 ms
constexpr int holdLineTicks = 60; // about 2 s

// Screen readers hear the meter as a read-only value (its readout and mode); pressing it starts
// the readout again, toggling it switches between peak and true peak, as the two click rows do.
class MeterAccessibility : public juce::AccessibilityHandler
{
public:
    explicit MeterAccessibility (LevelMeter& m)
        : juce::AccessibilityHandler (
              m, juce::AccessibilityRole::progressBar,
              juce::AccessibilityActions()
                  .addAction (juce::AccessibilityActionType::press, [&m] { m.resetReadout(); })
                  .addAction (juce::AccessibilityActionType::toggle, [&m] { m.switchTruePeak(); }),
              {std::make_unique<Readout> (m)})
    {
    }

private:
    struct Readout : public juce::AccessibilityTextValueInterface
    {
        explicit Readout (LevelMeter& m)
            : meter (m)
        {
        }
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return meter.spokenValue(); }
        void setValueAsString (const juce::String&) override {}

        LevelMeter& meter;
    };
};
} // namespace

void MeterBallistics::tick (const MeterReading& reading, bool pictureMode)
{
    channelsShown = reading.channels >= 2 ? 2 : 1;

    // A clip during the hold starts the count anew, so the mark goes out 90 ticks after the last
    // clipped reading, not the first.
    if (reading.clipped && !pictureMode)
        clipTicks = clipHoldTicks;
    else if (clipTicks > 0)
        --clipTicks;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        // The floor comes first so that a NaN peak counts as silence.
        float level = reading.samples > 0 ? 20.0f * std::log10 (juce::jmax (0.000001f, reading.peak[ch])) : silenceDb;
        // The curve leaves the straight part at -14 dB with the same slope and flattens out
        // towards -4 dB: 0 dB becomes -14 + 10 * (1 - e^-1.4), about -6.5 dB.
        if (pictureMode && level > -14.0f)
            level = -14.0f + 10.0f * (1.0f - std::exp (-(level + 14.0f) / 10.0f));

        // The fall stops at the current level: a bar at 0 dB with a steady -3 dB arriving goes to
        // -1.2, -2.4 and then -3.
        bar[ch] = level > bar[ch] ? level : juce::jmax (bar[ch] - 1.2f, level);

        if (level >= hold[ch])
        {
            hold[ch] = level;
            holdTicks[ch] = 0;
        }
        else if (holdTicks[ch]++ >= holdLineTicks)
        {
            // Reached from the 61st lower tick on, as the count is tested before it is raised. The
            // count is not cleared here, so the line keeps falling on every tick until the level
            // meets it.
            hold[ch] = juce::jmax (hold[ch] - 0.6f, level);
        }

        // The readout follows the raw linear peak, but in picture mode the squeezed level turned
        // back to linear, so that the number agrees with the bars.
        const float shown = pictureMode ? std::pow (10.0f, level / 20.0f) : reading.peak[ch];
        maxSoFar = juce::jmax (maxSoFar, shown);
    }
}

void MeterBallistics::reset()
{
    maxSoFar = 0.0f;
    clipTicks = 0;
    // -70 dB lies under the -60 dB above which hold lines are drawn, so they vanish until a louder
    // level comes. The bars are left alone.
    hold = {-70.0f, -70.0f};
}

juce::String MeterBallistics::readout() const
{
    if (!(maxSoFar > 0.00001f))
        return "-inf";
    // Just below full scale rounds to zero, which has no sign.
    const juce::String text (20.0f * std::log10 (maxSoFar), 1);
    return text == "-0.0" ? juce::String ("0.0") : text;
}

LevelMeter::LevelMeter (IoHost& ioHost, bool meterOutput, int titleTop, int marginBelow)
    : host (ioHost)
    , isOutput (meterOutput)
    , top (titleTop)
    , bottomMargin (marginBelow)
{
    look.setDark (host.ioDark());
    // The background gradient covers every pixel: nothing behind the meter needs painting.
    setOpaque (true);
    setTooltip (isOutput ? outputTip : inputTip);
    setTitle (isOutput ? "Output level" : "Input level");
    setHelpText (getTooltip());
    // Taken here so that the first tick announces nothing unless the value has changed by then.
    lastSpokenValue = spokenValue();
    startTimer (33);
}

LevelMeter::~LevelMeter() { stopTimer(); }

bool LevelMeter::pictureMode()
{
    static const bool on = std::getenv ("ZA_PICTURE") != nullptr;
    return on;
}

bool LevelMeter::showsTruePeak() const { return host.ioStage().truePeak.load(); }

void LevelMeter::switchTruePeak()
{
    auto& stage = host.ioStage();
    const bool truePeak = !stage.truePeak.load();
    // Flag and preference are both set before the reset, whose repaint and announcement read the
    // new mode. The timer copies the preferred mode into the flag every 20th tick, so the flag
    // alone would not last.
    stage.truePeak.exchange (truePeak);
    writeSharedPreference (prefs::truePeak, truePeak);
    resetReadout();
}

void LevelMeter::resetReadout()
{
    state.reset();
    repaintWhatMoved();
    announceValue();
}

juce::String LevelMeter::spokenValue() const
{
    const auto text = state.readout();
    return (text == "-inf" ? juce::String ("minus infinity") : text + " dB") +
           (showsTruePeak() ? ", true peak" : ", peak");
}

void LevelMeter::announceValue()
{
    // Only a change is told: the meter ticks 30 times a second, and a reader that heard of every
    // tick would speak of nothing else.
    auto value = spokenValue();
    if (value == lastSpokenValue)
        return;
    // Stored even when there is no handler, so a reader that turns up later is not told of an old
    // change.
    lastSpokenValue = std::move (value);
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    const int y = e.getPosition().y;
    // The two rows meet without overlapping: with top at 58, y from 71 to 84 switches the mode and
    // 85 to 103 resets the readout. Clicks elsewhere do nothing.
    if (y >= top + 13 && y < top + 27)
        switchTruePeak();
    else if (y >= top + 27 && y < top + 46)
        resetReadout();
}

void LevelMeter::timerCallback()
{
    // A theme change alters no field of Drawn, so repaintWhatMoved() would miss it. The whole
    // meter is repainted instead, and shown is brought up to date with it.
    if (look.isDark() != host.ioDark())
    {
        look.setDark (host.ioDark());
        shown = drawnNow();
        repaint();
    }

    auto& stage = host.ioStage();
    // Another meter or plug-in of the family may have switched true peak; the file is read only
    // every 20th tick (about 0.66 s), not on every one.
    if (tickCount % 20 == 0)
        stage.truePeak.exchange (truePeakPreferred());
    ++tickCount;

    // Each field is taken and emptied in one step, so every sample the audio thread adds in
    // between is counted once, now or at the next tick.
    auto& tap = isOutput ? stage.outTap : stage.inTap;
    MeterReading reading;
    reading.channels = tap.channels.load();
    reading.samples = tap.samples.exchange (0);
    reading.clipped = tap.clipped.exchange (false);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        reading.peak[ch] = tap.peak[ch].exchange (0.0f);
        tap.sumSquares[ch].exchange (0.0f); // the meter shows peaks only
    }

    state.tick (reading, pictureMode());
    repaintWhatMoved();
    announceValue();
}

void LevelMeter::resized()
{
    // A new size is painted whole; from here on only what moves.
    shown = drawnNow();
}

// Keeps the thresholds of paint(): a bar from half a pixel up, a hold line above -60 dB. If the
// two drifted apart, a change in the picture could go unnoticed and stay unpainted.
LevelMeter::Drawn LevelMeter::drawnNow() const
{
    Drawn d;
    d.channels = state.channelsShown;
    const float bottom = (float) (getHeight() - bottomMargin);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // A bar less than half a pixel high is not drawn at all.
        const float barY = yOf (state.bar[ch]);
        // A hidden bar gets the bottom edge as its top, so moves below half a pixel compare equal
        // and cause no repaint.
        d.barTop[ch] = bottom - barY >= 0.5f ? barY : bottom;
        d.holdY[ch] = state.hold[ch] > -60.0f ? yOf (state.hold[ch]) : -1.0f;
    }
    d.clipLit = state.clipTicks > 0;
    d.truePeak = showsTruePeak();
    d.readout = state.readout();
    return d;
}

void LevelMeter::repaintWhatMoved()
{
    const auto now = drawnNow();
    if (now == shown)
        return;
    // Replaced before the repaints are asked for, so the next tick compares with the last picture
    // requested, whether or not it has been painted yet.
    const auto before = std::exchange (shown, now);
    if (now.channels != before.channels)
    {
        repaint();
        return;
    }

    // Rows across the meter: the bars' tops, the hold lines, the clip marks, the words.
    auto repaintRows = [this] (float y0, float y1)
    {
        // Two pixels are added above and below and the result is rounded outwards, so that soft
        // edges are covered: rows 100.4 to 110.2 become 98 to 113.
        repaintAcross (*this, juce::Rectangle<float>::leftTopRightBottom (0.0f, y0 - 2.0f, 1.0f, y1 + 2.0f)
                                  .getSmallestIntegerContainer());
    };
    // The readout's colour follows the clip mark.
    if (now.readout != before.readout || now.clipLit != before.clipLit)
        repaintRows ((float) (top + 28), (float) (top + 44));
    if (now.truePeak != before.truePeak)
        repaintRows ((float) (top + 14), (float) (top + 26));
    if (now.clipLit != before.clipLit)
        repaintRows ((float) (top + 42), (float) (top + 45));
    for (size_t ch = 0; ch < (size_t) now.channels; ++ch)
    {
        if (now.barTop[ch] != before.barTop[ch])
            repaintRows (juce::jmin (now.barTop[ch], before.barTop[ch]),
                         juce::jmax (now.barTop[ch], before.barTop[ch]));
        // A line has to be erased at its old place as well as drawn at the new one; -1 marks a
        // side that has no line.
        if (now.holdY[ch] != before.holdY[ch])
            for (const float y : {now.holdY[ch], before.holdY[ch]})
                if (y >= 0.0f)
                    repaintRows (y - 1.0f, y + 1.0f);
    }
}

// Maps -60 dB to the foot of the bars and 0 dB to their top, clamping beyond. With top 58, margin
// 14 and height 320 the bars run from 106 to 306, so -30 dB lands at 206.
float LevelMeter::yOf (float db) const
{
    const float barTop = (float) (top + 48), bottom = (float) (getHeight() - bottomMargin);
    return bottom - (bottom - barTop) * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto& palette = look.getPalette();
    const int w = getWidth(), h = getHeight();
    // The bars stand off centre to leave room for the scale, which lies to their left on the
    // output meter and to their right on the input meter.
    const int x0 = isOutput ? 26 : 17;
    const float barTop = (float) (top + 48), bottom = (float) (h - bottomMargin), barHeight = bottom - barTop;

    g.setGradientFill (
        juce::ColourGradient (palette.background, 0.0f, 0.0f, palette.backgroundLow, 0.0f, (float) h, false));
    g.fillRect (0, 0, w, h);

    g.setColour (palette.textDim);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.14f));
    g.drawText (isOutput ? "OUT" : "IN", x0 - 2, top, 23, 14, juce::Justification::centred, false);

    const bool truePeak = showsTruePeak();
    g.setColour (truePeak ? palette.accent : palette.textDim);
    g.setFont (familyFont (9.5f, false).withExtraKerningFactor (0.08f));
    g.drawText (truePeak ? "true pk" : "peak", x0 - 12, top + 14, 43, 12, juce::Justification::centred, false);

    g.setColour (state.clipTicks > 0 ? palette.alert : palette.text.withAlpha ((juce::uint8) 0xD9));
    g.setFont (familyFont (11.5f, true));
    g.drawText (state.readout(), x0 - 4, top + 28, 27, 16, juce::Justification::centred, false);

    g.setFont (familyFont (9.5f, false));
    for (int db : {0, -6, -12, -24, -36, -48, -60})
    {
        const float y = yOf ((float) db);
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x59));
        if (isOutput)
            g.drawLine ((float) (x0 - 4), y, (float) x0, y, 1.0f);
        else
            g.drawLine ((float) (x0 + 19), y, (float) (x0 + 22), y, 1.0f);

        g.setColour (palette.textDim);
        const int labelY = (int) y - 6;
        if (isOutput)
            g.drawText (juce::String (db), 0, labelY, 19, 12, juce::Justification::centredRight, true);
        else
            g.drawText (juce::String (db), 45, labelY, 19, 12, juce::Justification::centredLeft, true);
    }

    for (int ch = 0; ch < state.channelsShown; ++ch)
    {
        const float xc = (float) (x0 + 11 * ch);

        g.setColour (palette.track);
        g.fillRoundedRectangle (xc, barTop, 8.0f, barHeight, 2.5f);

        const float f = bottom - yOf (state.bar[(size_t) ch]);
        if (f >= 0.5f)
        {
            g.setColour (palette.accent);
            g.fillRect (xc, bottom - f, 8.0f, f);
        }

        if (state.hold[(size_t) ch] > -60.0f)
        {
            g.setColour (palette.text.withAlpha ((juce::uint8) 0xE6));
            g.fillRect (xc - 1.0f, yOf (state.hold[(size_t) ch]) - 1.0f, 10.0f, 2.0f);
        }

        // One count serves both channels, so a clip in either lights every mark shown.
        g.setColour (state.clipTicks > 0 ? palette.alert : palette.textDim.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (xc, barTop - 6.0f, 8.0f, 3.0f, 1.5f);
    }
}

std::unique_ptr<juce::AccessibilityHandler> LevelMeter::createAccessibilityHandler()
{
    return std::make_unique<MeterAccessibility> (*this);
}
} // namespace family
