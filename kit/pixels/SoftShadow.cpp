#include "SoftShadow.h"
#include <algorithm>
#include <array>

namespace
{
// One pass of the three-tap average down every column at once: row y becomes the average of rows
// y - 1, y and y + 1 as they were before the pass (the first and last rows average two rows, still
// divided by three, as JUCE does).
void averageDown (juce::uint8* rows, int width, int height, std::vector<juce::uint8>& previous,
                  std::vector<juce::uint8>& current)
{
    const auto w = (size_t) width;
    // The rows never overlap the two saved copies; saying so lets the compiler work on many
    // columns per instruction.
    // (s + 1) / 3 for s up to 3 x 255 as a multiply by 21846 / 65536, exact over that range and
    // done in 16-bit lanes.
    auto average = [w] (const juce::uint8* __restrict a, const juce::uint8* __restrict b,
                        const juce::uint8* __restrict c, juce::uint8* __restrict out)
    {
        for (size_t x = 0; x < w; ++x)
        {
            const auto sum = (juce::uint16) (a[x] + b[x] + c[x] + 1);
            out[x] = (juce::uint8) (((juce::uint32) sum * 21846u) >> 16);
        }
    };
    auto* above = previous.data();
    auto* here = current.data();
    std::copy (rows, rows + w, above);
    for (size_t x = 0; x < w; ++x)
        rows[x] = (juce::uint8) ((rows[x] + rows[w + x] + 1u) / 3u);
    for (int y = 1; y < height - 1; ++y)
    {
        auto* row = rows + (size_t) y * w;
        std::copy (row, row + w, here);
        average (above, here, row + w, row);
        std::swap (above, here);
    }
    auto* last = rows + (size_t) (height - 1) * w;
    for (size_t x = 0; x < w; ++x)
        last[x] = (juce::uint8) ((above[x] + last[x] + 1u) / 3u);
}

// The largest rectangle, among those centred on the middle row, in which the blurred mask is fully
// opaque: there the shadow is one flat colour.
juce::Rectangle<int> solidMiddle (const std::vector<juce::uint8>& mask, int width, int height)
{
    const int cx = width / 2, cy = height / 2;
    auto at = [&] (int x, int y) { return mask[(size_t) y * (size_t) width + (size_t) x]; };
    if (at (cx, cy) != 255)
        return {};

    // Rows grow out from the middle in pairs; the columns shrink to what every row so far allows.
    int left = 0, right = width;
    juce::Rectangle<int> best;
    for (int k = 0; cy - k >= 0 && cy + k < height; ++k)
    {
        for (const int y : {cy - k, cy + k})
        {
            if (at (cx, y) != 255)
                return best;
            int l = cx, r = cx + 1;
            while (l > left && at (l - 1, y) == 255)
                --l;
            while (r < right && at (r, y) == 255)
                ++r;
            left = l;
            right = r;
        }
        const juce::Rectangle<int> candidate (left, cy - k, right - left, 2 * k + 1);
        if (candidate.getWidth() * candidate.getHeight() > best.getWidth() * best.getHeight())
            best = candidate;
    }
    return best;
}

// In tiles, so that both sides stay in the cache.
void transpose (const juce::uint8* from, juce::uint8* to, int width, int height)
{
    constexpr int tile = 32;
    for (int y0 = 0; y0 < height; y0 += tile)
        for (int x0 = 0; x0 < width; x0 += tile)
            for (int y = y0; y < juce::jmin (y0 + tile, height); ++y)
                for (int x = x0; x < juce::jmin (x0 + tile, width); ++x)
                    to[(size_t) x * (size_t) height + (size_t) y] = from[(size_t) y * (size_t) width + (size_t) x];
}
} // namespace

SoftShadow::SoftShadow (juce::Colour c, int r, juce::Point<int> o)
    : colour (c)
    , radius (r)
    , offset (o)
{
}

void SoftShadow::drawForPath (juce::Graphics& g, const juce::Path& path)
{
    // The same area as juce::DropShadow's when nothing clips it: the path's box, moved, grown by the radius.
    const auto whole = (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
    if (whole.getWidth() <= 2 || whole.getHeight() <= 2 || !g.clipRegionIntersects (whole))
        return;
    if (!shaded || !(shadedColour == colour) || !(shadedPath == path))
        render (path);
    // JUCE draws a picture at the opacity of the colour last set: the shadow is its own colour,
    // whatever was drawn before it.
    juce::Graphics::ScopedSaveState opaque (g);
    g.setOpacity (1.0f);

    // Where the shadow is flat, a plain fill gives the same colour for a fraction of the cost of
    // blending (and, at a scale, resampling) the image; the image covers only the soft ring around
    // it. At a scale the two share the pixels on their border, each covering its part; blended one
    // after the other such a pixel comes out darker by at most a x a / 4 for a shadow of opacity a:
    // under 1 % for the faint shadows this is used for, so a darker one is drawn as one image.
    const auto device = family::deviceDrawingOf (g);
    const int scale = screenPictureScale (device);
    const auto quality = device ? device->quality : juce::Graphics::mediumResamplingQuality;
    if (flat.isEmpty())
    {
        drawShade (g, scale, quality);
        return;
    }
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path ring;
        ring.addRectangle (area.toFloat());
        ring.addRectangle (flat.toFloat());
        ring.setUsingNonZeroWinding (false);
        g.reduceClipRegion (ring);
        drawShade (g, scale, quality);
    }
    g.setColour (colour);
    g.fillRect (flat.toFloat());
}

int SoftShadow::screenPictureScale (const std::optional<family::DeviceDrawing>& device) const
{
    // JUCE resamples the shadow to the same pixels every time where the scale is whole and the
    // shadow's corner on a whole pixel, and where the clip takes in whole rows of it and more at
    // both sides (JUCE moves an edge that lies on or beyond the right side of the clip's box a
    // little inside it, and so covers the last column only partly).
    if (!keepsScreenPictures || !device || !device->clipIsRectangles)
        return 0;
    const auto& t = device->transform;
    const int scale = juce::roundToInt (t.mat00);
    const auto corner = area.getPosition().toFloat().transformedBy (t);
    if (scale < 2 || t.mat00 != (float) scale || t.mat11 != (float) scale || t.mat01 != 0.0f || t.mat10 != 0.0f ||
        corner.x != std::round (corner.x) || corner.y != std::round (corner.y))
        return 0;
    const int left = (int) corner.x, right = left + area.getWidth() * scale;
    for (const auto& part : device->clip)
        if (part.getY() < (int) corner.y + area.getHeight() * scale && part.getBottom() > (int) corner.y &&
            (part.getX() >= left || part.getRight() <= right))
            return 0;
    return scale;
}

void SoftShadow::drawShade (juce::Graphics& g, int scale, juce::Graphics::ResamplingQuality quality)
{
    if (scale == 0)
    {
        g.drawImageAt (shade, area.getX(), area.getY());
        return;
    }
    if (scale != onScreenScale || quality != onScreenQuality)
    {
        onScreen = {};
        onScreenScale = scale;
        onScreenQuality = quality;
        drawsAtScale = 0;
    }
    // Resampled as it is drawn, in a picture a pixel larger all round, so that its edges lie
    // inside the picture's box as they lie inside the clip's.
    if (!onScreen.isValid() && ++drawsAtScale >= 2)
    {
        onScreen = juce::Image (juce::Image::ARGB, area.getWidth() * scale + 2, area.getHeight() * scale + 2, true);
        juce::Graphics resampled (onScreen);
        resampled.setImageResamplingQuality (quality);
        resampled.addTransform (juce::AffineTransform::scale ((float) scale).translated (1.0f, 1.0f));
        resampled.drawImageAt (shade, 0, 0);
    }
    if (!onScreen.isValid())
    {
        g.drawImageAt (shade, area.getX(), area.getY());
        return;
    }
    const float pixel = 1.0f / (float) scale;
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (onScreen, juce::AffineTransform::scale (pixel).translated ((float) area.getX() - pixel,
                                                                                      (float) area.getY() - pixel));
}

void SoftShadow::render (const juce::Path& path)
{
    onScreen = {};
    drawsAtScale = 0;
    shadedPath = path;
    shadedColour = colour;
    shaded = true;
    area = (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
    const int w = area.getWidth(), h = area.getHeight();

    if (mask.getWidth() != w || mask.getHeight() != h)
    {
        mask = juce::Image (juce::Image::SingleChannel, w, h, true);
        shade = juce::Image (juce::Image::ARGB, w, h, false);
    }
    else
    {
        mask.clear (mask.getBounds());
    }
    {
        juce::Graphics maskGraphics (mask);
        maskGraphics.setColour (juce::Colours::white);
        maskGraphics.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()),
                                                                         (float) (offset.y - area.getY())));
    }

    const auto size = (size_t) w * (size_t) h;
    pixels.resize (size);
    turned.resize (size);
    previous.resize ((size_t) juce::jmax (w, h));
    current.resize (previous.size());
    {
        const juce::Image::BitmapData bits (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            std::copy (bits.getLinePointer (y), bits.getLinePointer (y) + w, pixels.data() + (size_t) y * (size_t) w);
    }

    // The blur juce::DropShadow applies: 2 x radius passes of the three-tap average across, then as
    // many down. The passes across run down the columns of a turned copy.
    transpose (pixels.data(), turned.data(), w, h);
    for (int pass = 0; pass < 2 * radius; ++pass)
        averageDown (turned.data(), h, w, previous, current);
    transpose (turned.data(), pixels.data(), h, w);
    for (int pass = 0; pass < 2 * radius; ++pass)
        averageDown (pixels.data(), w, h, previous, current);

    {
        // Premultiplied: each channel of the colour scaled by the mask times the colour's alpha.
        const juce::Image::BitmapData bits (shade, juce::Image::BitmapData::writeOnly);
        const juce::uint32 alpha = colour.getAlpha(), red = colour.getRed(), green = colour.getGreen(),
                           blue = colour.getBlue();
        std::array<juce::PixelARGB, 256> shades;
        for (juce::uint32 m = 0; m < 256; ++m)
        {
            const juce::uint32 a = (m * alpha + 127u) / 255u;
            shades[m].setARGB ((juce::uint8) a, (juce::uint8) ((red * a + 127u) / 255u),
                               (juce::uint8) ((green * a + 127u) / 255u), (juce::uint8) ((blue * a + 127u) / 255u));
        }
        for (int y = 0; y < h; ++y)
        {
            auto* out = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
            const auto* in = pixels.data() + (size_t) y * (size_t) w;
            for (int x = 0; x < w; ++x)
                out[x] = shades[in[x]];
        }
    }

    flat = {};
    const auto middle = solidMiddle (pixels, w, h) + area.getPosition();
    if (colour.getFloatAlpha() <= 0.2f && middle.getWidth() * middle.getHeight() * 4 >= w * h)
        flat = middle;
}

SoftShadowPerComponent::SoftShadowPerComponent (int r, juce::Point<int> o)
    : radius (r)
    , offset (o)
{
}

SoftShadow& SoftShadowPerComponent::of (juce::Component& component, juce::Colour colour)
{
    for (auto& [owner, shadow] : shadows)
        if (owner.get() == &component)
        {
            shadow->setColour (colour);
            return *shadow;
        }
    shadows.erase (std::remove_if (shadows.begin(), shadows.end(), [] (const auto& s) { return s.first == nullptr; }),
                   shadows.end());
    shadows.emplace_back (&component, std::make_unique<SoftShadow> (colour, radius, offset));
    return *shadows.back().second;
}
