/*
 * Builds the leaf's outline once, then paints fruit, leaf and stem from the same coordinates that
 * give the mark's bounds.
 */
#include "BrandMark.h"

namespace
{
constexpr juce::uint32 leafLight = 0xff6e9f57, leafDark = 0xff8fbd73;
constexpr juce::uint32 stemLight = 0xff4f7a3c, stemDark = 0xff6a9a52;
} // namespace

BrandMark::BrandMark()
{
    // The stem's first point too: move both together or they part.
    leaf.startNewSubPath (37.85f, 24.15f);
    leaf.cubicTo (38.6f, 21.2f, 40.9f, 19.9f, 43.31f, 20.44f);
    leaf.cubicTo (42.5f, 23.1f, 40.3f, 24.5f, 37.85f, 24.15f);
    leaf.closeSubPath();
}

juce::Rectangle<int> BrandMark::area() const
{
    // The bare line has no thickness; its bounds must include the drawn width.
    juce::Path stroke;
    stroke.addLineSegment (stem, stemWidth);
    return fruit.getUnion (leaf.getBounds()).getUnion (stroke.getBounds()).getSmallestIntegerContainer();
}

void BrandMark::paint (juce::Graphics& g, juce::Colour accent, bool dark) const
{
    // Fruit first: leaf and stem start at y 24.15, just inside its top at 23.93.
    g.setColour (accent);
    g.fillEllipse (fruit);
    g.setColour (juce::Colour (dark ? leafDark : leafLight));
    g.fillPath (leaf);
    g.setColour (juce::Colour (dark ? stemDark : stemLight));
    g.drawLine (stem, stemWidth);
}
