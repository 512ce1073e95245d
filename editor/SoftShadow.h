#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// A drop shadow that looks exactly like juce::DropShadow's (the same mask, blurred by the same
// passes of a three-tap average, rounded the same way), drawn several times faster: the passes run
// along rows where the compiler can vectorise them, and the result is blended as a premultiplied
// image instead of through an alpha clip, which JUCE turns into one edge per pixel. The owner
// keeps one per shadow it paints, so the scratch memory is reused from paint to paint; nothing of
// the picture is kept.
class SoftShadow
{
public:
    SoftShadow (juce::Colour colour, int radius, juce::Point<int> offset);

    void setColour (juce::Colour newColour) noexcept { colour = newColour; }
    void drawForPath (juce::Graphics&, const juce::Path&);

private:
    juce::Colour colour;
    int radius;
    juce::Point<int> offset;
    juce::Image mask, shade;
    std::vector<juce::uint8> pixels, turned, previous, current;
};
