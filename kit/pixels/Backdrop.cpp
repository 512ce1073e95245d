#include "Backdrop.h"
#include "ScreenPixels.h"

namespace family
{
void Backdrop::draw (juce::Graphics& g, const juce::Component& owner, juce::int64 key,
                     const std::function<void (juce::Graphics&)>& paint)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (const auto* kept = keep (scale, owner, key, paint))
        drawPixels (g, *kept, scale);
    else
        paint (g);
}

const juce::Image* Backdrop::keep (float scale, const juce::Component& owner, juce::int64 key,
                                   const std::function<void (juce::Graphics&)>& paint)
{
    // A component at whole design coordinates lands on whole pixels at a whole scale.
    if (scale < 1.0f || scale != std::round (scale) || owner.getWidth() <= 0 || owner.getHeight() <= 0)
        return nullptr;

    const int width = owner.getWidth() * (int) scale, height = owner.getHeight() * (int) scale;
    if (!picture.isValid() || key != pictureKey || scale != pictureScale || picture.getWidth() != width ||
        picture.getHeight() != height)
    {
        // Without alpha where the owner's picture fills it all, which JUCE copies rather than
        // blends; with it for a component painted on its own, which has nothing under it.
        picture = juce::Image (owner.getParentComponent() != nullptr ? juce::Image::RGB : juce::Image::ARGB, width,
                               height, true);
        juce::Graphics kept (picture);
        kept.addTransform (juce::AffineTransform::scale (scale));
        paint (kept);
        pictureKey = key;
        pictureScale = scale;
    }
    return &picture;
}

void Backdrop::drawPixels (juce::Graphics& g, const juce::Image& pixels, float scale, juce::Point<float> offset)
{
    // Copied pixel for pixel: the picture's pixels are the screen's, so the transform that draws
    // it is a whole-pixel move, which JUCE copies (the low quality only keeps it from smoothing
    // over a rounding error in the inverse scale).
    const auto toUser = juce::AffineTransform::translation (-offset.x, -offset.y).scaled (1.0f / scale);
    if (copyScreenPixels (g, pixels, toUser))
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (pixels, toUser);
}

juce::int64 Backdrop::keyOf (std::initializer_list<juce::int64> values) noexcept
{
    // FNV-1a over the values' bytes.
    juce::uint64 hash = 14695981039346656037ull;
    for (const auto value : values)
        for (int byte = 0; byte < 8; ++byte)
            hash = (hash ^ (((juce::uint64) value >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    return (juce::int64) hash;
}

void paintOwnersPicture (juce::Graphics& g, const juce::Component& component)
{
    auto* owner = component.getParentComponent();
    if (owner == nullptr)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (-component.getPosition());
    owner->paint (g);
}
} // namespace family
