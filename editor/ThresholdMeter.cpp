#include "ThresholdMeter.h"
#include "kit/pixels/Backdrop.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/pixels/RepaintAcross.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr float trackInset = 14.0f; // the thumb's room at either end of the track
constexpr float trackTop = 8.0f, trackHeight = 8.0f;
constexpr float peakTop = 5.0f, peakHeight = 14.0f; // the peak's line, a little beyond the track
constexpr float stepDb = 0.5f;      // a wheel step
// A smooth wheel (a trackpad) moves by fractions of a notch; this much of it makes one step, as
// one notch of an ordinary wheel does (JUCE's notch on X11).
constexpr float notch = 50.0f / 256.0f;

// Screen readers hear the meter as a slider over -14 ... 0 dB in tenths, read as the host writes it.
class ThresholdValue : public juce::AccessibilityValueInterface
{
public:
    explicit ThresholdValue (ThresholdMeter& m)
        : meter (m)
    {
    }

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return meter.threshold; }
    juce::String getCurrentValueAsString() const override { return meter.valueText(); }
    void setValue (double db) override { meter.setThresholdAsCompleteGesture ((float) db); }
    void setValueAsString (const juce::String& text) override
    {
        setValue (text.retainCharacters ("+-.0123456789").getDoubleValue());
    }
    AccessibleValueRange getRange() const override { return {{ThresholdMeter::lowestDb, 0.0}, 0.1}; }

private:
    ThresholdMeter& meter;
};
} // namespace

ThresholdMeter::ThresholdMeter (SoolAudioProcessor& processor)
    : parameter (processor.parameters.getParameter (ParamId::threshold))
{
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter,
            [this] (float db)
            {
                threshold = db;
                shown = drawnNow();
                family::repaintAcross (*this);
            },
            nullptr);
        attachment->sendInitialUpdate();
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // It draws what lies under it itself (its backdrop), so its owner is not painted there.
    setOpaque (true);
    setTooltip ("The Threshold: drag the thumb. The track fills as the sound gets more essy, and where it goes past "
                "the thumb it glows: that part is being turned down. Set the thumb so that the esses go past it and "
                "the rest of the voice does not. The thin mark is the highest a moment ago. Double-click for the "
                "starting value.");
    setTitle ("Threshold");
}

ThresholdMeter::~ThresholdMeter()
{
    // Closed in the middle of a drag, the meter gets no mouse-up: the host would keep the
    // threshold touched and go on writing automation over it.
    closeGesture();
}

int ThresholdMeter::lingerMs() { return juce::MouseEvent::getDoubleClickTimeout() + 50; }

float ThresholdMeter::xOf (float db) const noexcept
{
    const float w = (float) getWidth() - 2.0f * trackInset;
    return trackInset + w * (juce::jlimit (lowestDb, 0.0f, db) - lowestDb) / -lowestDb;
}

float ThresholdMeter::roundedAndLimited (float db) noexcept
{
    const float tenths = db * 10.0f;
    const float rounded = std::trunc (tenths + (tenths < 0.0f ? -0.5f : 0.5f)) / 10.0f;
    // NaN fails both tests and would pass through; it has no place on the track, so it counts as 0.
    if (rounded < lowestDb)
        return lowestDb;
    return rounded <= 0.0f ? rounded : 0.0f;
}

float ThresholdMeter::thresholdAt (float x) const noexcept
{
    // A meter narrower than its two insets has no track; one pixel keeps the division defined.
    const float w = juce::jmax (1.0f, (float) getWidth() - 2.0f * trackInset);
    return roundedAndLimited ((x - trackInset) * -lowestDb / w + lowestDb);
}

void ThresholdMeter::setThresholdAsCompleteGesture (float db)
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (roundedAndLimited (db));
}

juce::String ThresholdMeter::valueText() const
{
    if (parameter == nullptr)
        return juce::String (threshold, 1) + " dB";
    return parameter->getCurrentValueAsText() + " " + parameter->getLabel();
}

void ThresholdMeter::openGesture()
{
    closer.stopTimer();
    if (gestureOpen || attachment == nullptr)
        return;
    attachment->beginGesture();
    gestureOpen = true;
}

void ThresholdMeter::closeGesture()
{
    closer.stopTimer();
    if (gestureOpen && attachment != nullptr)
        attachment->endGesture();
    gestureOpen = false;
    wheelTravel = 0.0f;
}

void ThresholdMeter::setAsPartOfGesture (float db)
{
    if (attachment != nullptr)
        attachment->setValueAsPartOfGesture (roundedAndLimited (db));
}

void ThresholdMeter::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double-click: the double-click itself sets the value, inside the
    // gesture the first press opened, so the host records one change.
    const bool secondClick = e.getNumberOfClicks() >= 2 && gestureOpen && pressesHeld == 0;
    ++pressesHeld;
    if (secondClick)
    {
        closer.stopTimer();
        return;
    }
    // One gesture at a time: a second finger, a press while another is held or while the wheel's
    // gesture is open, ends what was open before it begins its own.
    closeGesture();
    openGesture();
    setAsPartOfGesture (thresholdAt (e.position.x));
}

void ThresholdMeter::mouseDrag (const juce::MouseEvent& e)
{
    if (gestureOpen)
        setAsPartOfGesture (thresholdAt (e.position.x));
}

void ThresholdMeter::mouseUp (const juce::MouseEvent&)
{
    pressesHeld = juce::jmax (0, pressesHeld - 1);
    if (pressesHeld == 0 && gestureOpen)
        closer.startTimer (lingerMs());
}

void ThresholdMeter::mouseDoubleClick (const juce::MouseEvent&)
{
    if (!gestureOpen)
    {
        setThresholdAsCompleteGesture (startingDb);
        return;
    }
    setAsPartOfGesture (startingDb);
    if (pressesHeld == 0)
        closeGesture();
}

void ThresholdMeter::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A trackpad goes on sending movement after the fingers have left it; only what the user does
    // counts. The wheel stays here and does not scroll the host's window.
    if (wheel.isInertial)
        return;

    int steps = 0;
    if (wheel.isSmooth)
    {
        // A trackpad's small moves add up: a notch's worth of travel is one step of half a dB.
        wheelTravel += wheel.deltaY;
        steps = (int) (wheelTravel / notch);
        wheelTravel -= (float) steps * notch;
    }
    else
    {
        // Half a dB per notch, whatever the wheel's resolution.
        steps = wheel.deltaY > 0.0f ? 1 : (wheel.deltaY < 0.0f ? -1 : 0);
    }
    const float target = roundedAndLimited (threshold + stepDb * (float) steps);
    if (steps == 0 || target == threshold)
        return;

    // The turns of one movement of the wheel are one gesture for the host, ended once it rests
    // (a press opens its own).
    if (pressesHeld > 0)
    {
        setAsPartOfGesture (target);
        return;
    }
    openGesture();
    setAsPartOfGesture (target);
    closer.startTimer (lingerMs());
}

void ThresholdMeter::resized()
{
    // A new size is painted whole; from here on only what moves.
    shown = drawnNow();
}

ThresholdMeter::Drawn ThresholdMeter::drawnNow() const noexcept
{
    Drawn d;
    d.thumbX = xOf (threshold);
    d.reducing = threshold <= -0.05f;
    // Below the track's left end no fill is drawn at all.
    d.levelX = juce::jmax (trackInset, xOf (level));
    d.peakX = peak > -13.5f ? xOf (peak) : -1.0f;
    return d;
}

void ThresholdMeter::repaintWhatMoved()
{
    const auto now = drawnNow();
    if (now == shown)
        return;
    const bool thumbStill = now.thumbX == shown.thumbX && now.reducing == shown.reducing;
    shown = now;
    // While the thumb stands still only the level's fill and glow and the peak's line move: the
    // rows of the track and the line (with a row's margin, for scales that cut rows in parts).
    // Otherwise the whole meter, across its row.
    if (thumbStill)
        family::repaintAcross (*this, juce::Rectangle<float> (0.0f, peakTop, (float) getWidth(), peakHeight)
                                          .getSmallestIntegerContainer()
                                          .expanded (0, 1));
    else
        family::repaintAcross (*this);
}

void ThresholdMeter::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const float w = (float) getWidth() - 2.0f * trackInset;
    const juce::Rectangle<float> track (trackInset, trackTop, w, trackHeight);
    const float t = xOf (threshold), l = xOf (level);
    const bool reducing = threshold <= -0.05f;

    // What stands still: the card under the meter (its owner's painting of this place), the track
    // and the scale (below the track, where only the thumb's shadow reaches, drawn after it).
    using family::Backdrop;
    const auto key = Backdrop::keyOf ({p.key(), getX(), getY(), getWidth(), getHeight()});
    backdrop.draw (g, *this, key,
                   [&] (juce::Graphics& b)
                   {
                       family::paintOwnersPicture (b, *this);
                       b.setColour (p.track);
                       b.fillRoundedRectangle (track, 4.0f);
                       b.setColour (p.textDim);
                       b.setFont (familyFont (10.0f, false));
                       for (const int db : {-12, -9, -6, -3})
                           b.drawText (juce::String (db),
                                       juce::Rectangle<float> (xOf ((float) db) - 14.0f, 21.0f, 28.0f, 12.0f),
                                       juce::Justification::centred, true);
                   });

    {
        juce::Graphics::ScopedSaveState clipped (g);
        juce::Path clip;
        clip.addRoundedRectangle (track, 4.0f);
        g.reduceClipRegion (clip);

        if (l > trackInset)
        {
            g.setColour (p.textDim.withAlpha ((juce::uint8) 0x61));
            g.fillRect (juce::Rectangle<float> (trackInset, trackTop, juce::jmin (t, l) - trackInset, trackHeight));

            // The glow beyond the thumb: what is being turned down.
            if (reducing && l > t)
            {
                g.setGradientFill (
                    juce::ColourGradient (p.accent.withAlpha ((juce::uint8) 0x8c), t, 0.0f, p.accent, l, 0.0f, false));
                g.fillRect (juce::Rectangle<float> (t, trackTop, l - t, trackHeight));
                g.setColour (p.accent.withAlpha ((juce::uint8) 0x59));
                g.fillRect (juce::Rectangle<float> (t, trackTop, l - t, 3.2f));
            }
        }
    }

    if (peak > -13.5f)
    {
        g.setColour (p.text.withAlpha ((juce::uint8) 0x73));
        g.fillRect (juce::Rectangle<float> (xOf (peak) - 0.75f, peakTop, 1.5f, peakHeight));
    }

    juce::Path thumb;
    thumb.addEllipse (t - 7.6f, 12.0f - 7.6f, 15.2f, 15.2f);
    thumbShadow.setColour (family::shadowColour (p, 0.15f, 0.5f));
    thumbShadow.drawForPath (g, thumb);
    g.setColour (p.thumb);
    g.fillPath (thumb);

    // The dot shows whether anything can be taken out: at 0 dB the threshold is off.
    g.setColour (reducing ? p.accent : p.textDim);
    g.fillEllipse (t - 4.0f, 8.0f, 8.0f, 8.0f);
}

std::unique_ptr<juce::AccessibilityHandler> ThresholdMeter::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces (std::make_unique<ThresholdValue> (*this)));
}
