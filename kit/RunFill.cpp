#include "RunFill.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace family
{
RunColour::RunColour (juce::PixelARGB c) noexcept
    : colour (c)
    , keep ((std::uint16_t) (0x100 - c.getAlpha()))
{
    // The colour's bytes in the picture's order, over 16 pixels.
    juce::PixelRGB source;
    source.set (c);
    std::uint8_t channel[3];
    std::memcpy (channel, &source, 3);
    for (int i = 0; i < chunk; i += 3)
        for (int k = 0; k < 3; ++k)
            pattern[i + k] = channel[k];
}

namespace
{
// Each byte of an RGB pixel gets what PixelRGB::blend gives its channel: the colour's channel plus
// the byte times (256 - alpha) / 256, rounded down, at most 255. The same steps for every byte, so
// that the compiler does many at once.
[[gnu::always_inline]] inline void blendBytesInline (std::uint8_t* bytes, int count, const std::uint16_t* pattern,
                                                     int chunk, std::uint16_t keep) noexcept
{
    int i = 0;
    for (; i + chunk <= count; i += chunk)
    {
        std::uint8_t* b = bytes + i;
        for (int j = 0; j < chunk; ++j)
        {
            const auto sum = (std::uint16_t) (pattern[j] + (std::uint16_t) ((std::uint16_t) (b[j] * keep) >> 8));
            b[j] = (std::uint8_t) std::min<std::uint16_t> (sum, 255);
        }
    }
    for (int j = 0; i < count; ++i, ++j)
    {
        const auto sum = (std::uint16_t) (pattern[j] + (std::uint16_t) ((std::uint16_t) (bytes[i] * keep) >> 8));
        bytes[i] = (std::uint8_t) std::min<std::uint16_t> (sum, 255);
    }
}

void blendBytesPlain (std::uint8_t* bytes, int count, const std::uint16_t* pattern, int chunk,
                      std::uint16_t keep) noexcept
{
    blendBytesInline (bytes, count, pattern, chunk, keep);
}

#if defined(__x86_64__)
// Twice the bytes at once, where the processor has AVX2.
__attribute__ ((target ("avx2"))) void blendBytesAvx2 (std::uint8_t* bytes, int count, const std::uint16_t* pattern,
                                                         int chunk, std::uint16_t keep) noexcept
{
    blendBytesInline (bytes, count, pattern, chunk, keep);
}

bool hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
const auto blendBytes = hasAvx2() ? blendBytesAvx2 : blendBytesPlain;
#else
const auto blendBytes = blendBytesPlain;
#endif
} // namespace

namespace
{
// A run too short to be worth laying the colour out for: as JUCE does it, pixel by pixel.
constexpr int shortRun = 16;
void blendEach (juce::PixelRGB* run, juce::PixelARGB colour, int width) noexcept
{
    for (; width > 0; --width)
        (run++)->blend (colour);
}
} // namespace

void RunColour::blend (juce::PixelRGB* run, int width) const noexcept
{
    if (width < shortRun)
        blendEach (run, colour, width);
    else
        blendBytes (reinterpret_cast<std::uint8_t*> (run), 3 * width, pattern, chunk, keep);
}

void blendRun (juce::PixelRGB* run, juce::PixelARGB colour, int width) noexcept
{
    if (width < shortRun)
        blendEach (run, colour, width);
    else
        RunColour (colour).blend (run, width);
}

namespace
{
// What JUCE's fillers do for each part of an edge table, on the picture's pixels.
class Lines
{
public:
    Lines (const juce::Image::BitmapData& p, juce::Point<int> o)
        : pixels (p)
        , origin (o)
    {
    }

    void setLine (int y) noexcept { line = reinterpret_cast<juce::PixelRGB*> (pixels.getLinePointer (y - origin.y)); }
    juce::PixelRGB* at (int x) const noexcept { return line + (x - origin.x); }

private:
    const juce::Image::BitmapData& pixels;
    juce::Point<int> origin;
    juce::PixelRGB* line = nullptr;
};

// JUCE's SolidColour filler (blending, RGB), runs blended at once.
struct SolidRuns : Lines
{
    SolidRuns (const juce::Image::BitmapData& p, juce::Point<int> o, juce::PixelARGB c)
        : Lines (p, o)
        , colour (c)
        , whole (c)
    {
    }

    void setEdgeTableYPos (int y) noexcept { setLine (y); }
    void handleEdgeTablePixel (int x, int level) const noexcept { at (x)->blend (colour, (juce::uint32) level); }
    void handleEdgeTablePixelFull (int x) const noexcept { at (x)->blend (colour); }
    void handleEdgeTableLine (int x, int width, int level) const noexcept
    {
        auto c = colour;
        c.multiplyAlpha (level);
        if (c.getAlpha() >= 0xff)
            for (auto* p = at (x); width > 0; --width)
                (p++)->set (c);
        else if (level >= 0xff)
            whole.blend (at (x), width); // multiplyAlpha (255) leaves the colour as it is
        else
            blendRun (at (x), c, width);
    }
    void handleEdgeTableLineFull (int x, int width) const noexcept { handleEdgeTableLine (x, width, 255); }

    juce::PixelARGB colour;
    RunColour whole;
};

// JUCE's linear gradient filler (RGB); where the gradient is vertical, a line is one colour and its
// runs are blended at once.
struct GradientRuns : Lines, juce::RenderingHelpers::GradientPixelIterators::Linear
{
    using Linear = juce::RenderingHelpers::GradientPixelIterators::Linear;

    GradientRuns (const juce::Image::BitmapData& p, juce::Point<int> o, const juce::ColourGradient& gradient,
                  const juce::AffineTransform& transform, const juce::PixelARGB* table, int entries)
        : Lines (p, o)
        , Linear (gradient, transform, table, entries - 1)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        setLine (y);
        setY (y);
        lineColour.reset();
    }
    void handleEdgeTablePixel (int x, int level) const noexcept
    {
        at (x)->blend (getPixel (x), (juce::uint32) level);
    }
    void handleEdgeTablePixelFull (int x) const noexcept { at (x)->blend (getPixel (x)); }
    void handleEdgeTableLine (int x, int width, int level) const noexcept
    {
        auto* p = at (x);
        if (!vertical)
        {
            for (; width > 0; --width, ++x)
                if (level < 0xff)
                    (p++)->blend (getPixel (x), (juce::uint32) level);
                else
                    (p++)->blend (getPixel (x));
            return;
        }
        if (level >= 0xff)
        {
            if (width < shortRun)
            {
                blendEach (p, linePix, width);
                return;
            }
            if (!lineColour)
                lineColour.emplace (linePix);
            lineColour->blend (p, width);
            return;
        }
        // PixelRGB::blend (colour, level) scales each of the colour's channels (alpha too) by
        // level / 256, rounded down, then blends.
        const auto c = linePix;
        const auto scaled = [level] (juce::uint8 v) { return (juce::uint8) (((juce::uint32) level * v) >> 8); };
        blendRun (p,
                  juce::PixelARGB (scaled (c.getAlpha()), scaled (c.getRed()), scaled (c.getGreen()),
                                   scaled (c.getBlue())),
                  width);
    }
    void handleEdgeTableLineFull (int x, int width) const noexcept { handleEdgeTableLine (x, width, 255); }

    mutable std::optional<RunColour> lineColour; // this line's colour, laid out once it is needed
};
} // namespace

RunFiller::RunFiller (juce::Image& picture, juce::Point<int> o)
    : pixels (picture, juce::Image::BitmapData::readWrite)
    , origin (o)
{
    jassert (picture.getFormat() == juce::Image::RGB);
}

void RunFiller::fill (const juce::EdgeTable& shape, juce::Colour colour)
{
    jassert (juce::Rectangle<int> (origin.x, origin.y, pixels.width, pixels.height)
                 .contains (shape.getMaximumBounds()));
    SolidRuns runs (pixels, origin, colour.getPixelARGB());
    shape.iterate (runs);
}

void RunFiller::fill (const juce::EdgeTable& shape, const juce::ColourGradient& gradient,
                      const juce::AffineTransform& transform)
{
    jassert (juce::Rectangle<int> (origin.x, origin.y, pixels.width, pixels.height)
                 .contains (shape.getMaximumBounds()));
    jassert (!gradient.isRadial);
    // As the window's graphics prepare a gradient: its colour lookup table, and the transform
    // moved half a pixel (to the pixels' centres), applied to its points where that is all it is.
    auto t = transform.translated (-0.5f, -0.5f);
    auto g = gradient;
    if (t.isOnlyTranslation())
    {
        g.point1.applyTransform (t);
        g.point2.applyTransform (t);
        t = {};
    }
    juce::HeapBlock<juce::PixelARGB> table;
    const int entries = g.createLookupTable (t, table);
    GradientRuns runs (pixels, origin, g, t, table, entries);
    shape.iterate (runs);
}
} // namespace family
