// Pop-up help: the help button, the tooltip window's rule, the audit printed for the text makers.
#include "kit/ui/HelpSystem.h"
#include "AccessibilityEvents.h"
#include "HeadlessWindow.h"
#include "TestHome.h"
#include "UiTestSupport.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/prefs/SharedPreferences.h"
#include <gtest/gtest.h>
#include <typeinfo>

using za::test::ScopedHome;

namespace
{
// The help cache is process-wide; a test starts from the file, not from what an earlier test left.
void forgetHelpCache() { family::helpOnAt (juce::Time::getMillisecondCounter() + 1000000u); }

bool fileSaysHelp (const ScopedHome& home)
{
    return juce::PropertiesFile (home.sharedFile(), family::helpSettingsOptions()).getBoolValue ("help", true);
}

// One audit line as the text makers read it: type padded to 28, place, size, button text, tip.
std::string auditLine (int depth, const std::type_info& type, const char* place, const char* size, const char* text,
                       const char* tip)
{
    std::string name = type.name();
    if (name.size() < 28)
        name += std::string (28 - name.size(), ' ');
    return std::string ((size_t) depth * 2, ' ') + name + " " + place + "  " + size + "  [" + text + "]  " + tip + "\n";
}
} // namespace

TEST (HelpSystem, GuideTextIsTheNameInCapitalsThenTheValue)
{
    EXPECT_EQ (family::guideText ("Mode", "Highs", "Reduce everything above the band."), "MODE  Highs");
    EXPECT_EQ (family::guideText ("Look-ahead", "8.0 ms", "anything else"), "LOOK-AHEAD  8.0 ms");
    EXPECT_EQ (family::guideText ("Range", "", ""), "RANGE  ");
}

TEST (HelpSystem, ButtonStartsOnAndEachClickTogglesWhatTheLastOneWrote)
{
    ScopedHome home;
    forgetHelpCache();
    family::HelpButton button;
    button.setSize (24, 24);
    ASSERT_TRUE (family::helpOn()); // no file: help is on
    EXPECT_EQ (button.getName(), "help");
    EXPECT_EQ (button.getTooltip(), "Pop-up help: on or off");
    EXPECT_FALSE (button.getWantsKeyboardFocus());

    // Filled in accent while help is on (probed left of the "?").
    const auto light = FamilyPalette::light();
    EXPECT_TRUE (za::test::colourNear (za::test::paintToImage (button).getPixelAt (6, 12), light.accent, 0));

    // Two clicks well within 500 ms: off, then on again, each written to the file at once.
    button.triggerClick();
    za::test::pumpMessages();
    EXPECT_FALSE (family::helpOn());
    EXPECT_FALSE (fileSaysHelp (home));
    EXPECT_EQ (za::test::paintToImage (button).getPixelAt (6, 12).getAlpha(), 0); // an outline now

    button.triggerClick();
    za::test::pumpMessages();
    EXPECT_TRUE (family::helpOn());
    EXPECT_TRUE (fileSaysHelp (home));

    // Screen readers hear a switch that is on while help is, and can flip it.
    const auto handler = button.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "Pop-up help");
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    za::test::pumpMessages();
    EXPECT_FALSE (family::helpOn());
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    forgetHelpCache();
}

// A screen reader hears the switch change with each click.
TEST (HelpSystem, ScreenReadersHearEachClickOfTheHelpButton)
{
    ScopedHome home;
    forgetHelpCache();
    za::test::HeadlessWindow window (24, 24);
    family::HelpButton button;
    window.addAndMakeVisible (button);
    button.setBounds (window.getLocalBounds());
    auto* handler = button.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    za::test::ScopedAccessibilityEvents heard;

    window.click ({12.0f, 12.0f});
    za::test::pumpMessages();
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    EXPECT_EQ (heard.count (button, juce::AccessibilityEvent::valueChanged), 1);

    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    za::test::pumpMessages();
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_EQ (heard.count (button, juce::AccessibilityEvent::valueChanged), 2);
    forgetHelpCache();
}

TEST (HelpSystem, HelpOffHidesEveryTipButTheHelpButtons)
{
    ScopedHome home;
    juce::Component editor;
    editor.setSize (300, 200);
    family::HelpTooltipWindow tips (&editor);
    family::HelpButton helpButton;
    juce::Slider knob;
    knob.setTooltip ("Width: how wide the band is.");
    juce::TextButton plain ("Go");
    plain.setTooltip ("Goes.");
    for (auto* c : std::initializer_list<juce::Component*>{&helpButton, &knob, &plain})
        editor.addAndMakeVisible (c);

    family::writeSharedPreference ("help", false);
    forgetHelpCache();
    EXPECT_FALSE (family::HelpTooltipWindow::mayShowTipFor (knob));
    EXPECT_FALSE (family::HelpTooltipWindow::mayShowTipFor (plain));
    EXPECT_TRUE (family::HelpTooltipWindow::mayShowTipFor (helpButton));
    EXPECT_EQ (tips.getTipFor (knob), "");
    EXPECT_EQ (tips.getTipFor (plain), "");

    family::writeSharedPreference ("help", true);
    forgetHelpCache();
    EXPECT_TRUE (family::HelpTooltipWindow::mayShowTipFor (knob));
    EXPECT_TRUE (family::HelpTooltipWindow::mayShowTipFor (plain));
    forgetHelpCache();
    // That the tips then show (JUCE shows none while its window is not the active one) is seen on
    // a display: tests/window/HelpTest.cpp.
}

TEST (HelpSystem, AuditListsControlsWithTheirTextsAndSkipsTheRest)
{
    juce::Component editor;
    editor.setSize (300, 200);

    juce::TextButton go ("Go");
    go.setTooltip ("Starts it.");
    go.setBounds (10, 20, 50, 24);

    // A knob with a text box: the box is part of the knob and not listed, with or without a tip.
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setTooltip ("Width: how wide.");
    knob.setBounds (70, 20, 60, 70);
    knob.sendLookAndFeelChange(); // JUCE hands the tip to the text box when it rebuilds it
    juce::Slider bareKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    bareKnob.setBounds (140, 20, 60, 70);

    juce::TextButton hidden ("Hidden");
    hidden.setTooltip ("Never listed.");
    hidden.setBounds (10, 100, 50, 24);

    // A group is not a control: no line, but its controls are listed one level deeper.
    juce::Component group;
    group.setBounds (10, 130, 120, 40);
    juce::ToggleButton inGroup ("Live");
    inGroup.setBounds (2, 3, 60, 20);
    group.addAndMakeVisible (inGroup);

    // Three pixels wide is skipped with everything inside; four is listed.
    juce::Component sliver;
    sliver.setBounds (140, 100, 3, 50);
    juce::TextButton inSliver ("X");
    inSliver.setBounds (0, 0, 3, 20);
    sliver.addAndMakeVisible (inSliver);
    juce::Label narrow;
    narrow.setBounds (150, 100, 4, 50);

    for (auto* c : std::initializer_list<juce::Component*>{&go, &knob, &bareKnob, &group, &sliver, &narrow})
        editor.addAndMakeVisible (c);
    editor.addChildComponent (hidden);
    ASSERT_EQ (knob.getChildren().size(), 1);
    ASSERT_EQ (dynamic_cast<juce::Label*> (knob.getChildComponent (0))->getTooltip(), "Width: how wide.");

    ::testing::internal::CaptureStdout();
    family::auditTooltips (editor, 0);
    const auto printed = ::testing::internal::GetCapturedStdout();

    const auto expected = auditLine (0, typeid (juce::TextButton), "  10,  20", "50x24", "Go", "Starts it.") +
                          auditLine (0, typeid (juce::Slider), "  70,  20", "60x70", "", "Width: how wide.") +
                          auditLine (0, typeid (juce::Slider), " 140,  20", "60x70", "", "NO HELP TEXT") +
                          auditLine (1, typeid (juce::ToggleButton), "   2,   3", "60x20", "Live", "NO HELP TEXT") +
                          auditLine (0, typeid (juce::Label), " 150, 100", "4x50", "", "NO HELP TEXT");
    EXPECT_EQ (printed, expected);
}

TEST (HelpSystem, AuditRunsOnceWhenAskedForAndNotAfterTheEditorHasGone)
{
    juce::Component editor;
    editor.setSize (320, 240);
    juce::TextButton go ("Go");
    go.setTooltip ("Starts it.");
    go.setBounds (1, 2, 30, 20);
    editor.addAndMakeVisible (go);

    {
        family::HelpTooltipWindow quiet (&editor);
        EXPECT_FALSE (quiet.auditor.isTimerRunning()); // ZA_TIPS not set
    }

    ::setenv ("ZA_TIPS", "1", 1);
    family::HelpTooltipWindow tips (&editor);
    ::unsetenv ("ZA_TIPS");
    EXPECT_TRUE (tips.auditor.isTimerRunning());
    EXPECT_EQ (tips.auditor.getTimerInterval(), 120);

    ::testing::internal::CaptureStdout();
    tips.auditor.timerCallback();
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE (tips.auditor.isTimerRunning());
    EXPECT_EQ (printed, std::string ("--- help text audit of ") + typeid (juce::Component).name() + " (320x240)\n" +
                            auditLine (0, typeid (juce::TextButton), "   1,   2", "30x20", "Go", "Starts it."));

    // Gone before the 120 ms: nothing at all.
    auto shortLived = std::make_unique<juce::Component>();
    family::HelpTooltipWindow orphan (shortLived.get());
    shortLived.reset();
    ::testing::internal::CaptureStdout();
    orphan.auditor.timerCallback();
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");
}
