// The run filler gives exactly the pixels JUCE's software renderer gives when the window's graphics
// fill the same shape: compared bit for bit with JUCE itself, over a noisy picture, at scales 1 and 2,
// for a part of the window that does not start at its corner.
#include "kit/RunFill.h"
#include "UiTestSupport.h"

namespace
{
juce::Image noise (int width, int height, int seed)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Random random (seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    return image;
}

// A closed shape of straight and curved pieces, some of it beyond the view.
juce::Path wobbly (juce::Random& random, juce::Rectangle<float> view)
{
    juce::Path path;
    auto somewhere = [&]
    {
        return juce::Point<float> (view.getX() - 20.0f + random.nextFloat() * (view.getWidth() + 40.0f),
                                   view.getY() - 10.0f + random.nextFloat() * (view.getHeight() + 20.0f));
    };
    path.startNewSubPath (somewhere());
    for (int i = 0; i < 12; ++i)
        if (random.nextBool())
            path.lineTo (somewhere());
        else
            path.quadraticTo (somewhere(), somewhere());
    path.closeSubPath();
    return path;
}

int pixelsThatDiffer (const juce::Image& a, const juce::Image& b)
{
    int differ = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differ += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differ;
}
} // namespace

TEST (RunFill, BlendsARunAsJuceBlendsEachPixel)
{
    juce::Random random (3);
    for (int alpha = 0; alpha < 256; ++alpha)
        for (const int width : {1, 5, 16, 17, 33, 100})
        {
            const juce::PixelARGB colour ((juce::uint8) alpha, (juce::uint8) random.nextInt (alpha + 1),
                                          (juce::uint8) random.nextInt (alpha + 1), (juce::uint8) random.nextInt (alpha + 1));
            std::vector<juce::PixelRGB> run ((size_t) width), expected;
            for (auto& p : run)
                p.setARGB (255, (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                           (juce::uint8) random.nextInt (256));
            expected = run;
            for (auto& p : expected)
                p.blend (colour);
            family::blendRun (run.data(), colour, width);
            for (int i = 0; i < width; ++i)
                ASSERT_EQ (run[(size_t) i].getNativeARGB(), expected[(size_t) i].getNativeARGB())
                    << "alpha " << alpha << ", width " << width << ", pixel " << i;
        }
}

TEST (RunFill, FillsShapesExactlyAsTheWindowsGraphicsDo)
{
    // The view: 150 x 90 design pixels at (37, 23) in a window of 240 x 140.
    const juce::Rectangle<int> view (37, 23, 150, 90);
    const juce::Colour colours[] = {juce::Colour (0x33a0b0c0), juce::Colour (0x8c202020), juce::Colour (0xff3060f0),
                                    juce::Colour (0x08ffffff)};
    juce::Random random (11);
    for (const int scale : {1, 2})
        for (int shapeIndex = 0; shapeIndex < 12; ++shapeIndex)
        {
            const auto shape = wobbly (random, view.withZeroOrigin().toFloat());
            juce::FillType how;
            if (shapeIndex % 3 == 2)
                how = juce::ColourGradient (juce::Colour (0x73f05030), 0.0f, 9.0f, juce::Colour (0x08f05030), 0.0f,
                                            (float) view.getHeight(), false);
            else
                how = colours[shapeIndex % 4];

            // JUCE: the window's graphics at the scale, clipped and moved to the view (as JUCE paints a
            // component in a window), filling the shape.
            auto window = noise (240 * scale, 140 * scale, shapeIndex);
            const auto before = window.createCopy();
            {
                juce::Graphics g (window);
                g.addTransform (juce::AffineTransform::scale ((float) scale));
                g.reduceClipRegion (view);
                g.setOrigin (view.getPosition());
                g.setFillType (how);
                g.fillPath (shape);
            }

            // The filler: the view's pixels alone, the shape's edge table made as the window's would be.
            const auto origin = view.getPosition() * scale;
            const auto pixels = view.withZeroOrigin() * scale + origin;
            auto part = before.getClippedImage (pixels).createCopy();
            const juce::AffineTransform toWindow ((float) scale, 0.0f, (float) origin.x, 0.0f, (float) scale,
                                                  (float) origin.y);
            const juce::EdgeTable table (pixels, shape, toWindow);
            family::RunFiller filler (part, origin);
            if (how.isGradient())
                filler.fill (table, *how.gradient, toWindow);
            else
                filler.fill (table, how.colour);

            const auto expected = window.getClippedImage (pixels);
            EXPECT_EQ (pixelsThatDiffer (part, expected), 0) << "scale " << scale << ", shape " << shapeIndex;
        }
}
