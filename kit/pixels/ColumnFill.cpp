#include "ColumnFill.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__x86_64__)
    #include <immintrin.h>
#elif defined(__SSE2__)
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
// (channel + destination x (256 - alpha) / 256, saturated), many pixels a step where the
// processor allows.
#if defined(__x86_64__)
// Thirty-two RGB pixels (96 bytes) a step, where the processor has AVX2.
__attribute__ ((target ("avx2"))) int blendRunAvx2 (juce::uint8* at, int count, const juce::uint8* pattern,
                                                    juce::uint8 alpha) noexcept
{
    const __m256i add[3] = {_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (pattern)),
                            _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (pattern + 32)),
                            _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (pattern + 64))};
    const __m256i keep = _mm256_set1_epi16 ((short) (0x100 - alpha));
    const __m256i zero = _mm256_setzero_si256();
    int done = 0;
    for (; done + 32 <= count; done += 32)
        for (int part = 0; part < 3; ++part)
        {
            // Unpacking and packing both work within each 16-byte lane, so every byte returns to
            // its place.
            auto* bytes = reinterpret_cast<__m256i*> (at + 3 * done + 32 * part);
            const __m256i was = _mm256_loadu_si256 (bytes);
            const __m256i low = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (was, zero), keep), 8);
            const __m256i high = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (was, zero), keep), 8);
            _mm256_storeu_si256 (bytes, _mm256_adds_epu8 (_mm256_packus_epi16 (low, high), add[part]));
        }
    return done;
}

bool processorHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
#endif

// Sixteen RGB pixels (48 bytes) a step with SSE2, which every x86-64 processor has.
int blendRunSse2 ([[maybe_unused]] juce::uint8* at, [[maybe_unused]] int count,
                  [[maybe_unused]] const juce::uint8* pattern, [[maybe_unused]] juce::uint8 alpha) noexcept
{
    int done = 0;
#if defined(__SSE2__)
    const __m128i add[3] = {_mm_loadu_si128 (reinterpret_cast<const __m128i*> (pattern)),
                            _mm_loadu_si128 (reinterpret_cast<const __m128i*> (pattern + 16)),
                            _mm_loadu_si128 (reinterpret_cast<const __m128i*> (pattern + 32))};
    const __m128i keep = _mm_set1_epi16 ((short) (0x100 - alpha));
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
#endif
    return done;
}

using RunBlender = int (*) (juce::uint8*, int, const juce::uint8*, juce::uint8) noexcept;
RunBlender widestRunBlender() noexcept
{
#if defined(__x86_64__)
    if (processorHasAvx2())
        return blendRunAvx2;
#endif
    return blendRunSse2;
}
RunBlender runBlender = widestRunBlender();

template <typename Pixel>
void blendRun (juce::uint8* at, int stride, int count, juce::PixelARGB colour) noexcept
{
    int done = 0;
    if constexpr (std::is_same_v<Pixel, juce::PixelRGB>)
    {
        if (count >= 16)
        {
            // The colour's channels in the picture's byte order, repeated over 96 bytes.
            juce::uint8 pattern[96];
            juce::PixelRGB one;
            one.set (colour);
            for (int i = 0; i < 32; ++i)
                std::memcpy (pattern + 3 * i, &one, 3);
            done = runBlender (at, count, pattern, colour.getAlpha());
            if (count - done >= 16)
                done += blendRunSse2 (at + 3 * done, count - done, pattern, colour.getAlpha());
        }
    }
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

    const int stride = pixels.pixelStride;
    auto pixelAt = [&] (int i, int y) { return pixels.getLinePointer (y) + (firstColumn + i) * stride; };
    auto maskAt = [&] (int i, int y)
    { return (float) mask.getLinePointer (y)[(firstColumn + i) * mask.pixelStride]; };
    // Where the mask's row is not empty (some) and where it is whole, in this layer's columns.
    auto someOf = [&] (int y)
    {
        const auto& spans = maskSpans[(size_t) y];
        return ColumnFill::Span{juce::jmax (0, spans.some.from - firstColumn),
                                juce::jmin ((int) columns, spans.some.to - firstColumn)};
    };
    auto wholeOf = [&] (int y)
    {
        const auto& spans = maskSpans[(size_t) y];
        const auto some = someOf (y);
        return ColumnFill::Span{juce::jmax (some.from, spans.whole.from - firstColumn),
                                juce::jmin (some.to, spans.whole.to - firstColumn)};
    };
    auto isWhole = [&] (size_t i) { return share[i] == 1.0f; };

    // The pixels the edge crosses, and every pixel of a column only partly inside left ... right:
    // a column at a time, each by its share.
    for (size_t i = 0; i < columns; ++i)
    {
        const auto x = i + (size_t) firstColumn;
        const int last = isWhole (i) ? solid[i] : height;
        for (int y = touched[i]; y < last; ++y)
        {
            const auto colour = colours[(size_t) y];
            const auto some = someOf (y);
            if (colour.getAlpha() == 0 || (int) i < some.from || (int) i >= some.to)
                continue;
            const float under =
                y < solid[i] ? shareUnder (edge, edge.firstOf[x], edge.firstOf[x + 1], y, left, right) : share[i];
            blendPixel<Pixel> (pixelAt ((int) i, y), colour, maskAt ((int) i, y) * under);
        }
    }

    // Below the edge, where the mask covers part of a pixel (its sides and corners): by that part.
    const int firstSolid = *std::min_element (solid.begin(), solid.end());
    for (int y = firstSolid; y < height; ++y)
    {
        const auto colour = colours[(size_t) y];
        if (colour.getAlpha() == 0)
            continue;
        const auto some = someOf (y), whole = wholeOf (y);
        auto partlyMasked = [&] (int from, int to)
        {
            for (int i = from; i < to; ++i)
                if (isWhole ((size_t) i) && y >= solid[(size_t) i])
                    blendPixel<Pixel> (pixelAt (i, y), colour, maskAt (i, y));
        };
        if (whole.from >= whole.to)
            partlyMasked (some.from, some.to);
        else
        {
            partlyMasked (some.from, whole.from);
            partlyMasked (whole.to, some.to);
        }
    }

    // The rest, wholly below the edge and inside the mask, in runs of whole rows: the area below
    // the edge cut into rectangles as wide as they go (a stack of the columns' tops, lowest
    // first), each row of each blended in one run.
    auto fillRectangle = [&] (int from, int to, int top, int bottom)
    {
        for (int y = top; y < bottom; ++y)
        {
            const auto colour = colours[(size_t) y];
            const auto whole = wholeOf (y);
            const int a = juce::jmax (from, whole.from), b = juce::jmin (to, whole.to);
            if (colour.getAlpha() != 0 && a < b)
                blendRun<Pixel> (pixelAt (a, y), stride, b - a, colour);
        }
    };
    struct Step
    {
        int from, top;
    };
    std::vector<Step> steps;
    for (size_t i = 0; i <= columns; ++i)
    {
        const int top = i < columns && isWhole (i) ? solid[i] : height;
        int from = (int) i;
        while (!steps.empty() && steps.back().top < top)
        {
            const auto higher = steps.back();
            steps.pop_back();
            const int bottom = steps.empty() ? top : juce::jmin (top, steps.back().top);
            fillRectangle (higher.from, (int) i, higher.top, bottom);
            from = higher.from;
        }
        if (steps.empty() || steps.back().top > top)
            steps.push_back ({from, top});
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
