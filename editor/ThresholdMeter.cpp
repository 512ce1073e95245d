#include "ThresholdMeter.h"
#include "kit/FamilyLookAndFeel.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr float trackInset = 14.0f; // the thumb's room at either end of the track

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
                repaint();
            },
            nullptr);
        attachment->sendInitialUpdate();
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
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
    if (gestureOpen && attachment != nullptr)
        attachment->endGesture();
}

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

void ThresholdMeter::mouseDown (const juce::MouseEvent& e)
{
    if (attachment == nullptr)
        return;
    attachment->beginGesture();
    gestureOpen = true;
    attachment->setValueAsPartOfGesture (thresholdAt (e.position.x));
}

void ThresholdMeter::mouseDrag (const juce::MouseEvent& e)
{
    if (attachment != nullptr)
        attachment->setValueAsPartOfGesture (thresholdAt (e.position.x));
}

void ThresholdMeter::mouseUp (const juce::MouseEvent&)
{
    if (gestureOpen && attachment != nullptr)
        attachment->endGesture();
    gestureOpen = false;
}

void ThresholdMeter::mouseDoubleClick (const juce::MouseEvent&) { setThresholdAsCompleteGesture (startingDb); }

void ThresholdMeter::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Half a dB per notch, whatever the wheel's resolution; the wheel stays here and does not
    // scroll the host's window.
    const float step = wheel.deltaY > 0.0f ? 0.5f : (wheel.deltaY < 0.0f ? -0.5f : 0.0f);
    setThresholdAsCompleteGesture (threshold + step);
}

void ThresholdMeter::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const float w = (float) getWidth() - 2.0f * trackInset;
    const juce::Rectangle<float> track (trackInset, 8.0f, w, 8.0f);
    const float t = xOf (threshold), l = xOf (level);
    const bool reducing = threshold <= -0.05f;

    g.setColour (p.track);
    g.fillRoundedRectangle (track, 4.0f);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        juce::Path clip;
        clip.addRoundedRectangle (track, 4.0f);
        g.reduceClipRegion (clip);

        if (l > trackInset)
        {
            g.setColour (p.textDim.withAlpha ((juce::uint8) 0x61));
            g.fillRect (juce::Rectangle<float> (trackInset, 8.0f, juce::jmin (t, l) - trackInset, 8.0f));

            // The glow beyond the thumb: what is being turned down.
            if (reducing && l > t)
            {
                g.setGradientFill (
                    juce::ColourGradient (p.accent.withAlpha ((juce::uint8) 0x8c), t, 0.0f, p.accent, l, 0.0f, false));
                g.fillRect (juce::Rectangle<float> (t, 8.0f, l - t, 8.0f));
                g.setColour (p.accent.withAlpha ((juce::uint8) 0x59));
                g.fillRect (juce::Rectangle<float> (t, 8.0f, l - t, 3.2f));
            }
        }
    }

    if (peak > -13.5f)
    {
        g.setColour (p.text.withAlpha ((juce::uint8) 0x73));
        g.fillRect (juce::Rectangle<float> (xOf (peak) - 0.75f, 5.0f, 1.5f, 14.0f));
    }

    g.setColour (p.textDim);
    g.setFont (familyFont (10.0f, false));
    for (const int db : {-12, -9, -6, -3})
        g.drawText (juce::String (db), juce::Rectangle<float> (xOf ((float) db) - 14.0f, 21.0f, 28.0f, 12.0f),
                    juce::Justification::centred, true);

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
