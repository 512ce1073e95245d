#include "PluginEditor.h"
#include "BrandMark.h"
#include "kit/pixels/RepaintAcross.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr int timerMs = 33;

// A knob as every knob of the editor is set up: dragged either way, an editable text box below it,
// a value text of its own and a value a double-click returns to.
void setUpKnob (juce::Slider& knob, double startingValue, std::function<juce::String (double)> valueText,
                const juce::String& tip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
    knob.setDoubleClickReturnValue (true, startingValue);
    // The attachment installed the parameter's own text; ours replaces it for display only (typed
    // text is still read by the parameter's rule).
    knob.textFromValueFunction = std::move (valueText);
    knob.updateText();
    knob.setTooltip (tip);
}

// Draws mixed sizes of text on one baseline. JUCE 7's layout hangs a smaller run from the top of
// the line instead, which would lift the unit of the threshold readout above its number.
void drawOnOneBaseline (juce::Graphics& g, const juce::AttributedString& text, juce::Rectangle<float> area)
{
    juce::TextLayout layout;
    layout.createLayout (text, area.getWidth());
    for (auto& line : layout)
        for (auto* run : line.runs)
            for (auto& glyph : run->glyphs)
                glyph.anchor.y = 0.0f;
    layout.draw (g, area);
}

// A vertical gradient between two opaque colours, filled as the bands of one colour it consists of
// at eight bits per channel: between colours this close there are only a dozen or so, and filling
// a band costs a fraction of working out every pixel of a gradient. Each band's clip takes whole
// device pixels, so at any scale the bands meet without a seam.
//
// A translucent card lying on the gradient can be given as well: where its sides run straight, its
// colour over the band's is worked out once per band and filled opaque, rather than blended onto
// every pixel afterwards. The caller draws the rest of the card (its rounded ends) itself.
void fillVerticalGradient (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour top, juce::Colour bottom,
                           juce::Rectangle<int> cardMiddle = {}, juce::Colour card = {})
{
    const int height = area.getHeight();
    if (!top.isOpaque() || !bottom.isOpaque() || height <= 0)
    {
        g.setGradientFill (juce::ColourGradient::vertical (top, (float) area.getY(), bottom, (float) area.getBottom()));
        g.fillRect (area);
        if (!cardMiddle.isEmpty())
        {
            g.setColour (card);
            g.fillRect (cardMiddle);
        }
        return;
    }
    const int levels =
        juce::jmax (std::abs (top.getRed() - bottom.getRed()), std::abs (top.getGreen() - bottom.getGreen()),
                    std::abs (top.getBlue() - bottom.getBlue()));
    const int bands = juce::jlimit (1, height, levels + 1);
    for (int band = 0; band < bands; ++band)
    {
        const int y0 = height * band / bands, y1 = height * (band + 1) / bands;
        const juce::Rectangle<int> strip (area.getX(), area.getY() + y0, area.getWidth(), y1 - y0);
        const auto colour = top.interpolatedWith (bottom, ((float) band + 0.5f) / (float) bands);
        juce::Graphics::ScopedSaveState saved (g);
        if (!g.reduceClipRegion (strip))
            continue;
        {
            // Each pixel filled once: the card's middle is left out here (JUCE leaves out what lies
            // wholly within it; the rows its edges cut are filled twice, the card's colour last).
            juce::Graphics::ScopedSaveState aroundTheCard (g);
            g.excludeClipRegion (cardMiddle);
            g.fillAll (colour);
        }
        if (g.reduceClipRegion (strip.getIntersection (cardMiddle)))
            g.fillAll (colour.overlaidWith (card));
    }
}

// A knob's area: its column moved 14 right and 28 down, 28 smaller each way.
juce::Rectangle<int> knobIn (juce::Rectangle<int> column)
{
    return {column.getX() + 14, column.getY() + 28, juce::jmax (0, column.getWidth() - 28),
            juce::jmax (0, column.getHeight() - 28)};
}
} // namespace

SoolAudioProcessorEditor::SoolAudioProcessorEditor (SoolAudioProcessor& p)
    : processor (p)
    , thresholdMeter (p)
    , liveControl (p.parameters, "The look-ahead is switched off (it is what delays the sound), so the reduction can "
                                 "only follow the \"s\", not start before it.")
    , modeSwitch ({"Band", "Highs"})
    , spectrumView (p)
    , widthAttachment (p.parameters, ParamId::width, widthKnob)
    , rangeAttachment (p.parameters, ParamId::range, rangeKnob)
    , lookaheadAttachment (p.parameters, ParamId::lookahead, lookaheadKnob)
    , listenAttachment (p.parameters, ParamId::listen, listenButton)
    , autoAttachment (p.parameters, ParamId::autoBand, autoButton)
    , widthDragCloser (widthKnob, p.parameters.getParameter (ParamId::width))
    , rangeDragCloser (rangeKnob, p.parameters.getParameter (ParamId::range))
    , lookaheadDragCloser (lookaheadKnob, p.parameters.getParameter (ParamId::lookahead))
{
    spectrumView.setTooltip ("Auto: drag an edge to change the width. Drag the middle of the band to take over by "
                             "hand. Double-click to go back to Auto.");

    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (thresholdMeter);
    // Under the reduction readout the big threshold readout's line may reach.
    reductionLabel.ownersPictureKey = [this] { return thresholdReadout (shownThreshold).hashCode64(); };
    reductionLabel.show (reductionReadout(), false);
    addAndMakeVisible (reductionLabel);

    setUpKnob (
        lookaheadKnob, 8.0, [] (double v) { return v < 0.05 ? juce::String ("off") : juce::String (v, 1) + " ms"; },
        "How far ahead of the \"s\" the reduction starts. The sound is delayed by this much (the plug-in tells your "
        "music software, which lines everything up), so the \"s\" is turned down from its first moment and not after "
        "it has begun. 5 to 12 ms suits most voices. Live switches it off.");
    lookaheadKnob.setTitle ("Look-ahead");
    addAndMakeVisible (lookaheadKnob);
    addAndMakeVisible (liveControl);

    modeSwitch.setTooltip ("What is turned down while an ess sounds. Highs: everything above the band's lower edge, "
                           "as a smooth shelf (the voice below is not touched): the most effective on the harsh part. "
                           "Band: only the band itself, a gentler bell.");
    modeSwitch.setTitle ("Mode");
    modeSwitch.onPick = [this] (int index) { pickMode (index); };
    addAndMakeVisible (modeSwitch);

    setUpKnob (
        widthKnob, 0.8, [] (double v) { return juce::String (v, 2) + " oct"; },
        "How wide the automatic band is. Narrower catches only the sharpest part of the ess; the band stays on the "
        "part of the spectrum where this voice's esses are (the orange glow).");
    widthKnob.setTitle ("Width");
    addAndMakeVisible (widthKnob);

    setUpKnob (
        rangeKnob, 12.0, [] (double v) { return juce::String (v, 1) + " dB"; },
        "The most it will turn the ess down, in dB. Double-click for the starting value.");
    rangeKnob.setTitle ("Range");
    addAndMakeVisible (rangeKnob);

    autoButton.setTooltip ("Auto: the band follows the sibilance by itself. Grab the band to take over; double-click "
                           "the picture to go back to Auto.");
    addAndMakeVisible (autoButton);
    listenButton.setTooltip ("Listen to what is being taken out: only the harsh ess should be heard. If you hear much "
                             "else, lower the amount or narrow the band.");
    addAndMakeVisible (listenButton);
    addAndMakeVisible (spectrumView);

    themeButton.onClick = [this] { processor.theme.toggle(); };
    addAndMakeVisible (themeButton);
    addAndMakeVisible (helpButton);

    lookAndFeel.setDark (processor.theme.isDark());
    sendLookAndFeelChange();
    shownThreshold = processor.parameters.getRawParameterValue (ParamId::threshold)->load();
    // The first paint comes before the first tick: it shows the mode in force, not the first item.
    showMode();
    family::noKeysOnButtons (*this);
    for (auto* knob : {&widthKnob, &rangeKnob, &lookaheadKnob})
        family::repaintAcrossOnChange (*knob);
    for (juce::Button* button : {(juce::Button*) &listenButton, (juce::Button*) &autoButton,
                                 (juce::Button*) &themeButton, (juce::Button*) &helpButton})
        family::repaintAcrossOnChange (*button);
    setSize (designWidth, designHeight);
    // The background gradient covers every pixel: nothing behind the content needs painting.
    setOpaque (true);
    addMouseListener (&holdTracker, true);
    startTimer (timerMs);
}

SoolAudioProcessorEditor::~SoolAudioProcessorEditor()
{
    removeMouseListener (&holdTracker);
    setLookAndFeel (nullptr);
}

void SoolAudioProcessorEditor::pickMode (int index)
{
    auto* mode = processor.parameters.getParameter (ParamId::mode);
    if (mode == nullptr)
        return;
    // One gesture around the pick, so that a host records it (and can undo it) like any other edit.
    mode->beginChangeGesture();
    mode->setValueNotifyingHost (mode->convertTo0to1 ((float) index));
    mode->endChangeGesture();
}

void SoolAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    themeButton.setBounds (w - 52, 20, 28, 28);
    helpButton.setBounds (w - 86, 20, 28, 28);
    liveControl.setBounds (206, 17, 54, 28);

    spectrumPanel = {24, 58, w - 48, h - 324};
    spectrumView.setBounds (40, 98, juce::jmax (0, w - 80), juce::jmax (0, h - 374));
    autoButton.setBounds (spectrumPanel.getRight() - 80, spectrumPanel.getY() + 10, 64, 24);

    thresholdPanel = {34, spectrumPanel.getBottom() + 6, w - 68, 126};
    meterArea = {58, spectrumPanel.getBottom() + 68, w - 116, 26};
    thresholdMeter.setBounds (58, spectrumPanel.getBottom() + 68, w - 116, 40);
    reductionLabel.setBounds (reductionReadoutArea());

    knobPanel = {34, thresholdPanel.getBottom(), w - 68, 100};
    widthColumn = {34, knobPanel.getY(), 148, 100};
    rangeColumn = {182, knobPanel.getY(), 148, 100};
    lookaheadColumn = {knobPanel.getX() + 296, knobPanel.getY(), 148, knobPanel.getHeight()};
    widthKnob.setBounds (48, knobPanel.getY() + 28, 120, 72);
    rangeKnob.setBounds (knobIn (rangeColumn));
    lookaheadKnob.setBounds (knobIn (lookaheadColumn));

    const int switchWidth = juce::jmax (0, knobPanel.getWidth() - 476);
    modeSwitch.setBounds (knobPanel.getX() + 460, knobPanel.getY() + 14, switchWidth,
                          juce::jmin (30, juce::jmax (0, knobPanel.getHeight() - 14)));
    listenButton.setBounds (knobPanel.getX() + 460, knobPanel.getY() + 56, switchWidth,
                            juce::jmin (28, juce::jmax (0, knobPanel.getHeight() - 56)));
}

juce::Rectangle<int> SoolAudioProcessorEditor::thresholdReadoutArea() const
{
    return {thresholdPanel.getX(), thresholdPanel.getY() + 8, thresholdPanel.getWidth(), 50};
}

juce::Rectangle<int> SoolAudioProcessorEditor::reductionReadoutArea() const
{
    return {thresholdPanel.getRight() - 224, thresholdPanel.getY() + 12, 200, 16};
}

void SoolAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Most repaints are of a small part (the picture, the meter, a readout): what lies wholly
    // outside the part being painted is not even laid out.
    auto needed = [&g] (juce::Rectangle<int> area) { return g.clipRegionIntersects (area); };
    const auto& p = lookAndFeel.getPalette();
    const bool dark = lookAndFeel.isDark();
    const int w = getWidth();

    // The outer card is painted with the background: its straight middle within the gradient's
    // bands, its rounded ends (the rim left around that middle) on top.
    const auto outerCard = spectrumPanel.withBottom (knobPanel.getBottom() + 10);
    const auto cardColour = p.panel.withAlpha ((juce::uint8) 0x8c);
    constexpr float outerCorner = 10.0f;
    const auto cardMiddle = outerCard.reduced (0, (int) outerCorner);
    fillVerticalGradient (g, getLocalBounds(), p.background, p.backgroundLow, cardMiddle, cardColour);

    if (const BrandMark mark; needed (mark.area()))
        mark.paint (g, p.accent, dark);

    if (const juce::Rectangle<int> box (58, 18, 200, 28); needed (box))
    {
        g.setColour (p.text);
        g.setFont (familyFont (21.0f, true).withExtraKerningFactor (0.1f));
        g.drawText ("za de-esser", box, juce::Justification::centredLeft, true);
    }

    // Text is laid out before it is clipped: what lies wholly outside the part (with room for
    // the glyphs' overhang) is skipped.
    auto textNeeded = [&needed] (juce::Rectangle<int> box) { return needed (box.expanded (4)); };
    if (const juce::Rectangle<int> box (w - 298, 22, 200, 20); textNeeded (box))
    {
        g.setColour (p.textDim);
        g.setFont (familyFont (11.0f, true));
        g.drawText ("zembrot audio", box, juce::Justification::centredRight, true);
    }

    // The card's rim and outline lie along its border; a part painted inside it needs neither.
    if (!outerCard.reduced (2).contains (g.getClipBounds()))
    {
        // The middle was filled within clips that cover whole pixels of the screen, reaching out
        // to the row the middle's edge cuts; the rim begins exactly there. (An edge between pixels
        // would give that row the middle's colour and a part of the rim's: a lighter or darker
        // hairline at scales such as 0.7 or 1.25.) The content's rows start on a whole pixel.
        const float k = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto middleRows = juce::Rectangle<float>::leftTopRightBottom (
            (float) cardMiddle.getX(), std::floor ((float) cardMiddle.getY() * k) / k, (float) cardMiddle.getRight(),
            std::ceil ((float) cardMiddle.getBottom() * k) / k);
        juce::Path rim;
        rim.addRoundedRectangle (outerCard.toFloat(), outerCorner);
        rim.addRectangle (middleRows);
        rim.setUsingNonZeroWinding (false);
        g.setColour (cardColour);
        g.fillPath (rim);
        g.setColour (p.textDim.withAlpha ((juce::uint8) (dark ? 0x38 : 0x33)));
        g.drawRoundedRectangle (outerCard.toFloat().reduced (0.5f), outerCorner, 1.0f);
    }

    if (const juce::Rectangle<int> box (spectrumPanel.getX() + 16, spectrumPanel.getY() + 14, 150, 14); textNeeded (box))
        family::drawCaption (g, lookAndFeel, "where the esses are", box);

    const auto controlCard = thresholdPanel.getUnion (knobPanel).withBottom (knobPanel.getBottom() + 6);
    if (needed (controlCard.expanded (12)))
    {
        juce::Path card;
        card.addRoundedRectangle (controlCard.toFloat(), 12.0f);
        cardShadow.setColour (family::shadowColour (p, 0.05f, 0.6f));
        cardShadow.drawForPath (g, card);
        g.setColour (p.panel.withAlpha ((juce::uint8) 0x99));
        g.fillPath (card);
        g.setColour (p.textDim.withAlpha ((juce::uint8) 0x4c));
        g.strokePath (card, juce::PathStrokeType (1.0f));
    }

    if (needed (thresholdReadoutArea()))
    {
        const float t = shownThreshold;
        juce::AttributedString readout;
        readout.setJustification (juce::Justification::centred);
        readout.setWordWrap (juce::AttributedString::byWord);
        if (t > -0.05f)
        {
            readout.append ("off", familyFont (38.0f, true), p.textDim);
        }
        else
        {
            readout.append (thresholdReadout (t), familyFont (38.0f, true), p.text);
            readout.append (" dB", familyFont (14.0f, true), p.textDim);
        }
        drawOnOneBaseline (g, readout, thresholdReadoutArea().toFloat());
    }

    if (const juce::Rectangle<int> box (thresholdPanel.getX() + 24, thresholdPanel.getY() + 12, 120, 14); textNeeded (box))
        family::drawCaption (g, lookAndFeel, "Threshold", box);

    g.setColour (p.textDim);
    g.setFont (familyFont (11.5f, false));
    if (const juce::Rectangle<int> box (meterArea.getX() + 4, meterArea.getBottom() + 4, 110, 16); textNeeded (box))
        g.drawText ("more taken out", box, juce::Justification::centredLeft, true);
    if (const juce::Rectangle<int> box (meterArea.getRight() - 64, meterArea.getBottom() + 4, 60, 16); textNeeded (box))
        g.drawText ("less", box, juce::Justification::centredRight, true);

    if (knobPanel.getWidth() - 40 > 0)
    {
        g.setColour (p.textDim.withAlpha ((juce::uint8) 0x2e));
        g.fillRect (knobPanel.getX() + 20, knobPanel.getY(), knobPanel.getWidth() - 40, 1);
    }

    for (const auto& [column, caption] :
         {std::pair{widthColumn, "Width"}, std::pair{rangeColumn, "Range"}, std::pair{lookaheadColumn, "Look-ahead"}})
        if (const juce::Rectangle<int> box (column.getX(), knobPanel.getY() + 12, column.getWidth(), 14); textNeeded (box))
            family::drawCaption (g, lookAndFeel, caption, box);
}

juce::String SoolAudioProcessorEditor::thresholdReadout (float t)
{
    // Rounded to a tenth away from zero first: -0.05 reads -0.1, never "-0.0".
    return t > -0.05f ? juce::String ("off") : juce::String (std::round (t * 10.0f) / 10.0f, 1);
}

juce::String SoolAudioProcessorEditor::reductionReadout() const
{
    return shownReduction > 0.05f ? "taking out " + juce::String (shownReduction, 1) + " dB"
                                  : juce::String ("nothing taken out");
}

void SoolAudioProcessorEditor::repaintChangedReadouts()
{
    const float threshold = processor.parameters.getRawParameterValue (ParamId::threshold)->load();
    if (thresholdReadout (threshold) != thresholdReadout (shownThreshold))
        family::repaintAcross (*this, thresholdReadoutArea());
    shownThreshold = threshold;
    reductionLabel.show (reductionReadout(), shownReduction > 0.15f);
}

bool SoolAudioProcessorEditor::isActive (const juce::Component& c) const
{
    if (auto* held = holdTracker.held.getComponent())
        return held == &c || c.isParentOf (held);
    return c.isMouseOverOrDragging (true);
}

void SoolAudioProcessorEditor::updateGuide()
{
    auto& view = spectrumView;
    view.guideKind = 0;
    view.guideLevel = 1.0f;
    view.guideText = {};
    if (!isActive (*this))
        return;

    auto show = [&view] (int kind, float level, const juce::String& name, const juce::String& value,
                         const juce::String& description)
    {
        view.guideKind = kind;
        view.guideLevel = level;
        view.guideText = family::guideText (name, value, description);
    };
    auto knobText = [] (juce::Slider& knob) { return knob.getTextFromValue (knob.getValue()); };
    auto onOff = [] (bool on) { return juce::String (on ? "on" : "off"); };
    const bool autoBand = processor.parameters.getRawParameterValue (ParamId::autoBand)->load() > 0.5f;

    if (isActive (thresholdMeter))
    {
        const float t = thresholdMeter.threshold;
        show (2, juce::jlimit (0.0f, 1.0f, -t / 14.0f), "Threshold",
              t > -0.05f ? juce::String ("off") : juce::String (t, 1) + " dB",
              "how loud an ess may get before it is turned down");
    }
    else if (isActive (lookaheadKnob))
        show (1, 1.0f, "Look-ahead", knobText (lookaheadKnob), "the reduction starts before the ess");
    else if (isActive (widthKnob))
        show (1, 1.0f, "Width", knobText (widthKnob) + (autoBand ? "" : "  (Auto is off)"), {});
    else if (isActive (rangeKnob))
        show (2, 1.0f, "Range", knobText (rangeKnob), "the most it will take out");
    else if (isActive (autoButton))
        show (1, 1.0f, "Auto", onOff (autoBand), "the band follows the ess");
    else if (isActive (modeSwitch))
    {
        auto* mode = processor.parameters.getParameter (ParamId::mode);
        show (1, 1.0f, "Mode", mode != nullptr ? mode->getCurrentValueAsText() : juce::String(), "what is turned down");
    }
    else if (isActive (listenButton))
        show (1, 1.0f, "Listen", onOff (listenButton.getToggleState()), "hear only what is taken out");
}

void SoolAudioProcessorEditor::showMode()
{
    const float mode = processor.parameters.getRawParameterValue (ParamId::mode)->load();
    const int selected = juce::jmin (mode > 0.5f ? 1 : 0, modeSwitch.items.size() - 1);
    if (selected == modeSwitch.selected)
        return;
    modeSwitch.selected = selected;
    family::repaintAcross (modeSwitch);
}

void SoolAudioProcessorEditor::timerCallback()
{
    const bool dark = processor.theme.isDark();
    if (dark != lookAndFeel.isDark())
    {
        lookAndFeel.setDark (dark);
        sendLookAndFeelChange();
    }

    showMode();

    // Pop-up help is switched for the whole family: another plug-in's button may have done it.
    helpButton.showHelpState();

    const bool autoBand = processor.parameters.getRawParameterValue (ParamId::autoBand)->load() > 0.5f;
    if (widthKnob.isEnabled() != autoBand)
    {
        widthKnob.setEnabled (autoBand);
        widthKnob.setAlpha (autoBand ? 1.0f : 0.4f);
        // JUCE repaints the knob alone; the row across it is what a whole repaint shows.
        family::repaintAcross (widthKnob);
    }

    updateGuide();

    // The loudest of the blocks since the last tick, whatever the host's block size; while no
    // blocks come (bypassed, stopped) the last value stands, as the processor's own values do.
    // A value that is not finite (an overflow in a block of absurd input) is skipped, so that the
    // smoothed values never turn NaN and freeze until the window is opened again.
    auto& dsp = processor.dsp;
    if (const auto detector = dsp.detectorSinceRead.take(); detector && std::isfinite (*detector))
        latestDetector = *detector;
    if (const auto reduction = dsp.reductionSinceRead.take(); reduction && std::isfinite (*reduction))
        latestReduction = *reduction;

    // The meter rises fast and falls slowly, so an ess stays readable; the peak mark sinks steadily.
    auto& level = thresholdMeter.level;
    level += (latestDetector - level) * (latestDetector > level ? 0.35f : 0.07f);
    thresholdMeter.peak = juce::jmax (thresholdMeter.peak - 0.04f, level);
    thresholdMeter.repaintWhatMoved();

    // The readout jumps up to a new reduction and falls by a tenth per tick.
    shownReduction = shownReduction < latestReduction ? latestReduction : shownReduction * 0.9f;
    repaintChangedReadouts();

    float loudest = -200.0f;
    for (size_t i = 0; i < (size_t) SpectrumView::numBands; ++i)
    {
        auto follow = [] (float& shown, float now)
        {
            if (std::isfinite (now))
                shown += (now - shown) * (now > shown ? 0.65f : 0.18f);
        };
        follow (spectrumView.smoothedIn[i], dsp.spectrumIn[i].load (std::memory_order_relaxed));
        follow (spectrumView.smoothedOut[i], dsp.spectrumOut[i].load (std::memory_order_relaxed));
        loudest = juce::jmax (loudest, spectrumView.smoothedIn[i]);
    }
    auto& top = spectrumView.topDb;
    top = top < loudest ? loudest : juce::jmax (-90.0f, top - 0.25f);
    spectrumView.hasSignal = loudest > -85.0f;
    spectrumView.reductionDb = latestReduction;
    spectrumView.refresh();
}
