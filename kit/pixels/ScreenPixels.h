#pragma once

#include <juce_graphics/juce_graphics.h>
#include <optional>

namespace family
{
// Where JUCE's software renderer draws (every window on Linux, every image), what a graphics
// context draws on is a picture in memory: these reach it, so that a picture already made of
// the screen's own pixels can be put there by rows instead of through JUCE's pixel-by-pixel
// blend (which Linux windows, painted in 32-bit pictures, pay on every pixel of an RGB one).
//
// This is the one place that reads the renderer's own state, which JUCE does not promise to keep:
// it is compiled only for the JUCE it was written against (7.0.5). With any other, JUCE draws
// everything itself (correct, only slower), and the window test that counts the copies made on a
// real display fails, so that an upgrade cannot quietly cost the CPU this saves.

// How JUCE's software renderer draws for the graphics: the transform from the graphics'
// coordinates to the pixels it draws on, the resampling quality, and the clip in those pixels
// where it is made of rectangles; nothing for any other renderer.
struct DeviceDrawing
{
    juce::AffineTransform transform;
    juce::Graphics::ResamplingQuality quality;
    bool clipIsRectangles;
    juce::RectangleList<int> clip;
};
std::optional<DeviceDrawing> deviceDrawingOf (juce::Graphics&);

// Draws `pixels` (an opaque RGB picture) as g.drawImageTransformed (pixels, toUser) does with the
// low resampling quality, where that is a copy: JUCE's software renderer, an opaque fill, a
// transform that only moves the picture on the device, clips that are rectangles. There it copies
// rows and returns true; elsewhere it draws nothing and returns false, for JUCE to draw it.
bool copyScreenPixels (juce::Graphics&, const juce::Image& pixels, const juce::AffineTransform& toUser);

// How many pictures copyScreenPixels has put in by rows since the program started.
int screenPixelCopies() noexcept;
} // namespace family
