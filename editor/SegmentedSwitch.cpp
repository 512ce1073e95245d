/*
 * Draws the row of segments and turns mouse releases, screen reader presses and spoken or numeric
 * values into picks. Each of these routes ends in userPicked, which stores the selection, asks for
 * a repaint and then calls onPick. The items and the selection are public and may be changed from
 * outside, so selectedIndex limits the index when it is read instead of relying on what was
 * stored.
 */
#include "SegmentedSwitch.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/pixels/RepaintAcross.h"

namespace
{
// Screen readers hear the switch as a slider over its items, read by name; a press moves on to the
// next item, as a click on it would.
class SegmentValue : public juce::AccessibilityValueInterface
{
public:
    explicit SegmentValue (SegmentedSwitch& s)
        : owner (s)
    {
    }

    bool isReadOnly() const override { return owner.items.isEmpty(); }
    double getCurrentValue() const override { return owner.selectedIndex(); }
    // With no items the index is 0, and a StringArray answers an index outside its range with an
    // empty string.
    juce::String getCurrentValueAsString() const override { return owner.items[owner.selectedIndex()]; }
    void setValue (double index) override
    {
        // A fractional value goes to the nearest item and one past the end to the last: with three
        // items, 1.6 and 7 both pick index 2. The check for no items also keeps the upper limit
        // from becoming -1.
        if (!owner.items.isEmpty())
            owner.userPicked (juce::jlimit (0, owner.items.size() - 1, juce::roundToInt (index)));
    }
    void setValueAsString (const juce::String& text) override
    {
        // Case is ignored, and text that names no item leaves the selection as it is.
        const int index = owner.items.indexOf (text.trim(), true);
        if (index >= 0)
            owner.userPicked (index);
    }
    AccessibleValueRange getRange() const override
    {
        // Fewer than two items have no distance between lowest and highest, so the default,
        // invalid range is returned.
        if (owner.items.size() < 2)
            return {};
        return {{0.0, (double) owner.items.size() - 1.0}, 1.0};
    }

private:
    SegmentedSwitch& owner;
};
} // namespace

SegmentedSwitch::SegmentedSwitch (juce::StringArray itemsToShow)
    : items (std::move (itemsToShow))
{
}

SegmentedSwitch::~SegmentedSwitch() = default;

int SegmentedSwitch::segmentAt (int x) const noexcept
{
    const int n = items.size();
    // Multiplying before the integer division keeps the fraction: three items at width 90 give 177
    // / 90 = 1 for x = 59 and 180 / 90 = 2 for x = 60. The jmax prevents a division by zero while
    // the width is 0.
    const int index = n * x / juce::jmax (1, getWidth());
    return juce::jlimit (0, juce::jmax (0, n - 1), index);
}

int SegmentedSwitch::selectedIndex() const noexcept
{
    return juce::jlimit (0, juce::jmax (0, items.size() - 1), selected);
}

void SegmentedSwitch::userPicked (int index)
{
    // Stored before the callback, so that an owner writing its parameter's value back from onPick
    // has the last word.
    selected = juce::jlimit (0, juce::jmax (0, items.size() - 1), index);
    family::repaintAcross (*this);
    if (onPick)
        onPick (index);
}

void SegmentedSwitch::mouseMove (const juce::MouseEvent& e)
{
    const int under = segmentAt (e.x);
    // Repaints only when the mouse crosses into another segment, not on each move within one.
    if (under != hover)
    {
        hover = under;
        family::repaintAcross (*this);
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SegmentedSwitch::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        // -1 matches no segment in paint, so no hover highlight is drawn.
        hover = -1;
        family::repaintAcross (*this);
    }
}

void SegmentedSwitch::mouseUp (const juce::MouseEvent& e)
{
    // A press alone picks nothing, and neither does a release outside: the user changed their mind.
    if (e.x >= 0 && e.x < getWidth() && e.y >= 0 && e.y < getHeight())
        userPicked (segmentAt (e.x));
}

void SegmentedSwitch::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    // One pixel in from the bounds, so that the outline, which straddles this edge, is not cut
    // off.
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2),
                                    (float) juce::jmax (0, getHeight() - 2));
    const float corner = r.getHeight() * 0.5f;

    g.setColour (p.well.withAlpha ((juce::uint8) 0x73));
    g.fillRoundedRectangle (r, corner);
    g.setColour (p.textDim.withAlpha ((juce::uint8) 0x59));
    g.drawRoundedRectangle (r, corner, 1.0f);

    const int n = items.size();
    if (n == 0)
        return;

    const float s = r.getWidth() / (float) n;
    g.setFont (familyFont (12.0f, false));
    for (int i = 0; i < n; ++i)
    {
        // Two pixels inside its share on each side: at width 302 with three items s is 100, and
        // the segments start at 3, 103 and 203, each 96 wide.
        const juce::Rectangle<float> segment (3.0f + (float) i * s, 3.0f, juce::jmax (0.0f, s - 4.0f),
                                              juce::jmax (0.0f, r.getHeight() - 4.0f));
        const float segmentCorner = segment.getHeight() * 0.5f;
        auto textColour = p.text.withAlpha ((juce::uint8) 0xb2);

        // Tested before the hover, so the selected pill looks the same with the mouse on it.
        if (i == selected)
        {
            juce::Path pill;
            pill.addRoundedRectangle (segment, segmentCorner);
            selectedShadow.setColour (family::shadowColour (p, 0.12f, 0.5f));
            selectedShadow.drawForPath (g, pill);
            g.setColour (p.raised);
            g.fillPath (pill);
            textColour = p.text;
        }
        else if (i == hover)
        {
            g.setColour (p.raised.withAlpha ((juce::uint8) 0x8c));
            g.fillRoundedRectangle (segment, segmentCorner);
        }

        g.setColour (textColour);
        g.drawText (items[i], segment, juce::Justification::centred, true);
    }
}

std::unique_ptr<juce::AccessibilityHandler> SegmentedSwitch::createAccessibilityHandler()
{
    auto next = [this]
    {
        // The remainder wraps from the last item to the first; without items it would divide by
        // zero.
        if (!items.isEmpty())
            userPicked ((selectedIndex() + 1) % items.size());
    };
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::slider,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, next),
        juce::AccessibilityHandler::Interfaces (std::make_unique<SegmentValue> (*this)));
}
