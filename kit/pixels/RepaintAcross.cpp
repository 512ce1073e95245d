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
// A control repaints itself alone as its value or state changes, and a slider as the mouse
// enters, leaves, presses or lets go (JUCE's repaint on mouse activity), which changes its look:
// the row across it as well. As a listener: the controls' onValueChange and onStateChange belong
// to their owners.
struct AcrossOnChange : juce::MouseListener, juce::Slider::Listener, juce::Button::Listener
{
    void mouseEnter (const juce::MouseEvent& e) override { across (e); }
    void mouseExit (const juce::MouseEvent& e) override { across (e); }
    void mouseDown (const juce::MouseEvent& e) override { across (e); }
    void mouseUp (const juce::MouseEvent& e) override { across (e); }
    void sliderValueChanged (juce::Slider* slider) override { repaintAcross (*slider); }
    // Hover, press and a new toggle state all pass through here.
    void buttonStateChanged (juce::Button* button) override { repaintAcross (*button); }
    void buttonClicked (juce::Button*) override {}

    static void across (const juce::MouseEvent& e)
    {
        if (e.eventComponent != nullptr)
            repaintAcross (*e.eventComponent);
    }
};

// Keeps no state: one serves every control.
AcrossOnChange& acrossOnChange()
{
    static AcrossOnChange listener;
    return listener;
}
} // namespace

void repaintAcrossOnChange (juce::Slider& slider)
{
    slider.addListener (&acrossOnChange());
    slider.addMouseListener (&acrossOnChange(), false);
}

void repaintAcrossOnChange (juce::Button& button) { button.addListener (&acrossOnChange()); }
} // namespace family
