#include "ColumnFill.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace family
{
ColumnFill::ColumnFill (juce::Image& picture, const juce::Image& mask)
    : pixels (picture, juce::Image::BitmapData::readWrite)
    , maskPixels (mask, juce::Image::BitmapData::readOnly)
{
    jassert (picture.getBounds() == mask.getBounds() && mask.getFormat() == juce::Image::SingleChannel);
}

ColumnFill::RowColours ColumnFill::plain (juce::Colour colour, int rows)
{
    return RowColours ((size_t) juce::jmax (0, rows), colour.getPixelARGB());
}

ColumnFill::RowColours ColumnFill::vertical (juce::Colour top, float y1, juce::Colour bottom, float y2, int rows)
{
    RowColours colours ((size_t) juce::jmax (0, rows));
    const float span = y2 - y1;
    for (size_t row = 0; row < colours.size(); ++row)
    {
        const float t = span != 0.0f ? juce::jlimit (0.0f, 1.0f, ((float) row + 0.5f - y1) / span) : 1.0f;
        colours[row] = top.interpolatedWith (bottom, t).getPixelARGB();
    }
    return colours;
}

ColumnFill::TopEdge::TopEdge (const juce::Path& outline, const juce::AffineTransform& toPixels, int width, float none)
{
    width = juce::jmax (0, width);
    std::vector<juce::Line<float>> pieces;
    for (juce::PathFlatteningIterator piece (outline, toPixels); piece.next();)
        if (piece.x1 != piece.x2) // an upright piece adds no height of its own between its ends
            pieces.emplace_back (piece.x1, piece.y1, piece.x2, piece.y2);

    // The points: the column boundaries and the corners within the picture, in x order.
    x.reserve ((size_t) width + 1 + 2 * pieces.size());
    for (int c = 0; c <= width; ++c)
        x.push_back ((float) c);
    for (const auto& piece : pieces)
        for (const float end : {piece.getStartX(), piece.getEndX()})
            if (end > 0.0f && end < (float) width && end != std::floor (end))
                x.push_back (end);
    std::sort (x.begin(), x.end());
    x.erase (std::unique (x.begin(), x.end()), x.end());

    // At each point the highest piece there (the smallest y).
    y.assign (x.size(), none);
    for (const auto& piece : pieces)
    {
        const float x1 = piece.getStartX(), y1 = piece.getStartY(), x2 = piece.getEndX(), y2 = piece.getEndY();
        auto from = std::lower_bound (x.begin(), x.end(), juce::jmin (x1, x2));
        const auto to = std::upper_bound (from, x.end(), juce::jmax (x1, x2));
        for (; from != to; ++from)
        {
            const auto i = (size_t) (from - x.begin());
            y[i] = juce::jmin (y[i], y1 + (y2 - y1) * ((*from - x1) / (x2 - x1)));
        }
    }

    firstOf.resize ((size_t) width + 1);
    for (size_t i = 0, c = 0; i < x.size() && c <= (size_t) width; ++i)
        if (x[i] == (float) c)
            firstOf[c++] = i;
}

ColumnFill::TopEdge::TopEdge (float level, int width)
{
    width = juce::jmax (0, width);
    for (int c = 0; c <= width; ++c)
    {
        x.push_back ((float) c);
        y.push_back (level);
        firstOf.push_back ((size_t) c);
    }
}

float ColumnFill::coverage (float y0, float y1, int row) noexcept
{
    // How much of the row lies below the edge at t across the column: clamp (a + b t, 0, 1).
    const float a = (float) row + 1.0f - y0, b = y0 - y1;
    // The integral of clamp (u, 0, 1).
    auto integral = [] (float u) { return u <= 0.0f ? 0.0f : u < 1.0f ? 0.5f * u * u : u - 0.5f; };
    if (std::abs (b) < 1.0e-4f)
        return juce::jlimit (0.0f, 1.0f, a + 0.5f * b);
    return juce::jlimit (0.0f, 1.0f, (integral (a + b) - integral (a)) / b);
}

namespace
{
// The share of the pixel row under the edge's points first ... last (one column) and between
// left and right: the pieces between the points, each cut to left ... right and weighted by its
// width.
float shareUnder (const ColumnFill::TopEdge& edge, size_t first, size_t last, int row, float left, float right) noexcept
{
    const auto& x = edge.x;
    const auto& y = edge.y;
    if (last == first + 1 && left <= x[first] && x[last] <= right)
        return ColumnFill::coverage (y[first], y[last], row);
    float share = 0.0f;
    for (size_t i = first; i < last; ++i)
    {
        const float from = juce::jmax (x[i], left), to = juce::jmin (x[i + 1], right);
        if (!(to > from))
            continue;
        auto at = [&] (float where) { return y[i] + (y[i + 1] - y[i]) * ((where - x[i]) / (x[i + 1] - x[i])); };
        share += (to - from) * ColumnFill::coverage (at (from), at (to), row);
    }
    return share;
}

template <typename Pixel>
void fillColumns (juce::Image::BitmapData& pixels, const juce::Image::BitmapData& mask, const ColumnFill::TopEdge& edge,
                  const ColumnFill::RowColours& colours, float left, float right)
{
    const int width = juce::jmin (pixels.width, (int) edge.firstOf.size() - 1);
    const int height = juce::jmin (pixels.height, (int) colours.size());
    const int firstColumn = juce::jmax (0, (int) std::floor (left));
    const int endColumn = juce::jmin (width, (int) std::ceil (right));
    if (firstColumn >= endColumn || height <= 0)
        return;

    // Per column: its share of [left, right], the first row the edge touches and the first row
    // wholly below it.
    const auto columns = (size_t) (endColumn - firstColumn);
    std::vector<float> share (columns);
    std::vector<int> touched (columns), solid (columns);
    for (int x = firstColumn; x < endColumn; ++x)
    {
        const auto i = (size_t) (x - firstColumn);
        share[i] = juce::jlimit (0.0f, 1.0f, juce::jmin ((float) x + 1.0f, right) - juce::jmax ((float) x, left));
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        bool finite = true;
        for (size_t k = edge.firstOf[(size_t) x]; k <= edge.firstOf[(size_t) x + 1]; ++k)
        {
            finite = finite && std::isfinite (edge.y[k]);
            top = juce::jmin (top, edge.y[k]);
            bottom = juce::jmax (bottom, edge.y[k]);
        }
        // An edge that is not a number (a level gone wrong) draws nothing in its column.
        if (!finite)
        {
            touched[i] = solid[i] = height;
            continue;
        }
        touched[i] = juce::jlimit (0, height, (int) std::floor (juce::jlimit (-1.0f, (float) height, top)));
        solid[i] = juce::jlimit (touched[i], height, (int) std::floor (juce::jlimit (-1.0f, (float) height, bottom)) + 1);
    }

    for (int y = 0; y < height; ++y)
    {
        auto* line = pixels.getLinePointer (y);
        const auto* maskLine = mask.getLinePointer (y);
        const auto colour = colours[(size_t) y];
        if (colour.getAlpha() == 0)
            continue;
        for (int x = firstColumn; x < endColumn; ++x)
        {
            const auto i = (size_t) (x - firstColumn);
            if (y < touched[i])
                continue;
            const float masked = (float) maskLine[x * mask.pixelStride];
            const float amount =
                y < solid[i] ? masked * shareUnder (edge, edge.firstOf[(size_t) x], edge.firstOf[(size_t) x + 1], y,
                                                    left, right)
                             : masked * share[i];
            const auto level = (juce::uint32) (amount + 0.5f);
            auto& pixel = *reinterpret_cast<Pixel*> (line + x * pixels.pixelStride);
            if (level >= 255)
                pixel.blend (colour);
            else if (level > 0)
                pixel.blend (colour, level);
        }
    }
}
} // namespace

void ColumnFill::fillUnder (const TopEdge& edge, const RowColours& colours, float left, float right)
{
    if (pixels.pixelFormat == juce::Image::RGB)
        fillColumns<juce::PixelRGB> (pixels, maskPixels, edge, colours, left, right);
    else if (pixels.pixelFormat == juce::Image::ARGB)
        fillColumns<juce::PixelARGB> (pixels, maskPixels, edge, colours, left, right);
}
} // namespace family
