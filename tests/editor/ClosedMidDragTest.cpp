// A window closed while a control is held (the host's shortcut, the track removed) sends no
// mouse-up: every gesture the host was told began must still end, or the host keeps the parameter
// touched and writes automation over it.
#include "EditorTestSupport.h"
#include "TestHome.h"
#include "UiTestSupport.h"

using namespace za::test;

namespace
{
// Presses the mouse on a control of an open window (and moves it a little), then closes the
// window with the button still down.
void closeWhileHolding (bool autoBand, const std::function<juce::Component&(Window&)>& control,
                        const std::string& expectedParameter, int expectedGestures = 1)
{
    ScopedHome home;
    SoolAudioProcessor p;
    prepare (p);
    param (p, ParamId::autoBand).setValueNotifyingHost (autoBand ? 1.0f : 0.0f);
    HostLog host{p};
    {
        Window window (p);
        auto& c = control (window);
        const auto middle = c.getLocalBounds().getCentre().toFloat();
        c.mouseDown (mouseAt (c, middle));
        c.mouseDrag (dragEvent (c, middle, middle + juce::Point<float> (6.0f, -6.0f)));
        ASSERT_EQ (host.begins[expectedParameter], 1) << expectedParameter << ": the press began no gesture";
    }
    const auto gestures = host.gestures(); // also checks that none is left open
    EXPECT_EQ (gestures.at (expectedParameter), 1) << expectedParameter;
    EXPECT_EQ ((int) gestures.size(), expectedGestures) << expectedParameter;
}
} // namespace

TEST (ClosedMidDrag, EveryGestureTheHostWasToldOfEnds)
{
    closeWhileHolding (
        true, [] (Window& w) -> juce::Component& { return w.content().thresholdMeter; }, ParamId::threshold);
    closeWhileHolding (
        true, [] (Window& w) -> juce::Component& { return w.content().rangeKnob; }, ParamId::range);
    closeWhileHolding (
        true, [] (Window& w) -> juce::Component& { return w.content().lookaheadKnob; }, ParamId::lookahead);
    closeWhileHolding (
        true, [] (Window& w) -> juce::Component& { return w.content().widthKnob; }, ParamId::width);
    closeWhileHolding (
        true, [] (Window& w) -> juce::Component& { return w.editor->getStrip()->inputSlider(); }, ParamId::inGain);
    closeWhileHolding (
        true, [] (Window& w) -> juce::Component& { return w.editor->getStrip()->outputSlider(); }, ParamId::outGain);
}

TEST (ClosedMidDrag, ABandHeldInTheSpectrumEndsItsGestures)
{
    // The press lands on the lower edge of the band in effect (5000 Hz on a 620-pixel view of
    // 2000 ... 16000 Hz): with Auto on it changes the width, with Auto off both edges.
    for (const bool autoBand : {true, false})
    {
        ScopedHome home;
        SoolAudioProcessor p;
        HostLog host{p};
        {
            Window window (p);
            auto& view = window.content().spectrumView;
            param (p, ParamId::autoBand).setValueNotifyingHost (autoBand ? 1.0f : 0.0f);
            host.clear();
            const float x = view.xOf (view.bandNow().lowHz);
            view.mouseDown (mouseAt (view, {x, 60.0f}));
            view.mouseDrag (dragEvent (view, {x, 60.0f}, {x - 8.0f, 60.0f}));
            ASSERT_FALSE (host.begins.empty()) << "the press began no gesture";
        }
        const auto gestures = host.gestures();
        if (autoBand)
            EXPECT_EQ (gestures, (std::map<std::string, int>{{ParamId::width, 1}}));
        else
            EXPECT_EQ (gestures, (std::map<std::string, int>{{ParamId::lowFreq, 1}, {ParamId::highFreq, 1}}));
    }
}

TEST (ClosedMidDrag, ASecondPressWhileHoldingLetsGoOfTheFirst)
{
    // Two touches at once (or a press whose release never came): the first grab's gestures end
    // before the second grab's begin.
    ScopedHome home;
    SoolAudioProcessor p;
    HostLog host{p};
    {
        Window window (p);
        auto& view = window.content().spectrumView;
        const float lowX = view.xOf (view.bandNow().lowHz);
        const auto drag = dragEvent (view, {lowX, 60.0f}, {lowX - 8.0f, 60.0f});
        view.mouseDown (mouseAt (view, {lowX, 60.0f}));
        view.mouseDrag (drag);
        view.mouseDown (mouseAt (view, {lowX - 8.0f, 60.0f}));
        view.mouseDrag (drag);
        view.mouseUp (mouseAt (view, {lowX, 60.0f}));
    }
    EXPECT_EQ (host.gestures(), (std::map<std::string, int>{{ParamId::width, 2}}));
}
