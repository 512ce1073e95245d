#include "ColumnFill.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace family
{
ColumnFill::ColumnFill (juce::Image& picture, const juce::Image& mask)
    : pixels (picture, juce::Image::BitmapData::readWrite)
    , maskPixels (mask, juce::Image::BitmapData::readOnly)
{
    jassert (picture.getBounds() == mask.getBounds() && mask.getFormat() == juce::Image::SingleChannel);
    // Where each row of the mask is not empty and where it is whole: one run each, the mask being
    // of a convex area.
    maskRows.resize ((size_t) maskPixels.height);
    for (int y = 0; y < maskPixels.height; ++y)
    {
        const auto* line = maskPixels.getLinePointer (y);
        auto at = [&] (int x) { return line[x * maskPixels.pixelStride]; };
        Span some{0, maskPixels.width};
        while (some.from < some.to && at (some.from) == 0)
            ++some.from;
        while (some.to > some.from && at (some.to - 1) == 0)
            --some.to;
        Span whole = some;
        while (whole.from < whole.to && at (whole.from) != 255)
            ++whole.from;
        while (whole.to > whole.from && at (whole.to - 1) != 255)
            --whole.to;
        maskRows[(size_t) y] = {some, whole};
    }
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

    // The points: the column boundaries and the corners within the picture, merged in x order.
    std::vector<float> corners;
    corners.reserve (2 * pieces.size());
    for (const auto& piece : pieces)
        for (const float end : {piece.getStartX(), piece.getEndX()})
            if (end > 0.0f && end < (float) width && end != std::floor (end))
                corners.push_back (end);
    if (!std::is_sorted (corners.begin(), corners.end()))
        std::sort (corners.begin(), corners.end());
    x.reserve ((size_t) width + 1 + corners.size());
    size_t next = 0;
    for (int c = 0; c <= width; ++c)
    {
        for (; next < corners.size() && corners[next] < (float) c; ++next)
            if (x.empty() || corners[next] != x.back())
                x.push_back (corners[next]);
        x.push_back ((float) c);
    }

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

// One pixel blended with `colour` at `amount` (0 ... 255) of its opacity, as JUCE blends.
template <typename Pixel>
inline void blendPixel (juce::uint8* at, juce::PixelARGB colour, float amount) noexcept
{
    const auto level = (juce::uint32) (amount + 0.5f);
    auto& pixel = *reinterpret_cast<Pixel*> (at);
    if (level >= 255)
        pixel.blend (colour);
    else if (level > 0)
        pixel.blend (colour, level);
}

// A run of `count` pixels blended wholly with `colour`: what PixelRGB::blend does to each
// (channel + destination x (256 - alpha) / 256, saturated), sixteen pixels a step where SSE2 is.
template <typename Pixel>
void blendRun (juce::uint8* at, int stride, int count, juce::PixelARGB colour) noexcept
{
    int done = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Pixel, juce::PixelRGB>)
    {
        // The colour's channels in the picture's byte order, repeated over 48 bytes.
        alignas (16) juce::uint8 pattern[48];
        juce::PixelRGB one;
        one.set (colour);
        for (int i = 0; i < 16; ++i)
            std::memcpy (pattern + 3 * i, &one, 3);
        const __m128i add[3] = {_mm_load_si128 (reinterpret_cast<const __m128i*> (pattern)),
                                _mm_load_si128 (reinterpret_cast<const __m128i*> (pattern + 16)),
                                _mm_load_si128 (reinterpret_cast<const __m128i*> (pattern + 32))};
        const __m128i keep = _mm_set1_epi16 ((short) (0x100 - colour.getAlpha()));
        const __m128i zero = _mm_setzero_si128();
        for (; done + 16 <= count; done += 16)
            for (int part = 0; part < 3; ++part)
            {
                auto* bytes = reinterpret_cast<__m128i*> (at + 3 * done + 16 * part);
                const __m128i was = _mm_loadu_si128 (bytes);
                const __m128i low = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (was, zero), keep), 8);
                const __m128i high = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (was, zero), keep), 8);
                _mm_storeu_si128 (bytes, _mm_adds_epu8 (_mm_packus_epi16 (low, high), add[part]));
            }
    }
#endif
    for (int i = done; i < count; ++i)
        reinterpret_cast<Pixel*> (at + i * stride)->blend (colour);
}

template <typename Pixel>
void fillColumns (juce::Image::BitmapData& pixels, const juce::Image::BitmapData& mask,
                  const std::vector<ColumnFill::MaskRow>& maskSpans, const ColumnFill::TopEdge& edge,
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

    // Columns in blocks: a row wholly below every column of a block, inside the mask and the
    // block's columns wholly inside left ... right, is one run of a single colour.
    constexpr int block = 8;
    const auto blocks = (columns + block - 1) / block;
    std::vector<int> blockTouched (blocks, height), blockSolid (blocks, 0);
    std::vector<char> blockWhole (blocks);
    for (size_t b = 0; b < blocks; ++b)
    {
        bool whole = true;
        for (size_t i = b * block; i < juce::jmin (columns, (b + 1) * block); ++i)
        {
            blockTouched[b] = juce::jmin (blockTouched[b], touched[i]);
            blockSolid[b] = juce::jmax (blockSolid[b], solid[i]);
            whole = whole && share[i] == 1.0f;
        }
        blockWhole[b] = whole;
    }

    // Above every column's edge nothing is filled; below every column's edge a row is one run.
    const int anyTouched = *std::min_element (touched.begin(), touched.end());
    const int allSolid = *std::max_element (solid.begin(), solid.end());
    // The columns wholly inside left ... right (all but maybe the first and the last).
    int wholeFrom = 0, wholeTo = (int) columns;
    while (wholeFrom < wholeTo && share[(size_t) wholeFrom] != 1.0f)
        ++wholeFrom;
    while (wholeTo > wholeFrom && share[(size_t) wholeTo - 1] != 1.0f)
        --wholeTo;

    const int stride = pixels.pixelStride;
    for (int y = anyTouched; y < height; ++y)
    {
        const auto colour = colours[(size_t) y];
        if (colour.getAlpha() == 0)
            continue;
        auto* line = pixels.getLinePointer (y) + firstColumn * stride;
        const auto* maskLine = mask.getLinePointer (y) + firstColumn * mask.pixelStride;
        // The mask's spans in this layer's columns.
        const auto& spans = maskSpans[(size_t) y];
        const ColumnFill::Span masked{spans.whole.from - firstColumn, spans.whole.to - firstColumn},
            some{juce::jmax (0, spans.some.from - firstColumn), juce::jmin ((int) columns, spans.some.to - firstColumn)};
        if (some.from >= some.to)
            continue;
        if (y >= allSolid)
        {
            const int from = juce::jmax (masked.from, wholeFrom), to = juce::jmin (masked.to, wholeTo);
            auto onePixel = [&] (int i)
            {
                blendPixel<Pixel> (line + i * stride, colour,
                                   (float) maskLine[i * mask.pixelStride] * share[(size_t) i]);
            };
            if (from < to)
            {
                blendRun<Pixel> (line + from * stride, stride, to - from, colour);
                for (int i = some.from; i < from; ++i)
                    onePixel (i);
                for (int i = to; i < some.to; ++i)
                    onePixel (i);
            }
            else
                for (int i = some.from; i < some.to; ++i)
                    onePixel (i);
            continue;
        }
        int run = -1; // the first column of the run of whole pixels being gathered
        auto endRun = [&] (int at)
        {
            if (run >= 0)
                blendRun<Pixel> (line + run * stride, stride, at - run, colour);
            run = -1;
        };
        for (size_t b = 0; b < blocks; ++b)
        {
            const int from = (int) (b * block), to = (int) juce::jmin (columns, (b + 1) * block);
            if (y < blockTouched[b] || to <= some.from || some.to <= from)
            {
                endRun (from);
                continue;
            }
            if (y >= blockSolid[b] && blockWhole[b] && masked.holds (from, to))
            {
                if (run < 0)
                    run = from;
                continue;
            }
            endRun (from);
            for (int i = juce::jmax (from, some.from); i < juce::jmin (to, some.to); ++i)
            {
                const auto column = (size_t) i;
                if (y < touched[column])
                    continue;
                if (y >= solid[column] && share[column] == 1.0f && masked.holds (i, i + 1))
                {
                    reinterpret_cast<Pixel*> (line + i * stride)->blend (colour);
                    continue;
                }
                const float inMask = (float) maskLine[i * mask.pixelStride];
                const auto x = column + (size_t) firstColumn;
                const float amount =
                    y < solid[column]
                        ? inMask * shareUnder (edge, edge.firstOf[x], edge.firstOf[x + 1], y, left, right)
                        : inMask * share[column];
                blendPixel<Pixel> (line + i * stride, colour, amount);
            }
        }
        endRun ((int) columns);
    }
}
} // namespace

void ColumnFill::fillUnder (const TopEdge& edge, const RowColours& colours, float left, float right)
{
    if (pixels.pixelFormat == juce::Image::RGB)
        fillColumns<juce::PixelRGB> (pixels, maskPixels, maskRows, edge, colours, left, right);
    else if (pixels.pixelFormat == juce::Image::ARGB)
        fillColumns<juce::PixelARGB> (pixels, maskPixels, maskRows, edge, colours, left, right);
}

} // namespace family
