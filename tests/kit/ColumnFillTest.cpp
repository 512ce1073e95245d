// Filling under an edge a column at a time: each pixel gets the share of it that lies below the
// edge, worked out here by hand, and a whole shape looks as JUCE's own path filler draws it, up to
// a level or two of antialiasing.
#include "kit/pixels/ColumnFill.h"
#include "UiTestSupport.h"
#include <cmath>

using family::ColumnFill;

TEST (ColumnFill, EachPixelGetsTheShareOfItBelowTheEdge)
{
    struct Case
    {
        float y0, y1;
        int row;
        float share;
    };
    // An edge straight across the column from y0 (left) to y1 (right); y grows downwards.
    const Case cases[] = {
        {0.5f, 0.5f, 0, 0.5f},    {0.25f, 0.25f, 0, 0.75f}, {3.0f, 3.0f, 1, 0.0f},  {0.5f, 0.5f, 4, 1.0f},
        {0.0f, 1.0f, 0, 0.5f},    {1.0f, 0.0f, 0, 0.5f},    {0.0f, 2.0f, 0, 0.25f}, {0.0f, 2.0f, 1, 0.75f},
        {0.2f, 0.6f, 0, 0.6f},    {2.5f, 0.5f, 1, 0.5f},   {0.0f, 4.0f, 3, 0.875f}, {10.0f, 0.0f, 9, 0.95f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ColumnFill::coverage (c.y0, c.y1, c.row), c.share, 1.0e-5f)
            << "edge " << c.y0 << " to " << c.y1 << ", row " << c.row;
}

TEST (ColumnFill, AFlatTopBetweenTwoFractionalEdgesCoversTheirShares)
{
    // Rows 0 ... 5 under a top at 2.5, columns from 10.25 to 20.5: the end columns get 3/4 and 1/2
    // of each pixel, row 2 half of that; a column whose edge is not a number is left alone.
    const auto under = juce::Colour (0xff204060), ink = juce::Colour (0xffe0c0a0);
    juce::Image picture (juce::Image::RGB, 32, 6, false);
    picture.clear (picture.getBounds(), under);
    juce::Image mask (juce::Image::SingleChannel, 32, 6, false);
    mask.clear (mask.getBounds(), juce::Colours::white);
    ColumnFill::TopEdge edge (2.5f, 32);
    edge.y[15] = std::nanf ("");
    ColumnFill (picture, mask).fillUnder (edge, ColumnFill::plain (ink, 6), 10.25f, 20.5f);

    auto expected = [&] (int x, int y)
    {
        float share = x == 10 ? 0.75f : x == 20 ? 0.5f : (x > 10 && x < 20 && x != 14 && x != 15) ? 1.0f : 0.0f;
        share *= y < 2 ? 0.0f : y == 2 ? 0.5f : 1.0f;
        return under.interpolatedWith (ink, share);
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_TRUE (za::test::colourNear (picture.getPixelAt (x, y), expected (x, y), 2)) << x << ", " << y;
}

namespace
{
// A spectrum-like top edge (curves, a sharp peak, corners) across 100 x 50.
juce::Path spectrumLikeTop()
{
    juce::Path top;
    top.startNewSubPath (0.0f, 30.0f);
    top.quadraticTo (20.0f, 5.0f, 40.0f, 25.0f);
    top.lineTo (55.0f, 12.0f);
    top.quadraticTo (70.0f, 40.0f, 90.0f, 8.0f);
    top.lineTo (100.0f, 20.0f);
    return top;
}

// Everything of the picture under the mask, in pixels.
juce::Image wholeMask (int width, int height)
{
    juce::Image mask (juce::Image::SingleChannel, width, height, false);
    mask.clear (mask.getBounds(), juce::Colours::white);
    return mask;
}

// The area of a polygon inside the pixel square at x, y: the polygon clipped to each side of the
// square in turn (Sutherland and Hodgman), then its area by the shoelace formula.
float areaInPixel (const std::vector<juce::Point<float>>& polygon, int x, int y)
{
    auto clip = [] (const std::vector<juce::Point<float>>& in, auto inside, auto cross)
    {
        std::vector<juce::Point<float>> out;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const auto a = in[i], b = in[(i + 1) % in.size()];
            if (inside (a))
                out.push_back (a);
            if (inside (a) != inside (b))
                out.push_back (cross (a, b));
        }
        return out;
    };
    auto atX = [] (float edge) { return [edge] (juce::Point<float> a, juce::Point<float> b) { return juce::Point<float> (edge, a.y + (b.y - a.y) * (edge - a.x) / (b.x - a.x)); }; };
    auto atY = [] (float edge) { return [edge] (juce::Point<float> a, juce::Point<float> b) { return juce::Point<float> (a.x + (b.x - a.x) * (edge - a.y) / (b.y - a.y), edge); }; };
    const float left = (float) x, right = left + 1.0f, top = (float) y, bottom = top + 1.0f;
    auto part = clip (polygon, [=] (juce::Point<float> p) { return p.x >= left; }, atX (left));
    part = clip (part, [=] (juce::Point<float> p) { return p.x <= right; }, atX (right));
    part = clip (part, [=] (juce::Point<float> p) { return p.y >= top; }, atY (top));
    part = clip (part, [=] (juce::Point<float> p) { return p.y <= bottom; }, atY (bottom));
    double area = 0.0;
    for (size_t i = 0; i < part.size(); ++i)
    {
        const auto a = part[i], b = part[(i + 1) % part.size()];
        area += (double) a.x * b.y - (double) b.x * a.y;
    }
    return (float) std::abs (area * 0.5);
}
} // namespace

TEST (ColumnFill, EachPixelIsAsCoveredAsTheShapeCoversIt)
{
    // White under the edge on black, at whole and fractional scales and places: each pixel's level
    // is the area of the shape inside it, worked out by clipping the shape's outline (flattened as
    // the fill flattens it) to the pixel, within the rounding of a level. Half-transparent white as
    // well, which shows a pixel blended twice.
    const auto top = spectrumLikeTop();
    for (const float opacity : {1.0f, 0.5f})
    for (const float scale : {1.0f, 2.0f, 1.25f, 0.7f})
        for (const auto offset : {juce::Point<float>(), juce::Point<float> (0.3f, 0.6f)})
        {
            SCOPED_TRACE ("opacity " + std::to_string (opacity) + ", scale " + std::to_string (scale) + ", offset " +
                          offset.toString().toStdString());
            const auto toPixels = juce::AffineTransform::scale (scale).translated (offset);
            const int width = (int) std::ceil (offset.x + 100.0f * scale);
            const int height = (int) std::ceil (offset.y + 50.0f * scale);
            juce::Path shape (top);
            shape.lineTo (100.0f, 60.0f);
            shape.lineTo (0.0f, 60.0f);
            shape.closeSubPath();
            std::vector<juce::Point<float>> polygon;
            for (juce::PathFlatteningIterator piece (shape, toPixels); piece.next();)
                polygon.emplace_back (piece.x1, piece.y1);

            juce::Image picture (juce::Image::RGB, width, height, true);
            ColumnFill (picture, wholeMask (width, height))
                .fillUnder (ColumnFill::TopEdge (top, toPixels, width, (float) height + 1.0f),
                            ColumnFill::plain (juce::Colours::white.withAlpha (opacity), height), offset.x,
                            offset.x + 100.0f * scale);

            int wrong = 0, largest = 0;
            juce::Point<int> first;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const int off = std::abs (picture.getPixelAt (x, y).getRed() -
                                              juce::roundToInt (255.0f * opacity * areaInPixel (polygon, x, y)));
                    largest = juce::jmax (largest, off);
                    if (off > (opacity < 1.0f ? 2 : 1) && wrong++ == 0)
                        first = {x, y};
                }
            if (wrong != 0)
                za::test::writeSnapshot (picture, "column-fill");
            EXPECT_EQ (wrong, 0) << "largest difference " << largest << ", first at " << first.toString().toStdString();
        }
}

TEST (ColumnFill, AVerticalGradientHasTheColoursJucesGradientHas)
{
    // Under a level top, each row takes the colour a JUCE gradient fill gives it, within the
    // rounding of blending; the rows above and below the gradient's ends take the end colours.
    const auto under = juce::Colour (0xfff4f1ea);
    const auto topColour = juce::Colour (0xb0e07020), bottomColour = juce::Colour (0x10e07020);
    for (const float scale : {1.0f, 2.0f, 1.25f})
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const int width = (int) std::ceil (20.0f * scale), height = (int) std::ceil (50.0f * scale);
        const float y1 = 5.0f * scale, y2 = 45.0f * scale;
        juce::Image byJuce (juce::Image::RGB, width, height, false), byRows (juce::Image::RGB, width, height, false);
        byJuce.clear (byJuce.getBounds(), under);
        byRows.clear (byRows.getBounds(), under);
        {
            juce::Graphics g (byJuce);
            g.setGradientFill (juce::ColourGradient (topColour, 0.0f, y1, bottomColour, 0.0f, y2, false));
            g.fillRect (byJuce.getBounds());
        }
        ColumnFill (byRows, wholeMask (width, height))
            .fillUnder (ColumnFill::TopEdge (0.0f, width), ColumnFill::vertical (topColour, y1, bottomColour, y2, height),
                        0.0f, (float) width);
        const auto difference = za::test::pixelsThatDiffer (byJuce, byRows, 2);
        EXPECT_EQ (difference.count, 0) << "largest difference " << difference.largest << ", first at "
                                        << difference.first.toString().toStdString();
    }
}
