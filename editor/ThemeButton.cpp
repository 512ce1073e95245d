/*
 * Draws the theme button and gives screen readers its role, its press action and the theme's name,
 * read afresh from the look-and-feel at each request.
 */
#include "ThemeButton.h"
#include "kit/ui/FamilyLookAndFeel.h"

namespace
{
// Screen readers hear a button whose value is the theme in force; a press switches it.
class ThemeValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit ThemeValue (ThemeButton& b)
        : button (b)
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return button.themeName(); }
    void setValueAsString (const juce::String&) override {}

private:
    ThemeButton& button;
};
} // namespace

ThemeButton::ThemeButton()
    : juce::Button ("theme")
{
    setTooltip ("Switch light / dark");
    setTitle ("Theme");
    setWantsKeyboardFocus (false);
}

ThemeButton::~ThemeButton() = default;

juce::String ThemeButton::themeName() const
{
    // The cast gives null under any other look-and-feel, which then reads as "light".
    const auto* look = dynamic_cast<const FamilyLookAndFeel*> (&getLookAndFeel());
    return look != nullptr && look->isDark() ? "dark" : "light";
}

void ThemeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = familyPalette (*this);
    g.setColour (highlighted || down ? p.text : p.textDim);

    // The top left of a centred 16-pixel square, not its centre: a width of 30 gives cx = 7. The
    // ring's 0.75 inset is half its stroke, so its outer rim just fills the square.
    const float cx = (float) (getWidth() - 16) * 0.5f, cy = (float) (getHeight() - 16) * 0.5f;
    g.drawEllipse (cx + 0.75f, cy + 0.75f, 14.5f, 14.5f, 1.5f);

    juce::Path half;
    // JUCE measures these angles clockwise from the top, so 0 to pi is the right half.
    half.addPieSegment (cx + 2.5f, cy + 2.5f, 11.0f, 11.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}

std::unique_ptr<juce::AccessibilityHandler> ThemeButton::createAccessibilityHandler()
{
    // A press goes through triggerClick, so it reaches the owner's onClick as a mouse click does.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { triggerClick(); }),
        juce::AccessibilityHandler::Interfaces (std::make_unique<ThemeValue> (*this)));
}
