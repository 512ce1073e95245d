#pragma once

#include <cstdint>
#include <juce_graphics/juce_graphics.h>

namespace family
{
// Fills shapes into an RGB picture of a part of a window exactly as JUCE's software renderer fills
// them in the window: the caller builds each shape's edge table in the window's pixels, with the
// transform the window's graphics would use, so that every coordinate rounds as it does there, and
// each pixel gets JUCE's own arithmetic, bit for bit. What differs is the speed: JUCE blends the run
// of pixels between a shape's edges one pixel at a time, RunFiller a run at a time, many bytes at
// once. For solid colours and for gradients whose colour is the same along each line (top to
// bottom), which is what a plot's fills and glows are.
class RunFiller
{
public:
    // `picture` (RGB) holds the window's pixels from `origin` on, as far as it reaches; the shapes
    // given must lie within it.
    RunFiller (juce::Image& picture, juce::Point<int> origin);

    void fill (const juce::EdgeTable& shape, juce::Colour colour);

    // `transform`: what the window's graphics apply to the shape's coordinates (the one its edge
    // table was built with). A gradient that is not vertical in the window is filled pixel by pixel.
    void fill (const juce::EdgeTable& shape, const juce::ColourGradient& gradient, const juce::AffineTransform& transform);

private:
    juce::Image::BitmapData pixels;
    juce::Point<int> origin;
};

// A colour (premultiplied, as JUCE keeps them) laid out for blending over runs of RGB pixels.
class RunColour
{
public:
    explicit RunColour (juce::PixelARGB) noexcept;

    // Blends the colour over `width` pixels from `run`, as juce::PixelRGB::blend does to each.
    void blend (juce::PixelRGB* run, int width) const noexcept;

private:
    static constexpr int chunk = 48; // bytes: 16 pixels
    juce::PixelARGB colour;
    std::uint16_t keep; // 256 - alpha
    std::uint16_t pattern[chunk];
};

// The same for a colour used once.
void blendRun (juce::PixelRGB* run, juce::PixelARGB colour, int width) noexcept;
} // namespace family
