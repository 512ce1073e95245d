#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Pop-up help: every control carries a long plain-language tooltip, shown while help is on (the
// family's shared "help" preference) and hidden while it is off, except the help button's own.
namespace family
{
// The small round "?" that switches pop-up help for every plug-in of the family. Whether help is
// on is asked of helpOn(); another plug-in of the family may switch it at any moment, so the
// owner's timer calls showHelpState, and the button draws what that last found.
class HelpButton : public juce::Button
{
public:
    HelpButton();
    ~HelpButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Takes whether help is on now, and repaints the button if that changed.
    void showHelpState();

private:
    bool lit = true; // help on, as the button draws it
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpButton)
};

// The editor's tooltip window: shows a control's tip only while help is on.
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    // Prints the help texts of every control of the target once, shortly after the editor is
    // built, so that a missing text is easy to spot (ZA_TIPS set in the environment).
    class Auditor : public juce::Timer
    {
    public:
        ~Auditor() override;
        void timerCallback() override;

        juce::Component::SafePointer<juce::Component> target;
    };

    // Built inside the content editor; starts the audit when ZA_TIPS is set.
    explicit HelpTooltipWindow (juce::Component* contentEditor);
    ~HelpTooltipWindow() override;

    juce::String getTipFor (juce::Component&) override;
    // Whether a component's tip may show now: help is on, or it is the help button.
    static bool mayShowTipFor (const juce::Component&);

    Auditor auditor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTooltipWindow)
};

// Prints one line per control below the component (type, place, size, button text, tip or
// "NO HELP TEXT"), recursively; hidden and tiny components are skipped with their children.
void auditTooltips (juce::Component&, int depth);

// The editor's one-line guide: "NAME  value". The description does not enter it.
juce::String guideText (const juce::String& name, const juce::String& value, const juce::String& description);
} // namespace family
