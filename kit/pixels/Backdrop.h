#pragma once

#include <bit>
#include <functional>
#include <initializer_list>
#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// The part of an opaque component's picture that rarely changes: what lies under it (its owner's
// painting of its place) and its own layers that stand still. Where the window is drawn at a whole
// scale the backdrop is kept as a picture of whole screen pixels and copied in, until its key
// changes (the theme, the size, whatever else it depends on); at fractional scales, where a kept
// picture would not line up with the screen's pixels, it is drawn anew each time. Either way it
// looks the same as drawing it anew.
class Backdrop
{
public:
    // Draws the backdrop of `owner` at its bounds: `paint` draws it in the owner's coordinates.
    void draw (juce::Graphics&, const juce::Component& owner, juce::int64 key,
               const std::function<void (juce::Graphics&)>& paint);

    // The kept picture for graphics at `scale` (made anew if its key changed), or null at a scale
    // where none is kept: for an owner that draws more onto a copy of it before it is shown.
    const juce::Image* keep (float scale, const juce::Component& owner, juce::int64 key,
                             const std::function<void (juce::Graphics&)>& paint);

    // Shows a picture of the owner's screen pixels at `scale`, pixel for pixel: its first pixel is
    // the one the owner's top left falls in, `offset` (0 ... 1 of a pixel) into it.
    static void drawPixels (juce::Graphics&, const juce::Image& pixels, float scale, juce::Point<float> offset = {});

    // A key from the values a backdrop depends on (colours as ARGB, sizes, the bits of floats).
    static juce::int64 keyOf (std::initializer_list<juce::int64> values) noexcept;
    static juce::int64 bitsOf (float value) noexcept { return std::bit_cast<juce::int32> (value); }

private:
    juce::Image picture;
    juce::int64 pictureKey = 0;
    float pictureScale = 0.0f;
};

// What a component's owner paints where the component lies, drawn into the component's graphics
// (in its coordinates): for an opaque component, whose owner JUCE does not paint under it.
void paintOwnersPicture (juce::Graphics&, const juce::Component&);
} // namespace family
