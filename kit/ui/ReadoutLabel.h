#pragma once

#include "kit/pixels/Backdrop.h"
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// A line of text that changes often (a readout), drawn over its owner's picture of its place,
// which it keeps: a new text repaints the label alone, not the owner's picture across its row.
// It takes no mouse and is not a control for screen readers; the owner draws nothing there.
class ReadoutLabel : public juce::Component
{
public:
    ReadoutLabel (juce::Font, juce::Justification);

    // What the owner's picture of the label's place depends on besides the theme and the place
    // (the owner's state that is drawn there).
    std::function<juce::int64()> ownersPictureKey;

    // Shows a text, dim or lit (the theme's accent); repaints only when either differs from what
    // is shown.
    void show (const juce::String& text, bool lit);
    const juce::String& shownText() const noexcept { return text; }

    void paint (juce::Graphics&) override;

private:
    juce::Font font;
    juce::Justification justification;
    juce::String text;
    bool lit = false;
    Backdrop backdrop;
};
} // namespace family
