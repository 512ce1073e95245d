/*
 * Turns pop-up help on and off, holds tooltips back while it is off, and can print which controls
 * lack one. The on/off value lives behind helpOn(), which the button, the tooltip window and the
 * screen reader state each ask afresh. A click writes the opposite value with setHelpOn and then
 * goes through showHelpState, the call that also picks up a switch made elsewhere. The audit runs
 * apart from this: a timer fires once after construction and walks the component tree.
 */
#include "HelpSystem.h"
#include "FamilyLookAndFeel.h"
#include "kit/pixels/RepaintAcross.h"
#include "kit/prefs/SharedPreferences.h"
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace family
{
namespace
{
// Screen readers hear the help button as a switch that is on while pop-up help is.
class HelpButtonAccessibility : public juce::AccessibilityHandler
{
public:
    // Press and toggle both go through triggerClick, so a screen reader runs the same onClick as
    // the mouse.
    explicit HelpButtonAccessibility (HelpButton& b)
        : juce::AccessibilityHandler (
              b, juce::AccessibilityRole::toggleButton,
              juce::AccessibilityActions()
                  .addAction (juce::AccessibilityActionType::press, [&b] { b.triggerClick(); })
                  .addAction (juce::AccessibilityActionType::toggle, [&b] { b.triggerClick(); }))
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // The button keeps its state in the shared preference and not in JUCE's toggle state, so
        // checked has to be added here.
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return helpOn() ? state.withChecked() : state;
    }
};
} // namespace

HelpButton::HelpButton()
    : juce::Button ("help")
{
    setTooltip ("Pop-up help: on or off");
    setTitle ("Pop-up help");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // Seeded before the first paint, so that showHelpState repaints only on a real change.
    lit = helpOn();
    onClick = [this]
    {
        // Writes the file and leaves the cache holding the new value, so that a second click at
        // once toggles what this one wrote rather than what the file held 500 ms ago.
        setHelpOn (!helpOn());
        showHelpState();
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    };
}

HelpButton::~HelpButton() = default;

void HelpButton::showHelpState()
{
    if (helpOn() == lit)
        return;
    // Past the test above, flipping lit is the same as taking the new value, without asking
    // helpOn() twice.
    lit = !lit;
    repaintAcross (*this);
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& palette = familyPalette (*this);
    const float tx = (float) (getWidth() - 18) * 0.5f, ty = (float) (getHeight() - 18) * 0.5f;

    if (lit)
    {
        g.setColour (palette.accent);
        g.fillEllipse (tx, ty, 18.0f, 18.0f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (highlighted || down ? palette.text : palette.textDim);
        // The 1.5 pixel outline is centred on its path, so the inset of 0.75 makes the ring's
        // outer edge 0.75 + 16.5 + 0.75 = 18 pixels, as wide as the filled disc.
        g.drawEllipse (tx + 0.75f, ty + 0.75f, 16.5f, 16.5f, 1.5f);
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("?", juce::Rectangle<int> (juce::roundToInt (tx), juce::roundToInt (ty), 18, 18),
                juce::Justification::centred, true);
}

std::unique_ptr<juce::AccessibilityHandler> HelpButton::createAccessibilityHandler()
{
    return std::make_unique<HelpButtonAccessibility> (*this);
}

HelpTooltipWindow::Auditor::~Auditor() { stopTimer(); }

void HelpTooltipWindow::Auditor::timerCallback()
{
    // Stopped before the target is tested, so the timer ends even when the editor has gone.
    stopTimer();
    if (target == nullptr)
        return;

    auto& component = *target.getComponent();
    std::printf ("--- help text audit of %s (%dx%d)\n", typeid (component).name(), component.getWidth(),
                 component.getHeight());
    auditTooltips (component, 0);
    // Output sent to a pipe or file is buffered; flushing makes the report appear at once.
    std::fflush (stdout);
}

HelpTooltipWindow::HelpTooltipWindow (juce::Component* contentEditor)
    : juce::TooltipWindow (contentEditor, 700)
{
    // The target is a SafePointer: an editor closed within the 120 ms leaves it null, and the
    // audit is dropped. Setting ZA_TIPS to anything, even nothing, starts it.
    auditor.target = contentEditor;
    if (std::getenv ("ZA_TIPS") != nullptr)
        auditor.startTimer (120);
}

HelpTooltipWindow::~HelpTooltipWindow() = default;

bool HelpTooltipWindow::mayShowTipFor (const juce::Component& component)
{
    // The help button is exempt, or nothing would explain how to turn help back on.
    return dynamic_cast<const HelpButton*> (&component) != nullptr || helpOn();
}

juce::String HelpTooltipWindow::getTipFor (juce::Component& component)
{
    // JUCE shows no tip for an empty string.
    return mayShowTipFor (component) ? juce::TooltipWindow::getTipFor (component) : juce::String();
}

void auditTooltips (juce::Component& component, int depth)
{
    for (auto* child : component.getChildren())
    {
        if (!child->isVisible() || child->getWidth() <= 3 || child->getHeight() <= 3)
            continue;

        auto* tipClient = dynamic_cast<juce::TooltipClient*> (child);
        auto* button = dynamic_cast<juce::Button*> (child);
        // Being a tooltip client is enough, so a juce::Label is listed as well.
        const bool isControl = tipClient != nullptr || button != nullptr ||
                               dynamic_cast<juce::Slider*> (child) != nullptr ||
                               dynamic_cast<juce::ComboBox*> (child) != nullptr;
        if (!isControl)
        {
            // A plain container prints nothing but still adds a level of indent.
            auditTooltips (*child, depth + 1);
            continue;
        }

        const auto tip = tipClient != nullptr ? tipClient->getTooltip() : juce::String();
        // A slider's own text box and buttons are part of the slider, not controls of their own.
        // JUCE hands them a copy of the slider's tip when it rebuilds them, so a copy counts as none.
        if (auto* slider = dynamic_cast<juce::Slider*> (child->getParentComponent()))
            if (tip.isEmpty() || tip == slider->getTooltip())
                continue;

        const auto indent = juce::String::repeatedString ("  ", depth);
        const auto text = button != nullptr ? button->getButtonText() : juce::String();
        std::printf ("%s%-28s %4d,%4d  %dx%d  [%s]  %s\n", indent.toRawUTF8(), typeid (*child).name(), child->getX(),
                     child->getY(), child->getWidth(), child->getHeight(), text.toRawUTF8(),
                     tip.isEmpty() ? "NO HELP TEXT" : tip.toRawUTF8());
        // Controls can hold further controls, so they are searched too.
        auditTooltips (*child, depth + 1);
    }
}

// Only the name is upper-cased: "Drive" and "3 dB" give "DRIVE  3 dB".
juce::String guideText (const juce::String& name, const juce::String& value, const juce::String&)
{
    return name.toUpperCase() + "  " + value;
}
} // namespace family
