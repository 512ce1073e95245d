#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// Asks for a repaint of part of a component as a band across the whole width of the first opaque
// component at or around it, so that a window repainted in parts shows exactly what it would show
// painted whole. JUCE's software renderer clamps the edges of a filled path at the right end of
// the area being painted, and steps along a scaled image from the left end of each run it paints:
// a part of a shape or shadow painted alone can come out a level off from the same part painted
// with the rest. Across an opaque component's full width those ends are the component's own, as
// in a whole repaint; the top and bottom of the band change nothing of what is drawn.
void repaintAcross (juce::Component&, juce::Rectangle<int> area);
inline void repaintAcross (juce::Component& c) { repaintAcross (c, c.getLocalBounds()); }

// A JUCE control repaints itself alone when its value or its look changes (automation, a click,
// the mouse moving over it): these make it repaint the row across it as well.
void repaintAcrossOnChange (juce::Slider&);
void repaintAcrossOnChange (juce::Button&);
} // namespace family
