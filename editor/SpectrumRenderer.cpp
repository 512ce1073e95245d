/*
 * Renders the spectrum view into an image and keeps whatever has not changed since the last call.
 * pictureOf repaints the backdrop and the two coverage masks when their keys change, and composes
 * the frame anew when the backdrop, the palette or the picture did. A frame starts as a copy of
 * the backdrop; the plot's layers are drawn within a plain rectangle, their corners are taken back
 * to the backdrop, and the labels and pills go on top. The painting steps share toPixels, the map
 * from view coordinates to pixels, which pictureOf sets before it calls them.
 */
#include "SpectrumRenderer.h"
#include "kit/pixels/Backdrop.h"
#include "kit/pixels/ColumnFill.h"
#include <cmath>
#include <cstring>

namespace
{
// A fractional alpha as a whole byte, nearest, 0 ... 255.
juce::uint8 alphaByte (float a) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (a * 255.0f)); }

// Used both to clip the backdrop's tint and to make the rounded mask, so that the tint and the cut
// corners follow the same outline.
juce::Path roundedPlot (const SpectrumPlot& plot)
{
    juce::Path rounded;
    rounded.addRoundedRectangle (plot.area, SpectrumPlot::corner);
    return rounded;
}
} // namespace

// The returned reference is to the renderer's own frame, which a later call may repaint or
// replace. The plot must be laid out from this same `pic` at the view's size: it is not part of
// any key, so a plot that differed on its own would not cause a repaint.
const juce::Image& SpectrumRenderer::pictureOf (const juce::Component& view, const SpectrumPicture& pic,
                                                const SpectrumPlot& plot, const FamilyPalette& palette, float scale,
                                                juce::Point<float> offset)
{
    using family::Backdrop;
    // Rounded up so that a partly covered last pixel is included: 700 wide at scale 1.25 with an
    // offset of 0.5 is 875.5, so 876 pixels.
    const int width = (int) std::ceil (offset.x + (float) view.getWidth() * scale);
    const int height = (int) std::ceil (offset.y + (float) view.getHeight() * scale);
    // What decides where the shapes fall on the pixels. The masks depend on nothing else, so they
    // outlive a change of palette or of the spectra.
    const auto placeKey = Backdrop::keyOf ({view.getWidth(), view.getHeight(), Backdrop::bitsOf (scale),
                                            Backdrop::bitsOf (offset.x), Backdrop::bitsOf (offset.y)});
    toPixels = juce::AffineTransform::scale (scale).translated (offset);

    // Under everything: the owner's painting of the view's place (with alpha where there is none,
    // for a view painted on its own), the plot's tint and the labels.
    const auto format = view.getParentComponent() != nullptr ? juce::Image::RGB : juce::Image::ARGB;
    // Adds what paintBackdrop reads besides the place: the colours, the view's position over its
    // owner's painting, and the frequency range that places the labels. Anything else drawn into
    // the backdrop has to be added here, or a stale one would be kept.
    const auto newBackdropKey =
        Backdrop::keyOf ({placeKey, palette.key(), view.getX(), view.getY(), Backdrop::bitsOf (pic.viewLowHz),
                          Backdrop::bitsOf (pic.viewHighHz), (juce::int64) format});
    const bool newBackdrop = !backdrop.isValid() || newBackdropKey != backdropKey;
    if (newBackdrop)
    {
        // Cleared first, so that an image with alpha starts out transparent.
        backdrop = juce::Image (format, width, height, true);
        juce::Graphics b (backdrop);
        b.addTransform (toPixels);
        paintBackdrop (b, view, pic, plot, palette);
        backdropKey = newBackdropKey;
    }
    if (!plotMask.isValid() || placeKey != maskKey)
    {
        // The plot's rectangle, which the layers are drawn within, and its rounded outline, which
        // cuts their corners afterwards (a path clip would cost every layer an edge table).
        auto coverage = [&] (auto draw)
        {
            // White on a cleared single-channel image leaves each byte as the pixel's coverage: 0
            // outside, 255 fully inside, and between them on an edge.
            juce::Image image (juce::Image::SingleChannel, width, height, true);
            juce::Graphics m (image);
            m.addTransform (toPixels);
            m.setColour (juce::Colours::white);
            draw (m);
            return image;
        };
        plotMask = coverage ([&] (juce::Graphics& m) { m.fillRect (plot.area); });
        roundedMask = coverage ([&] (juce::Graphics& m) { m.fillPath (roundedPlot (plot)); });
        maskKey = placeKey;
    }

    const auto newFrameKey = Backdrop::keyOf ({newBackdropKey, palette.key()});
    // A new backdrop calls for a new frame even when the picture is the same, because the frame
    // contains a copy of it.
    if (newBackdrop || !frame.isValid() || newFrameKey != frameKey || !(pic == framed))
    {
        // The old image is reused while size and format fit, which also makes the row copy below
        // valid. A new one need not be cleared, since the copy overwrites it.
        if (!frame.isValid() || frame.getBounds() != backdrop.getBounds() || frame.getFormat() != format)
            frame = juce::Image (format, width, height, false);
        {
            // The inner block ends this direct access to the pixels before the frame is drawn
            // into. Rows are copied one by one because an image's lines may be padded.
            const juce::Image::BitmapData from (backdrop, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < from.height; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (from.width * from.pixelStride));
        }
        paintPlot (plot, pic, palette);
        // Has to come between the two paintings: it needs the finished layers, and run after the
        // overlays it would also wipe out parts of edge lines and pills that lie in the corners.
        cutCorners (plot);
        juce::Graphics g (frame);
        g.addTransform (toPixels);
        paintOverlays (g, plot, pic, palette);
        frameKey = newFrameKey;
        framed = pic;
    }
    return frame;
}

void SpectrumRenderer::paintBackdrop (juce::Graphics& b, const juce::Component& view, const SpectrumPicture& pic,
                                      const SpectrumPlot& plot, const FamilyPalette& p)
{
    family::paintOwnersPicture (b, view);
    {
        // The clip ends with this block; the labels lie below the plot and would otherwise be cut
        // away.
        juce::Graphics::ScopedSaveState clipped (b);
        b.reduceClipRegion (roundedPlot (plot));
        b.setColour (p.track.withAlpha ((juce::uint8) 0x66));
        b.fillRect (plot.area);
    }
    b.setColour (p.textDim);
    b.setFont (familyFont (10.5f, false));
    const float lo = pic.viewLowHz, hi = pic.viewHighHz, bottom = plot.area.getBottom();
    // A label needs its frequency inside the range, the top end excluded: a view from 2000 to 8000
    // Hz shows 3k, 4k and 6k but not 8k, half of which would hang over the right side.
    for (const auto& [hz, label] : {std::pair{3000.0f, "3k"}, std::pair{4000.0f, "4k"}, std::pair{6000.0f, "6k"},
                                    std::pair{8000.0f, "8k"}, std::pair{12000.0f, "12k"}})
        if (lo <= hz && hz < hi)
            b.drawText (label,
                        juce::Rectangle<float> (spectrumAxisX (hz, lo, hi, (float) view.getWidth()) - 14.0f,
                                                bottom + 3.0f, 28.0f, 14.0f),
                        juce::Justification::centred, true);
}

void SpectrumRenderer::paintPlot (const SpectrumPlot& plot, const SpectrumPicture& pic, const FamilyPalette& p)
{
    using family::ColumnFill;
    const int rows = frame.getHeight(), columns = frame.getWidth();
    const float none = (float) rows + 1.0f; // an edge below the picture: nothing filled
    const auto left = plot.area.getTopLeft().transformedBy (toPixels);
    const auto right = plot.area.getBottomRight().transformedBy (toPixels);
    auto inPixels = [this] (float x, float y) { return juce::Point<float> (x, y).transformedBy (toPixels); };
    // Any x would do, since toPixels only scales and shifts.
    auto yInPixels = [&inPixels] (float y) { return inPixels (0.0f, y).y; };
    // Takes the line by value, so the plot's own path stays open and can be stroked without the
    // sides and the bottom.
    auto closedDown = [&plot] (juce::Path line)
    {
        line.lineTo (plot.area.getRight(), plot.area.getBottom());
        line.lineTo (plot.area.getX(), plot.area.getBottom());
        line.closeSubPath();
        return line;
    };

    // Within the plot's rectangle, on whole pixels (cutCorners rounds it afterwards).
    juce::Graphics g (frame);
    // Widened to whole pixels so that the clip stays a plain rectangle.
    g.reduceClipRegion (plot.area.transformedBy (toPixels).getSmallestIntegerContainer());
    g.addTransform (toPixels);
    auto stroke = [&g] (const juce::Path& line, const juce::PathStrokeType& type, juce::Colour colour)
    {
        g.setColour (colour);
        g.strokePath (line, type);
    };

    // `fill` and `g` work on the same frame in turns, so the order of the calls below is the
    // stacking order: band, glows, marker, input, output, and the hint last.
    ColumnFill fill (frame, plotMask);
    {
        // The band, across the plot's height.
        fill.fillUnder (ColumnFill::TopEdge (left.y, columns),
                        ColumnFill::plain (p.accent.withAlpha (alphaByte (plot.bandTint)), rows),
                        inPixels (plot.bandLeft, 0.0f).x, inPixels (plot.bandRight, 0.0f).x);
        // The glows, faded from their top to the bottom.
        auto glow = [&] (const juce::Path& outline, float topAlpha, float bottomAlpha)
        {
            // The gradient starts at glowTop for all columns, not at each column's own height, so
            // a low part of the glow begins further down the fade than a peak does.
            fill.fillUnder (ColumnFill::TopEdge (outline, toPixels, columns, none),
                            ColumnFill::vertical (p.accent.withAlpha (alphaByte (topAlpha)), yInPixels (plot.glowTop),
                                                  p.accent.withAlpha (alphaByte (bottomAlpha)), right.y, rows),
                            left.x, right.x);
        };
        glow (plot.glow, 0.3f, 0.04f);
        glow (plot.heat, 0.5f, 0.08f);
    }
    if (plot.hottest >= 0)
    {
        g.setColour (p.accent);
        g.fillPath (plot.marker);
    }
    // The fill goes before its line, which would otherwise be tinted by it.
    fill.fillUnder (ColumnFill::TopEdge (closedDown (plot.in), toPixels, columns, none),
                    ColumnFill::plain (p.textDim.withAlpha ((juce::uint8) 0x33), rows), left.x, right.x);
    stroke (plot.in, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
            p.textDim.withAlpha ((juce::uint8) 0x8c));
    // The output comes after the input, so where the two overlap the output is on top.
    fill.fillUnder (ColumnFill::TopEdge (closedDown (plot.out), toPixels, columns, none),
                    ColumnFill::vertical (p.accent.withAlpha ((juce::uint8) 0x73),
                                          yInPixels (plot.area.getY() + 0.1f * plot.area.getHeight()),
                                          p.accent.withAlpha ((juce::uint8) 0x08), right.y, rows),
                    left.x, right.x);
    stroke (plot.out,
            juce::PathStrokeType (plot.outLineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded),
            p.accent.withAlpha (alphaByte (plot.outLineAlpha)));

    if (!pic.hasSignal)
    {
        // Two crossing rectangles leave out the four corner squares without needing a path clip: a
        // plot of 700 x 200 gives 680 x 200 and 700 x 180. The clip is not restored, so anything
        // drawn later through `g` here would be bound by it too.
        const auto whole = plot.area.toNearestInt();
        const int corner = (int) SpectrumPlot::corner;
        juce::RectangleList<int> straight (whole.reduced (corner, 0));
        straight.add (whole.reduced (0, corner));
        g.reduceClipRegion (straight);
        g.setColour (p.textDim);
        g.setFont (familyFont (12.0f, true));
        g.drawText ("play some audio", plot.area, juce::Justification::centred, true);
    }
}

void SpectrumRenderer::paintOverlays (juce::Graphics& g, const SpectrumPlot& plot, const SpectrumPicture& pic,
                                      const FamilyPalette& p)
{
    const auto& area = plot.area;
    const auto smallFont = familyFont (10.5f, false);
    // 0 means that no band stood out.
    if (plot.hottestHz > 0.0f)
    {
        g.setColour (p.textDim);
        g.setFont (smallFont);
        // Centred on the marker but kept 2 inside the plot: in one 700 wide, a marker at 690 would
        // start the label at 630, which is held to 578 so that it ends at 698. The left limit is
        // applied last and wins when the plot is too narrow for both.
        const float x =
            juce::jmax (area.getX() + 2.0f, juce::jmin (plot.hottestX - 60.0f, area.getX() + area.getWidth() - 122.0f));
        g.drawText ("hottest esses " + juce::String (plot.hottestHz / 1000.0f, 1) + "k",
                    juce::Rectangle<float> (x, area.getBottom() - 16.0f, 120.0f, 13.0f), juce::Justification::centred,
                    true);
    }

    // The edges with their pills: dim while Auto places them, accent once they are set by hand.
    const float xl = plot.bandLeft, xh = plot.bandRight;
    for (const bool lower : {true, false})
    {
        const float edgeX = lower ? xl : xh;
        g.setColour (p.text.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (juce::Rectangle<float> (edgeX - 0.5f, area.getY(), 1.0f, area.getHeight()));

        // The pills stand outside the band, 3 away from their edges; the 43 is that gap plus the
        // pill's width of 40.
        float pillX = lower ? xl - 43.0f : xh + 3.0f;
        // A lower edge at 30 would put its pill at -13, so it moves to 2 and then covers the edge
        // line.
        if (pillX < area.getX() + 2.0f)
            pillX = area.getX() + 2.0f;
        if (pillX + 40.0f > area.getRight() - 2.0f)
            pillX = area.getRight() - 2.0f - 40.0f;
        // The pill stands on whole pixels of the screen and is drawn from its own corner, so that
        // its shadow, the same shape wherever the band's edge has moved it, is blurred only once.
        const auto corner = juce::Point<float> (pillX, area.getY() + 5.0f).transformedBy (toPixels);
        // Rounded in pixels and mapped back to view units: at scale 1.5 without an offset, a
        // corner at 101 falls on 151.5, is rounded to 152 and returns as about 101.33.
        const auto onPixels = juce::Point<float> (std::round (corner.x), std::round (corner.y))
                                  .transformedBy (toPixels.inverted());
        // Undoes the shift at the end of each pass, so the second edge is not placed relative to
        // the first pill.
        juce::Graphics::ScopedSaveState moved (g);
        g.addTransform (juce::AffineTransform::translation (onPixels));
        const juce::Rectangle<float> pill (40.0f, 20.0f);
        juce::Path pillPath;
        pillPath.addRoundedRectangle (pill, 10.0f);
        auto& shadow = lower ? lowerPillShadow : upperPillShadow;
        shadow.setColour (family::shadowColour (p, 0.15f, 0.5f));
        shadow.drawForPath (g, pillPath);
        g.setColour (p.thumb);
        g.fillPath (pillPath);
        g.setColour (pic.autoBand ? p.textDim : p.accent);
        g.setFont (familyFont (11.0f, false));
        g.drawText (juce::String ((lower ? pic.lowHz : pic.highHz) / 1000.0f, 1) + "k", pill,
                    juce::Justification::centred, true);
    }

    if (pic.guideKind != 0 && pic.guideText.isNotEmpty())
    {
        // Only a guide without a level thickens the edges; one with a level shows it through the
        // output line's width and opacity.
        if (pic.guideKind == 1)
        {
            g.setColour (p.accent);
            g.drawLine (xl, area.getY(), xl, area.getBottom(), 2.6f);
            g.drawLine (xh, area.getY(), xh, area.getBottom(), 2.6f);
        }
        const auto font = smallFont.withExtraKerningFactor (0.05f);
        const float boxWidth = font.getStringWidthFloat (pic.guideText) + 12.0f;
        // Centred on the band, then kept 4 inside the plot: edges at 300 and 500 with a box 100
        // wide give 350.
        float boxX = (xl + xh) * 0.5f - boxWidth * 0.5f;
        if (boxX < area.getX() + 4.0f)
            boxX = area.getX() + 4.0f;
        else
            boxX = juce::jmin (boxX, area.getX() + area.getWidth() - boxWidth - 4.0f);
        // Below the pills, which take up 5 to 25 under the plot's top.
        const juce::Rectangle<float> box (boxX, area.getY() + 36.5f, boxWidth, 15.0f);
        g.setColour (p.panel.withAlpha ((juce::uint8) 0xeb));
        g.fillRoundedRectangle (box, 7.5f);
        g.setColour (p.accent);
        g.setFont (font);
        g.drawText (pic.guideText, box, juce::Justification::centred, true);
    }
}

void SpectrumRenderer::cutCorners (const SpectrumPlot& plot)
{
    // Where the rounded outline covers less of a pixel than the rectangle the layers were drawn
    // in, the layers are taken back towards the backdrop by that much.
    const auto box =
        plot.area.transformedBy (toPixels).getSmallestIntegerContainer().getIntersection (frame.getBounds());
    // The backdrop, the frame and both masks are made at the same width and height, so one x and y
    // finds the same pixel in all four.
    const juce::Image::BitmapData under (backdrop, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData over (frame, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData rectangle (plotMask, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData rounded (roundedMask, juce::Image::BitmapData::readOnly);
    // The corners, and two columns at each side where a fractional edge may lie.
    const int corner = (int) std::ceil (SpectrumPlot::corner * toPixels.mat00) + 2;
    for (int y = box.getY(); y < box.getBottom(); ++y)
    {
        // Between the corner rows the two outlines can differ only at the straight sides, so just
        // two columns there are looked at.
        const bool cornerRows = y < box.getY() + corner || y >= box.getBottom() - corner;
        auto cut = [&] (int from, int to)
        {
            for (int x = juce::jmax (from, box.getX()); x < juce::jmin (to, box.getRight()); ++x)
            {
                // At least 1, so that a pixel the rectangle does not touch causes no division by
                // zero; with nothing to keep it simply returns to the backdrop.
                const int keep = rounded.getLinePointer (y)[x],
                          drawn = juce::jmax (1, (int) rectangle.getLinePointer (y)[x]);
                // Equal coverage means that the outline takes nothing away here, so the pixel
                // stays as drawn.
                if (keep >= drawn)
                    continue;
                const auto* was = under.getPixelPointer (x, y);
                auto* is = over.getPixelPointer (x, y);
                // The difference is taken as int because it may be negative. With 64 of 255 kept,
                // a backdrop of 100 and a layer of 200 give 100 + 100 * 64 / 255 = 125. The alpha
                // byte can be mixed like the colours, because JUCE's ARGB pixels are
                // premultiplied.
                for (int c = 0; c < over.pixelStride; ++c)
                    is[c] = (juce::uint8) (was[c] + ((int) is[c] - (int) was[c]) * keep / drawn);
            }
        };
        const int sides = cornerRows ? corner : 2;
        cut (box.getX(), box.getX() + sides);
        cut (box.getRight() - sides, box.getRight());
    }
}
