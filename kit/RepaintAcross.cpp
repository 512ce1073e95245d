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

namespace
{
// A slider repaints itself alone as the mouse enters, leaves, presses or lets go (JUCE's repaint
// on mouse activity), which changes its look: the row across it as well.
struct AcrossOnMouseActivity : juce::MouseListener
{
    void mouseEnter (const juce::MouseEvent& e) override { across (e); }
    void mouseExit (const juce::MouseEvent& e) override { across (e); }
    void mouseDown (const juce::MouseEvent& e) override { across (e); }
    void mouseUp (const juce::MouseEvent& e) override { across (e); }
    static void across (const juce::MouseEvent& e)
    {
        if (e.eventComponent != nullptr)
            repaintAcross (*e.eventComponent);
    }
};
} // namespace

void repaintAcrossOnChange (juce::Slider& slider)
{
    slider.onValueChange = [&slider] { repaintAcross (slider); };
    static AcrossOnMouseActivity mouseActivity; // keeps no state: one serves every slider
    slider.addMouseListener (&mouseActivity, false);
}

void repaintAcrossOnChange (juce::Button& button)
{
    // Hover, press and a new toggle state all pass through here.
    button.onStateChange = [&button] { repaintAcross (button); };
}
} // namespace family
