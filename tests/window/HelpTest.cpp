// Pop-up help on a display, with real mouse events: while help is on, resting the mouse on a
// control shows its tip; while it is off, no control's tip shows but the help button's own.
#include "WindowTestSupport.h"
#include "kit/prefs/SharedPreferences.h"

using namespace za::test;

namespace
{
family::HelpTooltipWindow* tipWindowOf (juce::Component& content)
{
    for (auto* child : content.getChildren())
        if (auto* tips = dynamic_cast<family::HelpTooltipWindow*> (child))
            return tips;
    return nullptr;
}

// Lets the message loop run until the tip window shows or hides, for at most three seconds (it
// waits 700 ms before it shows a tip).
bool tipShowsAfterARest (family::HelpTooltipWindow& tips)
{
    for (int i = 0; i < 60 && !tips.isVisible(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return tips.isVisible();
}
} // namespace

TEST (Help, TipsShowWhileHelpIsOnAndTheHelpButtonsAlways)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    auto& ed = w.content();
    auto* tips = tipWindowOf (ed);
    ASSERT_NE (tips, nullptr);
    // JUCE shows tips only in the active application: the window is brought to the front.
    w.window->editor->toFront (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    ASSERT_TRUE (juce::Process::isForegroundProcess());

    family::setHelpOn (true);
    w.moveTo (w.centreOf (ed.rangeKnob));
    EXPECT_TRUE (tipShowsAfterARest (*tips)) << "help is on: the range knob's tip";
    EXPECT_EQ (tips->getTipFor (ed.rangeKnob), ed.rangeKnob.getTooltip());

    // Away from the controls, then help off: the knob shows nothing, however long the mouse rests.
    w.moveTo (WindowOnScreen::inWindow ({350.0f, 505.0f}));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    family::setHelpOn (false);
    w.moveTo (w.centreOf (ed.rangeKnob));
    EXPECT_FALSE (tipShowsAfterARest (*tips)) << "help is off: no tip for the range knob";
    EXPECT_EQ (tips->getTipFor (ed.rangeKnob), "");

    // The help button says what it does even then.
    w.moveTo (w.centreOf (ed.helpButton));
    EXPECT_TRUE (tipShowsAfterARest (*tips)) << "the help button's tip shows while help is off";
    EXPECT_EQ (tips->getTipFor (ed.helpButton), "Pop-up help: on or off");
    family::setHelpOn (true);
}
