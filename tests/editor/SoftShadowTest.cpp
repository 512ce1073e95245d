// The editor's shadows look exactly as juce::DropShadow's would: same place, same softness, same
// darkness, within the rounding of the final blend.
#include "editor/SoftShadow.h"
#include "UiTestSupport.h"

namespace
{
// Paints each shadow, ours or JUCE's, onto an opaque background in an off-screen image, so two
// results can be compared channel by channel. The canvas is 220 x 120 units and grows with the
// scale: at 2.5 it is 550 x 300 pixels, while `paint` goes on working in unscaled units.
juce::Image drawn (juce::Colour background, std::function<void (juce::Graphics&)> paint, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (220 * scale), juce::roundToInt (120 * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

// The worst single channel decides, not an average, so one stray pixel is enough to show. The
// loops follow the size of `a`; both images must come from the same scale.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            for (const auto& [u, v] : {std::pair{p.getRed(), q.getRed()}, std::pair{p.getGreen(), q.getGreen()},
                                       std::pair{p.getBlue(), q.getBlue()}, std::pair{p.getAlpha(), q.getAlpha()}})
                largest = juce::jmax (largest, std::abs ((int) u - (int) v));
        }
    return largest;
}
} // namespace

TEST (SoftShadow, LooksLikeJuceDropShadow)
{
    juce::Path card, thumb, pill;
    card.addRoundedRectangle (20.0f, 15.0f, 170.0f, 80.0f, 12.0f);
    thumb.addEllipse (60.4f, 40.4f, 15.2f, 15.2f);
    pill.addRoundedRectangle (100.0f, 30.0f, 40.0f, 20.0f, 10.0f);
    const struct
    {
        // A reference, so the paths above must outlive the table.
        const juce::Path& path;
        int radius;
        juce::Point<int> offset;
        float alpha;
    } rows[] = {{card, 10, {0, 2}, 0.05f}, {card, 10, {0, 2}, 0.16f}, {card, 10, {0, 2}, 0.6f},
                {thumb, 6, {0, 1}, 0.48f}, {pill, 5, {0, 1}, 0.15f},  {pill, 5, {0, 1}, 1.0f}};

    // Black at alpha 0.6 takes red from 238 to about 95 on the light background, but only from 31
    // to about 12 on the dark one.
    for (const auto background : {juce::Colour (0xffeee9df), juce::Colour (0xff1f1d1a)})
        for (const float scale : {1.0f, 2.5f})
            for (const auto& row : rows)
            {
                const auto colour = juce::Colours::black.withAlpha (row.alpha);
                SoftShadow ours (colour, row.radius, row.offset);
                // Only the shadow is drawn, never the shape over it, so the part a control would
                // cover is compared too.
                const auto juceImage = drawn (
                    background,
                    [&] (juce::Graphics& g)
                    { juce::DropShadow (colour, row.radius, row.offset).drawForPath (g, row.path); },
                    scale);
                const auto ourImage = drawn (
                    background, [&] (juce::Graphics& g) { ours.drawForPath (g, row.path); }, scale);
                // Twice, to show the reused scratch memory leaves nothing behind.
                const auto again = drawn (
                    background, [&] (juce::Graphics& g) { ours.drawForPath (g, row.path); }, scale);
                // One level is allowed at scale 1, three at 2.5.
                EXPECT_LE (largestDifference (juceImage, ourImage), scale == 1.0f ? 1 : 3)
                    << "radius " << row.radius << ", alpha " << row.alpha << ", scale " << scale;
                EXPECT_EQ (largestDifference (ourImage, again), 0);
            }
}

TEST (SoftShadow, NothingForAPathOutsideTheClip)
{
    juce::Path far;
    far.addRectangle (500.0f, 500.0f, 20.0f, 20.0f);
    SoftShadow shadow (juce::Colours::black, 5, {0, 1});
    const auto image = drawn (juce::Colours::white, [&] (juce::Graphics& g) { shadow.drawForPath (g, far); });
    // The bottom right corner is the pixel nearest to the path, which starts at (500, 500), far
    // beyond a blur of 5.
    EXPECT_EQ (image.getPixelAt (219, 119), juce::Colours::white);
}
