// Putting a picture of screen pixels in by rows gives what JUCE's own drawing of it gives, byte for
// byte, in RGB pictures and in the 32-bit ones Linux windows are painted in; where it would not be
// a plain copy it leaves the drawing to JUCE.
#include "kit/pixels/ScreenPixels.h"
#include "UiTestSupport.h"

namespace
{
// The graphics a window's paint gets: a scale and an origin, clipped to the parts being repainted.
void prepare (juce::Graphics& g, float scale, juce::Point<float> origin)
{
    g.addTransform (juce::AffineTransform::scale (scale).translated (origin));
    juce::RectangleList<int> parts (juce::Rectangle<int> (2, 3, 40, 9));
    parts.add (juce::Rectangle<int> (30, 20, 35, 25));
    parts.add (juce::Rectangle<int> (-5, 40, 20, 50)); // partly outside
    g.reduceClipRegion (parts);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
}
} // namespace

TEST (ScreenPixels, CopiesAPictureAsJuceDrawsIt)
{
    struct Case
    {
        float scale;
        juce::Point<float> origin, at; // the graphics' device origin; where the picture goes, in its coordinates
    };
    const Case cases[] = {{1.0f, {0.0f, 0.0f}, {0.0f, 0.0f}},    {1.0f, {-7.0f, 4.0f}, {3.0f, 5.0f}},
                          {2.0f, {11.0f, 6.0f}, {4.0f, 2.0f}},   {2.0f, {0.0f, 0.0f}, {1.3f, 0.6f}},
                          {3.0f, {-2.0f, 1.0f}, {2.0f, 3.0f}},   {2.0f, {0.4f, 0.7f}, {-3.0f, 50.0f}}};
    const auto picture = za::test::noiseImage (juce::Image::RGB, 90, 70, 1);
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
        for (const auto& c : cases)
        {
            SCOPED_TRACE ((format == juce::Image::RGB ? "RGB, scale " : "ARGB, scale ") + std::to_string (c.scale) +
                          " at " + std::to_string (c.at.x) + ", " + std::to_string (c.at.y));
            const auto toUser = juce::AffineTransform::scale (1.0f / c.scale).translated (c.at);
            auto byJuce = za::test::noiseImage (format, 160, 150, 2);
            auto byRows = byJuce.createCopy();
            {
                juce::Graphics g (byJuce);
                prepare (g, c.scale, c.origin);
                g.drawImageTransformed (picture, toUser);
            }
            {
                juce::Graphics g (byRows);
                prepare (g, c.scale, c.origin);
                ASSERT_TRUE (family::copyScreenPixels (g, picture, toUser));
            }
            EXPECT_EQ (za::test::pixelsThatDiffer (byJuce, byRows).count, 0);
        }
}

TEST (ScreenPixels, LeavesToJuceWhatIsNotACopy)
{
    const auto picture = za::test::noiseImage (juce::Image::RGB, 20, 20, 3);
    const auto translucentPicture = za::test::noiseImage (juce::Image::ARGB, 20, 20, 3);
    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> prepare;
        const juce::Image& picture;
        juce::AffineTransform toUser;
    };
    const Case cases[] = {
        {"a curved clip",
         [] (juce::Graphics& g)
         {
             juce::Path round;
             round.addEllipse (0.0f, 0.0f, 30.0f, 30.0f);
             g.reduceClipRegion (round);
         },
         picture, {}},
        {"an opacity", [] (juce::Graphics& g) { g.setOpacity (0.5f); }, picture, {}},
        {"a picture with alpha", [] (juce::Graphics&) {}, translucentPicture, {}},
        {"a picture scaled", [] (juce::Graphics&) {}, picture, juce::AffineTransform::scale (1.5f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = za::test::noiseImage (juce::Image::ARGB, 40, 40, 4);
        auto copy = target.createCopy();
        juce::Graphics g (copy);
        c.prepare (g);
        EXPECT_FALSE (family::copyScreenPixels (g, c.picture, c.toUser));
        EXPECT_EQ (za::test::pixelsThatDiffer (target, copy).count, 0);
    }
}
