// The one-line guide in the spectrum view, driven by real mouse events through the window's peer:
// it names the control under the mouse with its value, keeps the threshold while its button is
// held even outside it, and shows nothing over the meters and the strip around the content.
#include "WindowTestSupport.h"

using namespace za::test;

namespace
{
struct Guide
{
    int kind;
    float level;
    juce::String text;
};

Guide guideAfterTick (WindowOnScreen& w)
{
    w.content().timerCallback();
    const auto& view = w.content().spectrumView;
    return {view.guideKind, view.guideLevel, view.guideText};
}
} // namespace

TEST (Guide, NamesTheControlUnderTheMouseWithItsValue)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    auto& ed = w.content();
    automate (w.processor, ParamId::lookahead, 0.0f);

    const struct
    {
        juce::Component& control;
        int kind;
        float level;
        const char* text;
    } rows[] = {
        // -4 dB sits 4/14 of the way from the top of the range.
        {ed.thresholdMeter, 2, 4.0f / 14.0f, "THRESHOLD  -4.0 dB"},
        {ed.lookaheadKnob, 1, 1.0f, "LOOK-AHEAD  off"},
        {ed.widthKnob, 1, 1.0f, "WIDTH  0.80 oct"},
        {ed.rangeKnob, 2, 1.0f, "RANGE  12.0 dB"},
        {ed.autoButton, 1, 1.0f, "AUTO  on"},
        {ed.modeSwitch, 1, 1.0f, "MODE  Highs"},
        {ed.listenButton, 1, 1.0f, "LISTEN  off"},
    };
    for (const auto& row : rows)
    {
        w.moveTo (w.centreOf (row.control));
        const auto guide = guideAfterTick (w);
        EXPECT_EQ (guide.text, row.text);
        EXPECT_EQ (guide.kind, row.kind) << row.text;
        EXPECT_FLOAT_EQ (guide.level, row.level) << row.text;
    }

    // Over the picture itself, the title or the empty card: no control, no guide.
    for (const auto& content :
         {juce::Point<float> (350.0f, 150.0f), juce::Point<float> (120.0f, 32.0f), juce::Point<float> (300.0f, 500.0f)})
    {
        w.moveTo (WindowOnScreen::inWindow (content));
        EXPECT_EQ (guideAfterTick (w).kind, 0) << content.toString();
    }
}

TEST (Guide, ValuesAsTheySayThem)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    auto& ed = w.content();

    // The threshold at the top of its range is off, and shows no level.
    automate (w.processor, ParamId::threshold, 0.0f);
    w.moveTo (w.centreOf (ed.thresholdMeter));
    auto guide = guideAfterTick (w);
    EXPECT_EQ (guide.text, "THRESHOLD  off");
    EXPECT_FLOAT_EQ (guide.level, 0.0f);
    automate (w.processor, ParamId::threshold, -14.0f);
    EXPECT_FLOAT_EQ (guideAfterTick (w).level, 1.0f);
    automate (w.processor, ParamId::threshold, -0.1f);
    EXPECT_EQ (guideAfterTick (w).text, "THRESHOLD  -0.1 dB");

    automate (w.processor, ParamId::lookahead, 0.1f);
    w.moveTo (w.centreOf (ed.lookaheadKnob));
    EXPECT_EQ (guideAfterTick (w).text, "LOOK-AHEAD  0.1 ms");

    // With Auto off the width knob is greyed and says why; it still names itself under the mouse.
    automate (w.processor, ParamId::autoBand, 0.0f);
    w.moveTo (w.centreOf (ed.widthKnob));
    guide = guideAfterTick (w);
    EXPECT_EQ (guide.text, "WIDTH  0.80 oct  (Auto is off)");
    EXPECT_FALSE (ed.widthKnob.isEnabled());

    w.moveTo (w.centreOf (ed.autoButton));
    EXPECT_EQ (guideAfterTick (w).text, "AUTO  off");
    automate (w.processor, ParamId::mode, 0.0f);
    w.moveTo (w.centreOf (ed.modeSwitch));
    EXPECT_EQ (guideAfterTick (w).text, "MODE  Band");
}

TEST (Guide, APressOnTheThresholdKeepsItsGuideUntilReleased)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    auto& ed = w.content();
    HostLog host (w.processor);

    // Pressed at x = 100 of the 584-wide meter: -11.8 dB.
    const auto onMeter = WindowOnScreen::inWindow ({58.0f + 100.0f, 322.0f + 12.0f});
    w.moveTo (onMeter);
    w.press (onMeter);
    EXPECT_FLOAT_EQ (raw (w.processor, ParamId::threshold), -11.8f);
    EXPECT_EQ (guideAfterTick (w).text, "THRESHOLD  -11.8 dB");

    // Dragged down over the strip and to the far left: the threshold follows the x, the guide stays.
    const auto overStrip = WindowOnScreen::inWindow ({-30.0f, 560.0f});
    w.dragTo (overStrip);
    auto guide = guideAfterTick (w);
    EXPECT_EQ (guide.text, "THRESHOLD  -14.0 dB");
    EXPECT_EQ (guide.kind, 2);
    EXPECT_TRUE (ed.thresholdMeter.isMouseButtonDown());

    // Released there: no control under the mouse, so no guide, and one gesture in all (ended a
    // moment after the release, in case a second click follows).
    w.release (overStrip);
    EXPECT_EQ (guideAfterTick (w).kind, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ThresholdMeter::lingerMs() + 200);
    EXPECT_EQ (host.gestures(), (std::map<std::string, int>{{ParamId::threshold, 1}}));

    // Over the level meters and the strip around the content there is no guide either.
    for (const auto& outside :
         {juce::Point<float> (30.0f, 300.0f), juce::Point<float> (800.0f, 300.0f), juce::Point<float> (414.0f, 570.0f)})
    {
        w.moveTo (outside);
        EXPECT_EQ (guideAfterTick (w).kind, 0) << outside.toString();
    }
}

TEST (Guide, RealDragsOnTheBandAndTheSwitch)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    auto& ed = w.content();
    automate (w.processor, ParamId::autoBand, 0.0f);
    automate (w.processor, ParamId::mode, 0.0f);
    ed.timerCallback();
    HostLog host (w.processor);

    // The lower edge of 5000 ... 10000 Hz dragged far right stops at 8000 Hz.
    const float viewX = 40.0f, viewY = 98.0f, viewWidth = 620.0f;
    const float lowerEdge = viewX + viewWidth * std::log (2.5f) / std::log (8.0f);
    w.moveTo (WindowOnScreen::inWindow ({lowerEdge, viewY + 70.0f}));
    w.press (WindowOnScreen::inWindow ({lowerEdge, viewY + 70.0f}));
    w.dragTo (WindowOnScreen::inWindow ({lowerEdge + 100.0f, viewY + 70.0f}));
    w.dragTo (WindowOnScreen::inWindow ({viewX + viewWidth + 50.0f, viewY + 70.0f}));
    w.release (WindowOnScreen::inWindow ({viewX + viewWidth + 50.0f, viewY + 70.0f}));
    EXPECT_FLOAT_EQ (raw (w.processor, ParamId::lowFreq), 8000.0f);

    // "Band" pressed, "Highs" released: Highs, as one gesture.
    const auto band = WindowOnScreen::inWindow ({494.0f + 30.0f, 415.0f});
    const auto highs = WindowOnScreen::inWindow ({494.0f + 120.0f, 415.0f});
    w.moveTo (band);
    w.press (band);
    w.dragTo (highs);
    w.release (highs);
    EXPECT_EQ (param (w.processor, ParamId::mode).getCurrentValueAsText(), "Highs");

    // A release outside the switch picks nothing.
    w.moveTo (band);
    w.press (band);
    w.dragTo (WindowOnScreen::inWindow ({494.0f + 30.0f, 380.0f}));
    w.release (WindowOnScreen::inWindow ({494.0f + 30.0f, 380.0f}));
    EXPECT_EQ (param (w.processor, ParamId::mode).getCurrentValueAsText(), "Highs");

    EXPECT_EQ (host.gestures(),
               (std::map<std::string, int>{{ParamId::lowFreq, 1}, {ParamId::highFreq, 1}, {ParamId::mode, 1}}));
}
