#include "RepaintAcross.h"

namespace family
{
void repaintAcross (juce::Component& component, juce::Rectangle<int> area)
{
    auto* across = &component;
    while (!across->isOpaque() && across->getParentComponent() != nullptr)
        across = across->getParentComponent();
    const auto rows = across == &component ? area : across->getLocalArea (&component, area);
    across->repaint (0, rows.getY(), across->getWidth(), rows.getHeight());
}

void repaintAcrossOnChange (juce::Slider& slider)
{
    slider.onValueChange = [&slider] { repaintAcross (slider); };
}

void repaintAcrossOnChange (juce::Button& button)
{
    // Hover, press and a new toggle state all pass through here.
    button.onStateChange = [&button] { repaintAcross (button); };
}
} // namespace family
