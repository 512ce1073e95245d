/*
 * Draws a pill-shaped switch and ties it to the tree's "live" parameter, which alone holds the on
 * or off state. Clicks and screen reader actions all go through toggle(), which only writes the
 * parameter; the attachment's callback then repaints, so changes made by the host take the same
 * path. If the tree has no such parameter, the pill shows as off and toggling does nothing.
 */
#include "LiveControl.h"
#include "FamilyLookAndFeel.h"
#include "kit/pixels/RepaintAcross.h"

namespace family
{
namespace
{
class LiveControlAccessibility : public juce::AccessibilityHandler
{
public:
    explicit LiveControlAccessibility (LiveControl& c)
        : juce::AccessibilityHandler (c, juce::AccessibilityRole::toggleButton,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&c] { c.toggle(); })
                                          .addAction (juce::AccessibilityActionType::toggle, [&c] { c.toggle(); }))
        , control (c)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return control.isOn() ? state.withChecked() : state;
    }

private:
    LiveControl& control;
};
} // namespace

LiveControl::LiveControl (juce::AudioProcessorValueTreeState& tree, const juce::String& extraTip)
    : parameter (tree.getParameter ("live"))
{
    if (parameter != nullptr)
    {
        // The callback ignores the value it is given because isOn() reads the parameter afresh.
        // The attachment calls it on the message thread, even when automation moves the parameter
        // on another one, so it may touch the component.
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter,
            [this] (float)
            {
                repaintAcross (*this);
                // The switch may move without a click: the host's automation, a preset.
                if (auto* handler = getAccessibilityHandler())
                    handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
            },
            nullptr);
        attachment->sendInitialUpdate();
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    const auto tip = "Live: no delay at all, for playing through the plug-in. " + extraTip;
    setTooltip (tip);
    setTitle ("Live");
    setHelpText (tip);
}

LiveControl::~LiveControl() = default;

bool LiveControl::isOn() const { return parameter != nullptr && parameter->getValue() > 0.5f; }

void LiveControl::toggle()
{
    // The attachment expects a value in the parameter's own range, not 0 to 1, hence the
    // conversion.
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (parameter->convertFrom0to1 (isOn() ? 0.0f : 1.0f));
}

void LiveControl::mouseDown (const juce::MouseEvent&) { toggle(); }

void LiveControl::paint (juce::Graphics& g)
{
    const auto& palette = familyPalette (*this);
    // The pill keeps its width whatever room the editor gives the control.
    constexpr float pillWidth = 54.0f;
    // Leaves 3 pixels above and below the pill: a height of 28 gives 22, and 6 or less gives 0,
    // never a negative size.
    const float p = (float) juce::jmax (juce::jmax (getHeight() - 3, 0) - 3, 0);

    if (isOn())
    {
        g.setColour (palette.accent);
        g.fillRoundedRectangle (0.0f, 3.0f, pillWidth, p, p * 0.5f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (palette.textDim);
        // The inset of 0.75 keeps the 1.2 pixel stroke, which is centred on its path, inside the
        // area the filled pill covers.
        g.drawRoundedRectangle (0.75f, 3.75f, pillWidth - 1.5f, juce::jmax (p - 1.5f, 0.0f), p * 0.5f, 1.2f);
        g.setColour (palette.text);
    }

    g.setFont (familyFont (11.5f, false));
    g.drawText ("LIVE", juce::Rectangle<int> (0, 3, (int) pillWidth, juce::roundToInt (p)),
                juce::Justification::centred, true);
}

std::unique_ptr<juce::AccessibilityHandler> LiveControl::createAccessibilityHandler()
{
    return std::make_unique<LiveControlAccessibility> (*this);
}
} // namespace family
