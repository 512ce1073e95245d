#pragma once

// Headless UI testing: paint components into images, read pixels, send mouse events, and leave
// PNG snapshots in the build folder for people to look at.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace za::test
{
// The component and its children as they paint, at 1:1 on a transparent image.
inline juce::Image paintToImage (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// The same drawn larger, for snapshots of small components that people look at.
inline juce::Image paintToImage (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

// Writes the image as NAME.png into the snapshot folder of the build.
inline void writeSnapshot (const juce::Image& image, const juce::String& name)
{
#ifdef ZA_SNAPSHOT_DIR
    const juce::File folder (ZA_SNAPSHOT_DIR);
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
#else
    juce::ignoreUnused (image, name);
#endif
}

// Where two pictures of the same size and format differ: how many pixels have a stored byte (a
// channel, premultiplied as stored) more than `tolerance` levels off, the first of them (row by
// row) and the largest difference.
struct PixelDifference
{
    int count = 0, largest = 0;
    juce::Point<int> first;
};

inline PixelDifference pixelsThatDiffer (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    PixelDifference difference;
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
    {
        difference.count = juce::jmax (1, a.getWidth() * a.getHeight());
        difference.largest = 255;
        return difference;
    }
    const juce::Image::BitmapData one (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData other (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            int off = 0;
            for (int c = 0; c < one.pixelStride; ++c)
                off = juce::jmax (off, std::abs ((int) one.getPixelPointer (x, y)[c] - (int) other.getPixelPointer (x, y)[c]));
            difference.largest = juce::jmax (difference.largest, off);
            if (off > tolerance && difference.count++ == 0)
                difference.first = {x, y};
        }
    return difference;
}

// A picture of random bytes, the same for the same seed.
inline juce::Image noiseImage (juce::Image::PixelFormat format, int width, int height, int seed)
{
    juce::Image image (format, width, height, false);
    juce::Random random (seed);
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * bits.pixelStride; ++x)
            bits.getLinePointer (y)[x] = (juce::uint8) random.nextInt (256);
    return image;
}

// Colours compared channel by channel as the image stores them (premultiplied by alpha), allowing
// for the rounding of blending and antialiasing: a faint colour keeps only a few bits of its hue.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    const auto a = actual.getPixelARGB(), e = expected.getPixelARGB();
    auto near = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    if (near (a.getAlpha(), e.getAlpha()) && near (a.getRed(), e.getRed()) && near (a.getGreen(), e.getGreen()) &&
        near (a.getBlue(), e.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// How far a pixel's brightness is from a colour's, 0 to 255: ink of small text rarely covers a
// pixel fully, so text is found by its contrast rather than by its exact colour.
inline int contrast (juce::Colour pixel, juce::Colour background)
{
    return juce::roundToInt (std::abs (pixel.getPerceivedBrightness() - background.getPerceivedBrightness()) * 255.0f);
}

// The colour a fill of `fill` gives when painted over an opaque `under`.
inline juce::Colour over (juce::Colour under, juce::Colour fill) { return under.overlaidWith (fill); }

// A mouse event at a point of the component, as JUCE's mouse source would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, position, now, clicks, false);
}

// A drag from one point of the component to another, as the mouse source reports it on the way.
inline juce::MouseEvent dragEvent (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), to,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, from, now, 1, true);
}

// Lets posted messages (button clicks, async updates) run.
inline void pumpMessages (int milliseconds = 5)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace za::test
