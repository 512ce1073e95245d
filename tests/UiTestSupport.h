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
