#include "ScreenPixels.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
    #include <immintrin.h>
#endif

// The renderer's state as JUCE 7.0.5 keeps it; see the header.
#if JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5
    #define ZA_READS_JUCES_RENDERER 1
#else
    #define ZA_READS_JUCES_RENDERER 0
#endif

namespace family
{
namespace
{
std::atomic<int> copies{0};
} // namespace

int screenPixelCopies() noexcept { return copies.load (std::memory_order_relaxed); }

#if ZA_READS_JUCES_RENDERER
namespace
{
using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;

// The renderer keeps its state to itself (for its subclasses): a pointer to that member, taken
// through a subclass, reads it from any renderer.
struct OpenRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    static State* stateOf (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        if (renderer == nullptr)
            return nullptr;
        return (renderer->*(&OpenRenderer::stack)).operator->();
    }
};

// RGB pixels into ARGB ones, as PixelARGB::blend gives an opaque RGB pixel: its channels, alpha 255.
void expandPlain (const juce::uint8* from, juce::uint8* to, int count) noexcept
{
    for (int x = 0; x < count; ++x, from += 3, to += 4)
    {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 0xff;
    }
}

#if defined(__x86_64__)
// Four pixels a step; each step reads 16 bytes, so the last pixels are left to the plain loop.
__attribute__ ((target ("ssse3"))) void expandSsse3 (const juce::uint8* from, juce::uint8* to, int count) noexcept
{
    const __m128i spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32 ((int) 0xff000000u);
    int x = 0;
    for (; x + 6 <= count; x += 4)
    {
        const __m128i rgb = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 3 * x));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + 4 * x), _mm_or_si128 (_mm_shuffle_epi8 (rgb, spread), opaque));
    }
    expandPlain (from + 3 * x, to + 4 * x, count - x);
}

bool hasSsse3() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("ssse3");
}
const auto expand = hasSsse3() ? expandSsse3 : expandPlain;
#else
const auto expand = expandPlain;
#endif

bool onlyMoves (const juce::AffineTransform& t) noexcept
{
    // JUCE's own test for drawing an image as a copy.
    constexpr float tolerance = 0.002f;
    return std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance && std::abs (t.mat00 - 1.0f) < tolerance &&
           std::abs (t.mat11 - 1.0f) < tolerance;
}
} // namespace

std::optional<DeviceDrawing> deviceDrawingOf (juce::Graphics& g)
{
    const auto* state = OpenRenderer::stateOf (g);
    if (state == nullptr)
        return {};
    DeviceDrawing drawing{state->transform.getTransform(), state->interpolationQuality, true, {}};
    if (state->clip != nullptr)
    {
        const auto* rectangles = dynamic_cast<const RectangleClip*> (state->clip.get());
        drawing.clipIsRectangles = rectangles != nullptr;
        if (rectangles != nullptr)
            drawing.clip = rectangles->clip;
    }
    return drawing;
}

bool copyScreenPixels (juce::Graphics& g, const juce::Image& pixels, const juce::AffineTransform& toUser)
{
    auto* state = OpenRenderer::stateOf (g);
    if (state == nullptr || pixels.getFormat() != juce::Image::RGB)
        return false;
    if (state->clip == nullptr)
        return true; // nothing is drawn through an empty clip
    const auto* rectangles = dynamic_cast<const RectangleClip*> (state->clip.get());
    const auto targetFormat = state->image.getFormat();
    if (rectangles == nullptr || state->fillType.colour.getAlpha() != 0xff ||
        (targetFormat != juce::Image::RGB && targetFormat != juce::Image::ARGB))
        return false;
    const auto t = state->transform.getTransformWith (toUser);
    if (!onlyMoves (t))
        return false;

    // Where JUCE puts the picture: its translation in 1/256 pixel, rounded to the nearest pixel.
    const int x0 = ((int) (t.getTranslationX() * 256.0f) + 128) >> 8;
    const int y0 = ((int) (t.getTranslationY() * 256.0f) + 128) >> 8;
    const auto area = juce::Rectangle<int> (x0, y0, pixels.getWidth(), pixels.getHeight())
                          .getIntersection (state->image.getBounds());

    const juce::Image::BitmapData from (pixels, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (state->image, juce::Image::BitmapData::readWrite);
    if (from.pixelStride != 3 || to.pixelStride != (targetFormat == juce::Image::RGB ? 3 : 4))
        return false; // pictures laid out otherwise (an X image of 32-bit RGB pixels, say)
    for (const auto& clip : rectangles->clip)
    {
        const auto part = clip.getIntersection (area);
        for (int y = part.getY(); y < part.getBottom(); ++y)
        {
            const auto* source = from.getPixelPointer (part.getX() - x0, y - y0);
            auto* target = to.getPixelPointer (part.getX(), y);
            if (targetFormat == juce::Image::RGB)
                std::memcpy (target, source, (size_t) part.getWidth() * 3);
            else
                expand (source, target, part.getWidth());
        }
    }
    copies.fetch_add (1, std::memory_order_relaxed);
    return true;
}
#else
std::optional<DeviceDrawing> deviceDrawingOf (juce::Graphics&) { return {}; }
bool copyScreenPixels (juce::Graphics&, const juce::Image&, const juce::AffineTransform&) { return false; }
#endif
} // namespace family
