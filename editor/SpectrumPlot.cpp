/*
 * Turns one picture of analysis values into shapes and strengths for drawing: the band's edges and
 * tint, two closed glow outlines, two open spectrum lines and the marker of the hottest band. The
 * constructor fixes the plot area first, because the glows and the spectra are both measured from
 * it. Frequencies are placed on a log axis, while the analysis bands stand at equal steps across
 * the width.
 */
#include "SpectrumPlot.h"
#include <cmath>

float spectrumAxisX (float hz, float lo, float hi, float width) noexcept
{
    // From 2000 to 16000 Hz, 8000 Hz gives log 4 / log 8, two thirds of the width.
    const float t = std::log (hz / lo) / std::log (hi / lo);
    // Phrased as negations so that a NaN, such as from a negative frequency, also ends at the left
    // instead of passing through.
    if (!(hi > lo) || !(t > 0.0f))
        return 0.0f;
    return juce::jmin (t, 1.0f) * width;
}

SpectrumPlot::SpectrumPlot (const SpectrumPicture& pic, float width, float height)
    : area (0.0f, 0.0f, width, juce::jmax (0.0f, height - labelRoom))
{
    const float lo = pic.viewLowHz, hi = pic.viewHighHz;
    bandLeft = spectrumAxisX (pic.lowHz, lo, hi, width);
    // Held at or right of the left edge, so the band's width cannot turn negative.
    bandRight = juce::jmax (bandLeft, spectrumAxisX (pic.highHz, lo, hi, width));
    // Brighter in "Band" the more it takes out, and while the guide points at it.
    bandTint = pic.bandMode ? 0.07f + 0.2f * juce::jmin (1.0f, pic.reductionDb / 8.0f) +
                                  (pic.guideKind != 0 ? 0.12f : 0.0f)
                            : 0.03f;
    placeGlows (pic);
    placeSpectra (pic);

    // A guide level of 0.5 gives an opacity of 0.2 + 0.4 = 0.6; at 0 or below, 0.2 remains so that
    // the line stays visible.
    const bool showingLevel = pic.guideKind == 2;
    outLineWidth = showingLevel ? 3.2f : 1.8f;
    outLineAlpha =
        showingLevel ? (pic.guideLevel < 0.0f ? 0.2f : 0.2f + 0.8f * juce::jmin (pic.guideLevel, 1.0f)) : 1.0f;
}

void SpectrumPlot::placeGlows (const SpectrumPicture& pic)
{
    const float lo = pic.viewLowHz, hi = pic.viewHighHz;
    auto centreHz = [lo, hi] (int k) { return sool::SpectrumAnalyser::bandCentreHz (k, lo, hi); };
    std::array<float, numBands> glowHeights{}, heatHeights{};

    // The ess weights scaled to the strongest above 4 kHz; the strongest is the hottest band.
    float wmax = 0.0f, wmin = 1.0f;
    for (int k = 0; k < numBands; ++k)
        if (centreHz (k) >= 4000.0f)
        {
            wmax = juce::jmax (wmax, pic.weight[(size_t) k]);
            wmin = juce::jmin (wmin, pic.weight[(size_t) k]);
        }
    // With weaker weights than this the glow stays flat and hottest stays -1, which leaves out the
    // marker and its label.
    if (wmax > 0.2f)
    {
        // The floor is 0.8 of the weakest weight, which brings out the differences: for weights
        // from 0.5 to 1.0 the floor is 0.4 and the span 0.6, so 0.7 gives v = 0.5 and a height of
        // about 0.31. The least span of 0.05 limits the stretching of small, nearly equal weights.
        const float span = juce::jmax (0.05f, wmax - 0.8f * wmin);
        float best = 0.0f;
        for (int k = 0; k < numBands; ++k)
        {
            if (centreHz (k) < 4000.0f)
                continue;
            const float v = (pic.weight[(size_t) k] - 0.8f * wmin) / span;
            // A negative base with a fractional exponent would give NaN, so values below the floor
            // become 0 first.
            const float s = v < 0.0f ? 0.0f : std::pow (juce::jmin (v, 1.0f), 1.7f);
            if (s >= 0.03f)
                glowHeights[(size_t) k] = s;
            // The strict comparison leaves a tie with the lower band.
            if (s > best)
            {
                best = s;
                hottest = k;
            }
        }
    }
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        const float h = pic.heat[k];
        heatHeights[k] = h >= 0.04f ? std::pow (h, 1.1f) : 0.0f;
    }

    // Heights 0 ... 1 per analysis band, at the bands' middles, up to 85 % of the plot.
    const float bottom = area.getBottom(), bw = area.getWidth() / (float) numBands;
    // The height that a value of 1 reaches; the gradients start here.
    glowTop = bottom - 0.85f * area.getHeight();
    auto outline = [&] (const std::array<float, numBands>& heights)
    {
        juce::Path path;
        path.startNewSubPath (area.getX(), bottom);
        for (int k = 0; k < numBands; ++k)
            path.lineTo (area.getX() + ((float) k + 0.5f) * bw, bottom - 0.85f * area.getHeight() * heights[(size_t) k]);
        path.lineTo (area.getRight(), bottom);
        path.closeSubPath();
        return path.createPathWithRoundedCorners (1.6f * bw);
    };
    glow = outline (glowHeights);
    heat = outline (heatHeights);

    // Without a hottest band hottestHz stays 0, which the overlays read as no label.
    if (hottest >= 0)
    {
        hottestX = area.getX() + ((float) hottest + 0.5f) * bw;
        hottestHz = centreHz (hottest);
        marker.addTriangle (hottestX - 5.0f, area.getY(), hottestX + 5.0f, area.getY(), hottestX, area.getY() + 7.0f);
    }
}

void SpectrumPlot::placeSpectra (const SpectrumPicture& pic)
{
    // The top of the plot is topDb, the bottom 50 dB below; each band's level at its middle, joined
    // by curves through the midpoints between them.
    const float plotHeight = area.getHeight();
    auto curve = [&] (const std::array<float, numBands>& levels)
    {
        std::array<juce::Point<float>, numBands> pts;
        for (int k = 0; k < numBands; ++k)
        {
            // With topDb at -10, a level of -35 gives 25 / 50 = 0.5. A level at topDb or above
            // reaches 88 % of the plot's height, which leaves some room over the line.
            const float n = juce::jlimit (0.0f, 1.0f, (levels[(size_t) k] - (pic.topDb - 50.0f)) / 50.0f);
            pts[(size_t) k] = {area.getX() + ((float) k + 0.5f) / (float) numBands * area.getWidth(),
                               plotHeight - 1.0f - 0.88f * plotHeight * n};
        }
        juce::Path path;
        path.startNewSubPath (area.getX(), pts[0].y);
        // The first band's middle is half a band in from the side, so a level stretch joins it to
        // the edge; the last band gets the same.
        path.lineTo (pts[0]);
        // The bands' points are the control points and the curves end midway between them, so
        // neighbouring curves share a tangent there and join without a kink.
        for (size_t k = 1; k < (size_t) numBands; ++k)
            path.quadraticTo (pts[k - 1], (pts[k - 1] + pts[k]) * 0.5f);
        path.lineTo (pts[numBands - 1]);
        path.lineTo (area.getRight(), pts[numBands - 1].y);
        return path;
    };
    in = curve (pic.in);
    out = curve (pic.out);
}
