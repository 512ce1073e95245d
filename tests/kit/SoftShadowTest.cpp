// The editor's shadows look as juce::DropShadow's would: same place, same softness, same darkness,
// within the rounding of the final blend (a level at a scale of 1, three where it is resampled).
#include "kit/pixels/SoftShadow.h"
#include "UiTestSupport.h"

namespace
{
juce::Image drawn (juce::Colour background, std::function<void (juce::Graphics&)> paint, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (220 * scale), juce::roundToInt (120 * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

int largestDifference (const juce::Image& a, const juce::Image& b) { return za::test::pixelsThatDiffer (a, b).largest; }
} // namespace

TEST (SoftShadow, LooksLikeJuceDropShadow)
{
    juce::Path card, thumb, pill;
    card.addRoundedRectangle (20.0f, 15.0f, 170.0f, 80.0f, 12.0f);
    thumb.addEllipse (60.4f, 40.4f, 15.2f, 15.2f);
    pill.addRoundedRectangle (100.0f, 30.0f, 40.0f, 20.0f, 10.0f);
    const struct
    {
        const juce::Path& path;
        int radius;
        juce::Point<int> offset;
        float alpha;
    } rows[] = {{card, 10, {0, 2}, 0.05f}, {card, 10, {0, 2}, 0.16f}, {card, 10, {0, 2}, 0.6f},
                {thumb, 6, {0, 1}, 0.48f}, {pill, 5, {0, 1}, 0.15f},  {pill, 5, {0, 1}, 1.0f}};

    for (const auto background : {juce::Colour (0xffeee9df), juce::Colour (0xff1f1d1a)})
        for (const float scale : {1.0f, 2.5f})
            for (const auto& row : rows)
            {
                const auto colour = juce::Colours::black.withAlpha (row.alpha);
                SoftShadow ours (colour, row.radius, row.offset);
                const auto juceImage = drawn (
                    background,
                    [&] (juce::Graphics& g)
                    { juce::DropShadow (colour, row.radius, row.offset).drawForPath (g, row.path); },
                    scale);
                const auto ourImage = drawn (
                    background, [&] (juce::Graphics& g) { ours.drawForPath (g, row.path); }, scale);
                EXPECT_LE (largestDifference (juceImage, ourImage), scale == 1.0f ? 1 : 3)
                    << "radius " << row.radius << ", alpha " << row.alpha << ", scale " << scale;

                // The same shape a little further on, then the first again: the shadow kept from
                // the draw before must not show for either, nor anything of the reused scratch
                // memory.
                juce::Path further (row.path);
                further.applyTransform (juce::AffineTransform::translation (5.0f, 3.0f));
                SoftShadow fresh (colour, row.radius, row.offset);
                const auto furtherImage = drawn (
                    background, [&] (juce::Graphics& g) { ours.drawForPath (g, further); }, scale);
                const auto furtherFresh = drawn (
                    background, [&] (juce::Graphics& g) { fresh.drawForPath (g, further); }, scale);
                EXPECT_EQ (largestDifference (furtherImage, furtherFresh), 0);
                const auto again = drawn (
                    background, [&] (juce::Graphics& g) { ours.drawForPath (g, row.path); }, scale);
                EXPECT_EQ (largestDifference (ourImage, again), 0);
            }
}

TEST (SoftShadow, NothingForAPathOutsideTheClip)
{
    // A pill at x = 126 with a radius of 5 casts its shadow from x = 120 on (the box, moved, grown by
    // radius + 1): painted within x < 120, nothing shows; with the pill 4 pixels nearer, it does.
    auto paintedLeftOf120 = [] (float pillX)
    {
        juce::Path pill;
        pill.addRoundedRectangle (pillX, 40.0f, 40.0f, 20.0f, 10.0f);
        SoftShadow shadow (juce::Colours::black, 5, {0, 1});
        return drawn (juce::Colours::white,
                      [&] (juce::Graphics& g)
                      {
                          g.reduceClipRegion (0, 0, 120, 120);
                          shadow.drawForPath (g, pill);
                      });
    };
    auto darkestInColumn119 = [] (const juce::Image& image)
    {
        int darkest = 255;
        for (int y = 0; y < image.getHeight(); ++y)
            darkest = juce::jmin (darkest, (int) image.getPixelAt (119, y).getRed());
        return darkest;
    };
    EXPECT_EQ (darkestInColumn119 (paintedLeftOf120 (126.0f)), 255);
    EXPECT_LT (darkestInColumn119 (paintedLeftOf120 (122.0f)), 250);
}

TEST (SoftShadow, ABandPaintedAloneLooksAsInTheWhole)
{
    // A window repaints in bands across its components: the rows of a shadow painted alone must be
    // exactly the same rows of the shadow painted whole, wherever the band cuts it (a blur worked
    // out within the band only would come out lighter near its edges, as juce::DropShadow's does).
    // At fractional scales too, where the shadow's picture is resampled.
    juce::Path card;
    card.addRoundedRectangle (20.0f, 15.0f, 170.0f, 80.0f, 12.0f);
    for (const float scale : {1.0f, 1.25f, 0.7f, 2.0f})
        for (const auto& rows : {juce::Range<int> (0, 20), juce::Range<int> (30, 33), juce::Range<int> (90, 120)})
        {
            SoftShadow shadow (juce::Colours::black.withAlpha (0.16f), 10, {0, 2});
            const auto whole = drawn (
                juce::Colours::white, [&] (juce::Graphics& g) { shadow.drawForPath (g, card); }, scale);
            SoftShadow fresh (juce::Colours::black.withAlpha (0.16f), 10, {0, 2});
            const juce::Rectangle<int> band (0, rows.getStart(), 220, rows.getLength());
            const auto alone = drawn (
                juce::Colours::white,
                [&] (juce::Graphics& g)
                {
                    g.reduceClipRegion (band);
                    fresh.drawForPath (g, card);
                },
                scale);
            const auto device = (band.toFloat() * scale).getSmallestIntegerContainer().reduced (0, 1);
            EXPECT_EQ (za::test::pixelsThatDiffer (whole.getClippedImage (device), alone.getClippedImage (device)).count, 0)
                << "rows " << rows.getStart() << " to " << rows.getEnd() << " at scale " << scale;
        }
}

TEST (SoftShadow, AKeptScreenPictureShowsWhatResamplingEachTimeShows)
{
    // Drawn again at a whole scale, the shadow blends the picture it resampled the first time:
    // byte for byte what JUCE's resampling on every draw gives, for a faint shadow with a flat
    // middle and a dark one without, whole and through a clip across it, in RGB and ARGB windows.
    juce::Path card, pill;
    card.addRoundedRectangle (20.0f, 15.0f, 170.0f, 80.0f, 12.0f);
    pill.addRoundedRectangle (60.5f, 30.0f, 40.0f, 20.0f, 10.0f);
    struct Case
    {
        const juce::Path& path;
        float alpha;
        float scale;
        juce::Rectangle<int> clip;
    };
    const Case cases[] = {{card, 0.16f, 2.0f, {0, 0, 220, 120}}, {card, 0.16f, 3.0f, {0, 30, 220, 7}},
                          {pill, 0.5f, 2.0f, {0, 0, 220, 120}},  {pill, 0.5f, 2.0f, {70, 25, 30, 40}}};
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("alpha " + std::to_string (c.alpha) + ", scale " + std::to_string (c.scale));
            auto paintTwice = [&] (bool keep)
            {
                SoftShadow shadow (juce::Colours::darkblue.withAlpha (c.alpha), 5, {0, 1});
                shadow.keepScreenPictures (keep);
                juce::Image image (format, juce::roundToInt (220 * c.scale), juce::roundToInt (120 * c.scale), false);
                for (int time = 0; time < 2; ++time)
                {
                    juce::Graphics g (image);
                    g.fillAll (juce::Colours::lightyellow);
                    g.addTransform (juce::AffineTransform::scale (c.scale).translated (4.0f, 6.0f));
                    g.reduceClipRegion (c.clip);
                    shadow.drawForPath (g, c.path);
                }
                return image;
            };
            const auto kept = paintTwice (true), resampled = paintTwice (false);
            EXPECT_EQ (za::test::pixelsThatDiffer (kept, resampled).count, 0);
        }
}

TEST (SoftShadow, LooksTheSameWhateverColourWasSetBeforeIt)
{
    // JUCE draws a picture at the opacity of the last colour set; a shadow drawn after a
    // translucent line must not come out lighter for it.
    juce::Path pill;
    pill.addRoundedRectangle (60.0f, 30.0f, 40.0f, 20.0f, 10.0f);
    for (const float alpha : {0.1f, 0.5f})
    {
        auto drawnAfter = [&] (juce::Colour before)
        {
            SoftShadow shadow (juce::Colours::black.withAlpha (alpha), 5, {0, 1});
            return drawn (juce::Colours::white,
                          [&] (juce::Graphics& g)
                          {
                              g.setColour (before);
                              shadow.drawForPath (g, pill);
                          });
        };
        EXPECT_EQ (largestDifference (drawnAfter (juce::Colours::black), drawnAfter (juce::Colours::red.withAlpha (0.3f))), 0)
            << "alpha " << alpha;
    }
}
