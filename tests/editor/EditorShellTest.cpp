// The editor shell: its layout, help texts, knob texts and starting values, what the 33 ms tick does
// with the parameters, the theme and the published values, and the two readouts.
#include "EditorTestSupport.h"
#include "TestHome.h"
#include "UiTestSupport.h"
#include "kit/prefs/SharedPreferences.h"

using namespace za::test;

namespace
{
struct EditorOnItsOwn
{
    ScopedHome home;
    SoolAudioProcessor p;
    SoolAudioProcessorEditor editor{p};
    HostLog host{p};
};

// The editor's own paint (without its children) into a picture of the design size.
juce::Image paintShell (SoolAudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

// The darkest pixel of a box, as perceived brightness 0 ... 1.
float darkestIn (const juce::Image& image, juce::Rectangle<int> box)
{
    float darkest = 1.0f;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            darkest = juce::jmin (darkest, image.getPixelAt (x, y).getPerceivedBrightness());
    return darkest;
}

// How orange the most orange pixel of a box is: red minus blue, 0 ... 255.
int mostOrangeIn (const juce::Image& image, juce::Rectangle<int> box)
{
    int most = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            most = juce::jmax (most, (int) c.getRed() - (int) c.getBlue());
        }
    return most;
}

bool looksDark (const juce::Component& c)
{
    auto* look = dynamic_cast<FamilyLookAndFeel*> (&c.getLookAndFeel());
    return look != nullptr && look->isDark();
}
} // namespace

TEST (EditorShell, LayoutAtDesignSize)
{
    EditorOnItsOwn e;
    auto& ed = e.editor;
    EXPECT_EQ (ed.getWidth(), 700);
    EXPECT_EQ (ed.getHeight(), 520);
    const struct
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    } rows[] = {{ed.themeButton, {648, 20, 28, 28}},     {ed.helpButton, {614, 20, 28, 28}},
                {ed.liveControl, {206, 17, 54, 28}},     {ed.spectrumView, {40, 98, 620, 146}},
                {ed.autoButton, {596, 68, 64, 24}},      {ed.thresholdMeter, {58, 322, 584, 40}},
                {ed.widthKnob, {48, 414, 120, 72}},      {ed.rangeKnob, {196, 414, 120, 72}},
                {ed.lookaheadKnob, {344, 414, 120, 72}}, {ed.modeSwitch, {494, 400, 156, 30}},
                {ed.listenButton, {494, 442, 156, 28}},  {ed.reductionLabel, {442, 272, 200, 16}}};
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.control.getBounds(), row.bounds) << row.control.getTitle() << " " << row.control.getName();
        EXPECT_TRUE (row.control.isVisible());
    }

    // Stacking order: the order in which they were shown; the hidden tooltip window stays on top.
    const juce::Component* expectedOrder[] = {&ed.thresholdMeter, &ed.reductionLabel, &ed.lookaheadKnob,
                                              &ed.liveControl,    &ed.modeSwitch,     &ed.widthKnob,
                                              &ed.rangeKnob,      &ed.autoButton,     &ed.listenButton,
                                              &ed.spectrumView,   &ed.themeButton,    &ed.helpButton};
    ASSERT_EQ (ed.getNumChildComponents(), 13);
    EXPECT_NE (dynamic_cast<family::HelpTooltipWindow*> (ed.getChildComponent (12)), nullptr);
    EXPECT_FALSE (ed.getChildComponent (12)->isVisible());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (ed.getChildComponent (i), expectedOrder[i]) << i;

    // No button takes the keyboard from the host.
    for (juce::Button* b : {(juce::Button*) &ed.listenButton, (juce::Button*) &ed.autoButton,
                            (juce::Button*) &ed.themeButton, (juce::Button*) &ed.helpButton})
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();
}

TEST (EditorShell, HelpTexts)
{
    EditorOnItsOwn e;
    auto& ed = e.editor;
    EXPECT_EQ (ed.lookaheadKnob.getTooltip(),
               "How far ahead of the \"s\" the reduction starts. The sound is delayed by this much (the plug-in tells "
               "your music software, which lines everything up), so the \"s\" is turned down from its first moment "
               "and not after it has begun. 5 to 12 ms suits most voices. Live switches it off.");
    EXPECT_EQ (ed.modeSwitch.getTooltip(),
               "What is turned down while an ess sounds. Highs: everything above the band's lower edge, as a smooth "
               "shelf (the voice below is not touched): the most effective on the harsh part. Band: only the band "
               "itself, a gentler bell.");
    EXPECT_EQ (ed.widthKnob.getTooltip(),
               "How wide the automatic band is. Narrower catches only the sharpest part of the ess; the band stays on "
               "the part of the spectrum where this voice's esses are (the orange glow).");
    EXPECT_EQ (ed.rangeKnob.getTooltip(),
               "The most it will turn the ess down, in dB. Double-click for the starting value.");
    EXPECT_EQ (ed.autoButton.getTooltip(),
               "Auto: the band follows the sibilance by itself. Grab the band to take over; double-click the picture "
               "to go back to Auto.");
    EXPECT_EQ (ed.listenButton.getTooltip(),
               "Listen to what is being taken out: only the harsh ess should be heard. If you hear much else, lower "
               "the amount or narrow the band.");
    EXPECT_EQ (ed.spectrumView.getTooltip(),
               "Auto: drag an edge to change the width. Drag the middle of the band to take over by hand. "
               "Double-click to go back to Auto.");
    EXPECT_EQ (ed.liveControl.getTooltip(),
               "Live: no delay at all, for playing through the plug-in. The look-ahead is switched off (it is what "
               "delays the sound), so the reduction can only follow the \"s\", not start before it.");
    EXPECT_TRUE (ed.thresholdMeter.getTooltip().startsWith ("The Threshold: drag the thumb."));
    EXPECT_EQ (ed.listenButton.getButtonText(), "Listen");
    EXPECT_EQ (ed.autoButton.getButtonText(), "Auto");
}

TEST (EditorShell, KnobTextsAndStartingValues)
{
    EditorOnItsOwn e;
    auto& ed = e.editor;
    const struct
    {
        juce::Slider& knob;
        double value;
        const char* text;
    } rows[] = {
        {ed.lookaheadKnob, 0.0, "off"},    {ed.lookaheadKnob, 0.04, "off"},     {ed.lookaheadKnob, 0.1, "0.1 ms"},
        {ed.lookaheadKnob, 8.0, "8.0 ms"}, {ed.lookaheadKnob, 15.0, "15.0 ms"}, {ed.widthKnob, 0.8, "0.80 oct"},
        {ed.widthKnob, 2.0, "2.00 oct"},   {ed.rangeKnob, 12.0, "12.0 dB"},     {ed.rangeKnob, 0.0, "0.0 dB"}};
    for (const auto& row : rows)
        EXPECT_EQ (row.knob.getTextFromValue (row.value), row.text);

    for (const auto& [knob, start] :
         {std::pair<juce::Slider*, double>{&ed.lookaheadKnob, 8.0},
          std::pair<juce::Slider*, double>{&ed.widthKnob, 0.8}, std::pair<juce::Slider*, double>{&ed.rangeKnob, 12.0}})
    {
        EXPECT_DOUBLE_EQ (knob->getDoubleClickReturnValue(), start);
        EXPECT_TRUE (knob->isDoubleClickReturnEnabled());
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob->getTextBoxWidth(), 90);
        EXPECT_EQ (knob->getTextBoxHeight(), 18);
        EXPECT_TRUE (knob->isTextBoxEditable());
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    }

    // What is typed is read by the parameter's own rule: the number at the front, "off" as 0.
    EXPECT_DOUBLE_EQ (ed.lookaheadKnob.getValueFromText ("5.5 ms"), 5.5);
    EXPECT_DOUBLE_EQ (ed.lookaheadKnob.getValueFromText ("off"), 0.0);

    // A knob moved by the host shows the new value in its text box at once.
    automate (e.p, ParamId::range, 6.5f);
    EXPECT_EQ (ed.rangeKnob.getTextFromValue (ed.rangeKnob.getValue()), "6.5 dB");
}

TEST (EditorShell, TickFollowsAutoAndMode)
{
    EditorOnItsOwn e;
    auto& ed = e.editor;
    ed.timerCallback();
    EXPECT_TRUE (ed.widthKnob.isEnabled());
    EXPECT_FLOAT_EQ (ed.widthKnob.getAlpha(), 1.0f);
    EXPECT_EQ (ed.modeSwitch.selected, 1) << "Highs by default";

    automate (e.p, ParamId::autoBand, 0.0f);
    automate (e.p, ParamId::mode, 0.0f);
    ed.timerCallback();
    EXPECT_FALSE (ed.widthKnob.isEnabled());
    EXPECT_NEAR (ed.widthKnob.getAlpha(), 0.4f, 0.01f);
    EXPECT_EQ (ed.modeSwitch.selected, 0);

    automate (e.p, ParamId::autoBand, 1.0f);
    automate (e.p, ParamId::mode, 1.0f);
    ed.timerCallback();
    EXPECT_TRUE (ed.widthKnob.isEnabled());
    EXPECT_EQ (ed.modeSwitch.selected, 1);
}

TEST (EditorShell, PickingAModeSetsTheParameterAsOneGesture)
{
    EditorOnItsOwn e;
    auto& ed = e.editor;
    automate (e.p, ParamId::mode, 0.0f);
    ed.timerCallback();
    e.host.clear();

    // Pressed on "Band", released on "Highs".
    ed.modeSwitch.mouseDown (mouseAt (ed.modeSwitch, {30.0f, 15.0f}));
    ed.modeSwitch.mouseUp (mouseAt (ed.modeSwitch, {120.0f, 15.0f}));
    EXPECT_EQ (ed.modeSwitch.selected, 1) << "shown at once";
    EXPECT_FLOAT_EQ (param (e.p, ParamId::mode).getValue(), 1.0f);
    EXPECT_EQ (param (e.p, ParamId::mode).getCurrentValueAsText(), "Highs");
    EXPECT_EQ (e.host.gestures(), (std::map<std::string, int>{{ParamId::mode, 1}}));

    // Host automation back to "Band" shows within one tick.
    automate (e.p, ParamId::mode, 0.0f);
    ed.timerCallback();
    EXPECT_EQ (ed.modeSwitch.selected, 0);
}

TEST (EditorShell, ThemeButtonSwitchesThisInstanceWithinOneTick)
{
    EditorOnItsOwn e;
    SoolAudioProcessor other;
    SoolAudioProcessorEditor otherEditor (other);
    ASSERT_FALSE (looksDark (e.editor));

    e.editor.themeButton.onClick();
    EXPECT_TRUE (e.p.theme.isDark());
    EXPECT_FALSE (looksDark (e.editor)) << "the click itself does not re-theme";
    EXPECT_TRUE (
        family::openSettings (ThemeState::options ("Arlo Venmire", "Plugins"))->getBoolValue ("darkMode", false));

    e.editor.timerCallback();
    otherEditor.timerCallback();
    EXPECT_TRUE (looksDark (e.editor));
    EXPECT_TRUE (looksDark (e.editor.spectrumView)) << "children follow";
    EXPECT_FALSE (looksDark (otherEditor)) << "another open instance keeps its theme";

    // A restored state with another theme also shows within a tick.
    e.p.parameters.state.setProperty ("darkMode", false, nullptr);
    e.editor.timerCallback();
    EXPECT_FALSE (looksDark (e.editor));
}

TEST (EditorShell, ThresholdMeterAndSpectrumFollowThePublishedValues)
{
    EditorOnItsOwn e;
    auto& ed = e.editor;
    auto& meter = ed.thresholdMeter;

    // Rising: 35 % of the way per tick; falling: 7 %. The peak mark sinks 0.04 dB per tick.
    e.p.dsp.detectorSinceRead.offer (-10.0f);
    ed.timerCallback();
    EXPECT_FLOAT_EQ (meter.level, -60.0f + 50.0f * 0.35f);
    EXPECT_FLOAT_EQ (meter.peak, -42.5f);
    e.p.dsp.detectorSinceRead.offer (-50.0f);
    ed.timerCallback();
    EXPECT_FLOAT_EQ (meter.level, -42.5f - 7.5f * 0.07f);
    EXPECT_FLOAT_EQ (meter.peak, -42.54f);
    // No block since the last tick (bypassed, stopped): the last level stands.
    ed.timerCallback();
    EXPECT_FLOAT_EQ (meter.level, -43.025f - 6.975f * 0.07f);

    // Spectra: 65 % of the way up per tick, 18 % down; the top of the picture follows the loudest
    // input band up at once and sinks 0.25 dB per tick, never below -90.
    auto& view = ed.spectrumView;
    EXPECT_FALSE (view.hasSignal);
    for (auto& band : e.p.dsp.spectrumIn)
        band = -40.0f;
    e.p.dsp.spectrumOut[10] = -30.0f;
    const float topBefore = view.topDb;
    ed.timerCallback();
    EXPECT_FLOAT_EQ (view.smoothedIn[3], -100.0f + 60.0f * 0.65f);
    EXPECT_FLOAT_EQ (view.smoothedOut[10], -100.0f + 70.0f * 0.65f);
    EXPECT_FLOAT_EQ (view.topDb, topBefore - 0.25f) << "-61 is below the top";
    EXPECT_TRUE (view.hasSignal);
    ed.timerCallback();
    EXPECT_FLOAT_EQ (view.smoothedIn[3], -61.0f + 21.0f * 0.65f);
    EXPECT_FLOAT_EQ (view.topDb, view.smoothedIn[3]);

    for (auto& band : e.p.dsp.spectrumIn)
        band = -100.0f;
    const float before = view.smoothedIn[0];
    ed.timerCallback();
    EXPECT_FLOAT_EQ (view.smoothedIn[0], before + (-100.0f - before) * 0.18f);

    // Long silence: the top sinks to -90 and stays; the picture says so.
    for (int i = 0; i < 400; ++i)
        ed.timerCallback();
    EXPECT_FLOAT_EQ (view.topDb, -90.0f);
    EXPECT_FALSE (view.hasSignal);
}

TEST (EditorShell, ItsTimerKeepsTheWindowGoing)
{
    // Nobody calls the tick here: the editor's own 33 ms timer must, with the message loop running.
    EditorOnItsOwn e;
    EXPECT_EQ (e.editor.getTimerInterval(), 33);
    e.p.dsp.detectorSinceRead.offer (-10.0f);
    e.p.dsp.reductionSinceRead.offer (5.0f);
    pumpMessages (250);
    EXPECT_GT (e.editor.thresholdMeter.level, -50.0f);
    EXPECT_EQ (e.editor.reductionReadout().substring (0, 10), "taking out");
}

TEST (EditorShell, TheMeterAndTheReadoutDoNotDependOnTheHostsBlockSize)
{
    // The same voice in blocks of 2048 and of 32 samples, the editor ticked after every 2048: each
    // tick shows the loudest of the blocks since the last one, so both show the same. (Shown the
    // last block only, the small blocks would show about 1 ms of every tick's worth of sound.)
    const auto voice = voiceWithEsses (4.0);
    EditorOnItsOwn big, small;
    prepare (big.p, 2048);
    prepare (small.p, 32);
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    float largestShown = 0.0f;
    for (size_t start = 0; start + 2048 <= voice.size(); start += 2048)
    {
        for (auto* e : {&big, &small})
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, voice.data() + start, 2048);
            const int blockSize = e == &big ? 2048 : 32;
            for (int offset = 0; offset < 2048; offset += blockSize)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, offset, blockSize);
                e->p.processBlock (block, midi);
            }
            e->editor.timerCallback();
        }
        const auto at = "at " + std::to_string ((double) start / voiceRate) + " s";
        EXPECT_NEAR (small.editor.thresholdMeter.level, big.editor.thresholdMeter.level, 0.1f) << at;
        EXPECT_NEAR (small.editor.thresholdMeter.peak, big.editor.thresholdMeter.peak, 0.1f) << at;
        EXPECT_NEAR (small.editor.shownReductionDb(), big.editor.shownReductionDb(), 0.1f) << at;
        largestShown = juce::jmax (largestShown, big.editor.shownReductionDb());
    }
    EXPECT_GT (largestShown, 3.0f) << "the voice's esses must be turned down for the test to mean anything";
}

TEST (EditorShell, AValueThatIsNotFiniteIsSkippedAndTheDisplayGoesOn)
{
    // A block of absurd input can overflow the detector for one block (+inf); smoothing it in would
    // leave the meter at NaN for as long as the window is open. Such a value counts as none: the
    // meter goes on following the last real one.
    EditorOnItsOwn e;
    auto& ed = e.editor;
    e.p.dsp.detectorSinceRead.offer (-20.0f);
    e.p.dsp.spectrumIn[5] = -40.0f;
    ed.timerCallback();
    const float shownIn = ed.spectrumView.smoothedIn[5];

    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (const float value : bad)
    {
        const float level = ed.thresholdMeter.level;
        e.p.dsp.detectorSinceRead.offer (value);
        e.p.dsp.reductionSinceRead.offer (value);
        e.p.dsp.spectrumIn[5] = value;
        ed.timerCallback();
        EXPECT_FLOAT_EQ (ed.thresholdMeter.level, level + (-20.0f - level) * 0.35f) << value;
        EXPECT_FLOAT_EQ (ed.spectrumView.smoothedIn[5], shownIn) << value;
        EXPECT_TRUE (std::isfinite (ed.thresholdMeter.peak)) << value;
        EXPECT_TRUE (std::isfinite (ed.shownReductionDb())) << value;
    }

    // Back to a real value: the meter moves again, 35 % of the way up per tick.
    const float level = ed.thresholdMeter.level;
    e.p.dsp.detectorSinceRead.offer (-10.0f);
    e.p.dsp.spectrumIn[5] = -30.0f;
    ed.timerCallback();
    EXPECT_FLOAT_EQ (ed.thresholdMeter.level, level + (-10.0f - level) * 0.35f);
    EXPECT_FLOAT_EQ (ed.spectrumView.smoothedIn[5], shownIn + (-30.0f - shownIn) * 0.65f);
}

TEST (EditorShell, ReductionReadoutDecaysOverFortySixTicks)
{
    EditorOnItsOwn e;
    auto& ed = e.editor;
    EXPECT_EQ (ed.reductionReadout(), "nothing taken out");

    // Standing at 6 dB, then nothing is taken out: 6 x 0.9^45 = 0.052 still reads 0.1 dB,
    // 6 x 0.9^46 = 0.047 no longer does. Paints in between change nothing.
    e.p.dsp.reductionSinceRead.offer (6.0f);
    ed.timerCallback();
    EXPECT_EQ (ed.reductionReadout(), "taking out 6.0 dB");
    e.p.dsp.reductionSinceRead.offer (0.0f);
    for (int tick = 1; tick <= 45; ++tick)
    {
        ed.timerCallback();
        paintShell (ed);
        paintShell (ed);
    }
    EXPECT_EQ (ed.reductionReadout(), "taking out 0.1 dB");
    ed.timerCallback();
    EXPECT_EQ (ed.reductionReadout(), "nothing taken out");
}

TEST (EditorShell, ReductionReadoutThresholdsAndColour)
{
    const juce::Rectangle<int> readoutBox (442, 272, 200, 16);
    const struct
    {
        float reduction;
        const char* text;
        bool orange;
    } rows[] = {{0.05f, "nothing taken out", false},
                {0.06f, "taking out 0.1 dB", false},
                {0.15f, "taking out 0.2 dB", false},
                {0.16f, "taking out 0.2 dB", true},
                {12.34f, "taking out 12.3 dB", true}};
    for (const auto& row : rows)
    {
        EditorOnItsOwn e;
        e.p.dsp.reductionSinceRead.offer (row.reduction);
        e.editor.timerCallback();
        // The readout is a label of its own over the editor's picture.
        juce::Image image (juce::Image::ARGB, e.editor.getWidth(), e.editor.getHeight(), true);
        {
            juce::Graphics g (image);
            e.editor.paintEntireComponent (g, false);
        }
        EXPECT_EQ (e.editor.reductionReadout(), row.text) << row.reduction;
        EXPECT_EQ (e.editor.reductionLabel.shownText(), row.text) << row.reduction;
        // `accent` is orange (red well above blue); `textDim` is a grey.
        if (row.orange)
            EXPECT_GT (mostOrangeIn (image, readoutBox), 120) << row.reduction;
        else
            EXPECT_LT (mostOrangeIn (image, readoutBox), 40) << row.reduction;
    }
}

TEST (EditorShell, ThresholdReadoutSaysOffAtZero)
{
    // Above -0.05 dB the threshold is off; at -0.05 it reads a tenth, rounded away from zero, so
    // that no "-0.0" ever shows.
    EXPECT_EQ (SoolAudioProcessorEditor::thresholdReadout (0.0f), "off");
    EXPECT_EQ (SoolAudioProcessorEditor::thresholdReadout (-0.049f), "off");
    EXPECT_EQ (SoolAudioProcessorEditor::thresholdReadout (-0.05f), "-0.1");
    EXPECT_EQ (SoolAudioProcessorEditor::thresholdReadout (-4.0f), "-4.0");
    EXPECT_EQ (SoolAudioProcessorEditor::thresholdReadout (-13.96f), "-14.0");

    // The number is drawn in `text` (near black in the light theme); "off" only in `textDim`. The
    // readout follows the parameter at the next tick.
    const juce::Rectangle<int> readoutBox (200, 268, 300, 50);
    const float dim = FamilyPalette::light().textDim.getPerceivedBrightness();
    for (const auto& [threshold, showsNumber] :
         {std::pair{-0.1f, true}, std::pair{0.0f, false}, std::pair{-4.0f, true}})
    {
        EditorOnItsOwn e;
        automate (e.p, ParamId::threshold, threshold);
        e.editor.timerCallback();
        const auto image = paintShell (e.editor);
        if (showsNumber)
            EXPECT_LT (darkestIn (image, readoutBox), 0.3f) << threshold;
        else
            EXPECT_GT (darkestIn (image, readoutBox), dim - 0.05f) << threshold;
    }
}

TEST (EditorShell, EveryControlHasAHelpText)
{
    // The audit ZA_TIPS prints: one line per control, none of them without a text.
    EditorOnItsOwn e;
    testing::internal::CaptureStdout();
    family::auditTooltips (e.editor, 0);
    std::fflush (stdout);
    const juce::String audit (testing::internal::GetCapturedStdout());
    EXPECT_FALSE (audit.contains ("NO HELP TEXT")) << audit;
    for (const auto* text : {"The Threshold: drag the thumb.", "How far ahead of the", "What is turned down",
                             "How wide the automatic band is", "The most it will turn", "Auto: the band follows",
                             "Listen to what is being taken out", "Auto: drag an edge", "Live: no delay at all",
                             "Switch light / dark", "Pop-up help: on or off"})
        EXPECT_TRUE (audit.contains (text)) << text << "\n" << audit;
}
