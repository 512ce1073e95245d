/*
 * Draws and runs the strip of gain knobs, gain match and bypass. Attachments tie each control to
 * its parameter in the host's state, so user changes travel through them and not through code
 * here. What has no attachment, the theme and the match correction, is polled by a timer on the
 * message thread. The timer stores the readout's words in shownReadout and paint draws only that,
 * so the text on screen changes only when the timer finds different words.
 */
#include "IoStrip.h"
#include "kit/audio/IoStage.h"
#include "kit/pixels/RepaintAcross.h"

namespace family
{
namespace
{
constexpr const char* inputTip = "Input gain: turns the sound up or down before this plug-in hears it. Double-click to "
                                 "go back to where it starts.";
constexpr const char* outputTip =
    "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.";
constexpr const char* matchTip =
    "Gain match: keeps the output as loud as the sound that came in, so that when you change settings you hear what "
    "they do to the sound and not just a change in loudness. It makes up for In and for whatever the plug-in does. Out "
    "is yours to trim on top.";
constexpr const char* bypassTip =
    "Bypass: plays the sound as it came in, without this plug-in (it stays in time with "
    "the other tracks). Your music software's own bypass button for this plug-in does the "
    "same.";

// Sets a double-click value of 0 dB, which the constructor later replaces for the input knob.
void setUpKnob (juce::Slider& knob, const juce::String& title, const juce::String& tip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 16);
    knob.setTextValueSuffix (" dB");
    knob.setNumDecimalPlacesToDisplay (1);
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.setWantsKeyboardFocus (false);
    knob.setTooltip (tip);
    knob.setTitle (title);
}

void setUpSwitch (juce::Button& button, const juce::String& title, const juce::String& tip)
{
    // The toggle state is what a ButtonAttachment passes to the parameter, and what readoutText
    // reads for gain match.
    button.setClickingTogglesState (true);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setTooltip (tip);
    button.setTitle (title);
}
} // namespace

StripLook::~StripLook() = default;

int StripLook::getSliderThumbRadius (juce::Slider&) { return 8; }

void StripLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                  juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto& tones = getPalette();
    const float cy = (float) y + (float) height * 0.5f;
    // The track is inset by the thumb's radius of 8, the value getSliderThumbRadius returns, so
    // the thumb stays inside the bounds at both ends. Change the two together.
    const float left = (float) x + 8.0f, right = (float) (x + width) - 8.0f;
    // With x = 0, width = 116 and a linear range of -24 to 24, left is 8, right is 108 and the
    // fill starts at 8 + 0.5 x 100 = 58.
    const float origin =
        isBipolar (slider) ? left + (float) slider.valueToProportionOfLength (0.0) * (right - left) : left;

    g.setColour (tones.track);
    g.fillRoundedRectangle (left - 4.0f, cy - 2.0f, right - left + 8.0f, 4.0f, 2.0f);

    g.setColour (tones.accent.withAlpha ((juce::uint8) (isDark() ? 0xCC : 0xB2)));
    // The fill may run either way from the origin: a thumb at 38 with the origin at 58 fills 20
    // pixels from 38.
    g.fillRoundedRectangle (juce::jmin (sliderPos, origin), cy - 2.0f, std::abs (sliderPos - origin), 4.0f, 2.0f);

    g.setColour (tones.textDim.withAlpha ((juce::uint8) 0x80));
    g.fillRect (origin - 0.5f, cy - 6.0f, 1.0f, 12.0f);

    juce::Path thumb;
    thumb.addEllipse (sliderPos - 8.0f, cy - 8.0f, 16.0f, 16.0f);
    // Drawn before the thumb, which then covers the middle of the shadow.
    thumbShadows.of (slider, shadowColour (tones, 0.18f, 0.6f)).drawForPath (g, thumb);
    g.setColour (tones.thumb);
    g.fillPath (thumb);

    g.setColour (tones.accent);
    g.fillEllipse (sliderPos - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}

void BypassToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // Bypass engaged changes what the user hears entirely: a solid red pill, not the ring of an
    // ordinary switch.
    const auto& palette = familyPalette (*this);
    drawSwitchPill (g, *this, palette, highlighted, palette.alert, PillWhenOn::filled);
}

IoStrip::IoStrip (IoHost& ioHost)
    : host (ioHost)
{
    auto& state = host.ioState();

    setUpSwitch (bypassButton, "Bypass", bypassTip);

    // The slider attachments come before setUpKnob because they set a double-click value of their
    // own, which would overwrite the one given there.
    inAttachment = std::make_unique<SliderAttachment> (state, "inGain", inSlider);
    outAttachment = std::make_unique<SliderAttachment> (state, host.ioOutputId(), outSlider);
    inDragCloser = std::make_unique<DragGestureCloser> (inSlider, state.getParameter ("inGain"));
    outDragCloser = std::make_unique<DragGestureCloser> (outSlider, state.getParameter (host.ioOutputId()));

    setLookAndFeel (&look);
    look.setDark (host.ioDark());

    setUpKnob (inSlider, "Input gain", inputTip);
    setUpKnob (outSlider, "Output gain", outputTip);
    addAndMakeVisible (inSlider);
    addAndMakeVisible (outSlider);
    // A parameter's default is stored as 0 to 1, so it is converted to the knob's own units first.
    if (auto* inGain = state.getParameter ("inGain"))
        inSlider.setDoubleClickReturnValue (true, inGain->convertFrom0to1 (inGain->getDefaultValue()));

    // Without gain match the button is neither shown nor attached, and resized leaves out its
    // place.
    if (host.ioHasMatch())
    {
        setUpSwitch (matchButton, "Gain match", matchTip);
        addAndMakeVisible (matchButton);
        matchAttachment = std::make_unique<ButtonAttachment> (state, "gainMatch", matchButton);
    }

    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, "bypass", bypassButton);

    sendLookAndFeelChange();
    for (auto* knob : {&inSlider, &outSlider})
        repaintAcrossOnChange (*knob);
    for (juce::Button* button : {(juce::Button*) &matchButton, (juce::Button*) &bypassButton})
        repaintAcrossOnChange (*button);
    // Filled in now so that the first paint need not wait for the timer.
    shownReadout = readoutText();
    // The strip fills its whole area: nothing behind it needs painting.
    setOpaque (true);
    startTimer (125);
}

IoStrip::~IoStrip()
{
    stopTimer();
    // The component only points to look, so it must let go before that member is destroyed.
    setLookAndFeel (nullptr);
    // Attachments listen to both control and parameter, so they are released while both still
    // exist.
    bypassAttachment.reset();
    matchAttachment.reset();
    outAttachment.reset();
    inAttachment.reset();
}

juce::String IoStrip::matchText (float db)
{
    // A true minus sign lines up with the plus. The sign is that of the value as shown: anything
    // that reads as zero (-0.04, minus zero) is +0.0.
    const juce::String digits (std::abs (db), 1);
    // The rounded digits decide: -0.06 reads as 0.1 and keeps its minus.
    const bool negative = db < 0.0f && digits != juce::String (0.0f, 1);
    const juce::String sign = negative ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) : "+";
    return sign + digits + " dB";
}

juce::String IoStrip::readoutText() const
{
    // An empty string makes paint draw no readout.
    if (!host.ioHasMatch() || !matchButton.getToggleState())
        return {};
    return matchText (host.ioStage().publishedMatchDb.load());
}

void IoStrip::paint (juce::Graphics& g)
{
    const auto& palette = look.getPalette();
    g.setColour (palette.backgroundLow);
    g.fillRect (getLocalBounds());
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x29));
    g.fillRect (0, 0, getWidth(), 1);

    if (shownReadout.isNotEmpty())
    {
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xCC));
        g.setFont (familyFont (12.0f, true));
        g.drawText (shownReadout, matchArea, juce::Justification::centredLeft, true);
    }
}

void IoStrip::resized()
{
    const int w = getWidth(), h = getHeight();
    inSlider.setBounds (4, 6, 56, h - 18);
    outSlider.setBounds (w - 60, 6, 56, h - 18);

    // The group is centred as one block: 80 for match, a gap of 8, 66 for the readout, a gap of 20
    // and 84 for bypass make 258. In a strip 600 wide x0 is 171 and bypass ends at 429. A change
    // to one width must be carried into the offsets and this total.
    const int x0 = (w - (host.ioHasMatch() ? 258 : 84)) / 2, y0 = (h - 28) / 2;
    if (host.ioHasMatch())
    {
        matchButton.setBounds (x0, y0, 80, 28);
        matchArea = {x0 + 88, y0, 66, 28};
        bypassButton.setBounds (x0 + 174, y0, 84, 28);
    }
    else
    {
        bypassButton.setBounds (x0, y0, 84, 28);
    }
}

void IoStrip::timerCallback()
{
    if (look.isDark() != host.ioDark())
    {
        // The palette changes first, so that whatever the children rebuild in
        // sendLookAndFeelChange uses the new colours.
        look.setDark (host.ioDark());
        repaint();
        sendLookAndFeelChange();
    }

    // The readout follows the correction eight times a second, repainted only when its words change.
    auto text = readoutText();
    // Words are compared, not decibels: a move from 1.51 to 1.54 stays "+1.5 dB" and costs no
    // repaint. Switching gain match off gives an empty text, which differs and so clears the
    // readout.
    if (text != shownReadout)
    {
        shownReadout = std::move (text);
        // Empty before the first layout; in a narrow strip it may reach past the edge, so it is
        // clipped.
        const auto area = matchArea.getIntersection (getLocalBounds());
        if (!area.isEmpty())
            repaintAcross (*this, area);
    }
}
} // namespace family
