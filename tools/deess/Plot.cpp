/*
 * Draws the picture of one rendered file and writes it as PNG into a pending file. writePlot is
 * the way in for a render: it draws under a lock, then encodes through the pending file's stream,
 * leaving the commit to its caller. drawPlot works down the page, each part cutting its strip off
 * the remaining rectangle, so the order of the cuts is the layout. Both panels set aside margins
 * for their labels in the same way, then turn levels, frequencies and times into pixels within
 * what is left.
 */
#include "Plot.h"
#include "Failure.h"
#include "PendingFile.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "processor/SpectrumAnalyser.h"
#include <cmath>
#include <mutex>

namespace deess
{
namespace
{
constexpr int width = 1200, height = 760;

// The first byte is the opacity: bandShade at 0x22 (about 13 %) and takenOut at 0x66 (40 %) let
// the grid drawn before them show through.
const juce::Colour paper{0xfff7f6f2}, ink{0xff2b2b2b}, grid{0xffdedbd2}, bandShade{0x22e08a1e}, inputColour{0xff8a8a8a},
    outputColour{0xff1f6f8b}, takenOut{0x66e08a1e}, reductionColour{0xffd2691e}, essMark{0xffe8b04a};

// The product's own typeface, built into the program: a font looked up by name falls back to
// whatever the machine has, and the picture would differ from one machine to the next.
juce::Font font (float size) { return familyFont (size, false); }

// 2000 becomes "2k" and 2500 "2.5k"; below 1000 the fraction is dropped, so 999.9 gives "999".
std::string hzText (float hz)
{
    return hz >= 1000.0f
               ? juce::String (hz / 1000.0f, hz < 10000.0f && std::fmod (hz, 1000.0f) != 0.0f ? 1 : 0).toStdString() +
                     "k"
               : std::to_string ((int) hz);
}

// Band k's centre, where the analysis measured it.
float bandCentreHz (int k, float low, float high) { return sool::SpectrumAnalyser::bandCentreHz (k, low, high); }

struct SpectrumAxes
{
    juce::Rectangle<float> area;
    float lowHz, highHz, topDb, bottomDb;

    // Logarithmic: equal ratios take equal widths. In a view from 2000 to 16000 Hz, 4000 Hz lies a
    // third of the way across (log 2 / log 8). Nothing is clamped here, so a caller must keep hz
    // inside the view or draw outside the panel; hz and both limits must be above zero.
    float x (float hz) const
    {
        return area.getX() + area.getWidth() * std::log (hz / lowHz) / std::log (highHz / lowHz);
    }
    // Levels off the scale are held at its edge, so a very quiet band runs along the bottom line
    // instead of leaving the panel.
    float y (float db) const
    {
        return area.getY() + area.getHeight() * (topDb - std::clamp (db, bottomDb, topDb)) / (topDb - bottomDb);
    }
};

// Joins the bands from lowest to highest. drawSpectrum relies on that order when it extends the
// path into a closed area; no levels give an empty path.
juce::Path spectrumPath (const SpectrumAxes& axes, const std::vector<float>& levels)
{
    juce::Path path;
    for (int k = 0; k < (int) levels.size(); ++k)
    {
        const juce::Point<float> p{axes.x (bandCentreHz (k, axes.lowHz, axes.highHz)), axes.y (levels[(size_t) k])};
        if (k == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

void drawSpectrum (juce::Graphics& g, const PlotInput& in, juce::Rectangle<float> area)
{
    const auto all = in.stats.spectrum (false);
    const auto esses = in.stats.spectrum (true);
    g.setColour (ink);
    g.setFont (font (15.0f));
    // Kept for later: the title takes the left of this row and the legend its right end.
    const auto legendRow = area.removeFromTop (24.0f);
    g.drawText (esses.frames > 0 ? "Spectrum during esses (bold) and over the whole file (thin)"
                                 : "Spectrum over the whole file (no sibilant frames)",
                legendRow, juce::Justification::centredLeft);
    // Room for the dB labels at the left and the frequency labels below, which are drawn back into
    // these strips.
    area.removeFromLeft (44.0f);
    area.removeFromBottom (22.0f);

    float top = -200.0f;
    for (const auto* levels : {&all.in, &all.out, &esses.in, &esses.out})
        for (float v : *levels)
            top = std::max (top, v);
    // The loudest value of the four curves, rounded up to a multiple of ten: a peak of -23.4 dB
    // gives a scale from -20 down to -90. With nothing above -190 dB the scale starts at 0.
    top = top > -190.0f ? 10.0f * std::ceil (top / 10.0f) : 0.0f;
    const SpectrumAxes axes{area, in.viewLowHz, in.viewHighHz, top, top - 70.0f};

    g.setFont (font (12.0f));
    // Both ends are whole multiples of ten, so the steps are exact and the line at topDb is
    // reached: eight lines in all.
    for (float db = axes.bottomDb; db <= axes.topDb; db += 10.0f)
    {
        g.setColour (grid);
        g.drawHorizontalLine ((int) axes.y (db), area.getX(), area.getRight());
        g.setColour (ink);
        g.drawText (juce::String ((int) db) + " dB",
                    juce::Rectangle<float> (area.getX() - 44.0f, axes.y (db) - 8.0f, 40.0f, 16.0f),
                    juce::Justification::centredRight);
    }
    for (float hz : {2000.0f, 3000.0f, 4000.0f, 5000.0f, 6000.0f, 8000.0f, 10000.0f, 12000.0f, 16000.0f})
    {
        if (hz < axes.lowHz || hz > axes.highHz)
            continue;
        g.setColour (grid);
        g.drawVerticalLine ((int) axes.x (hz), area.getY(), area.getBottom());
        g.setColour (ink);
        g.drawText (hzText (hz) + "Hz",
                    juce::Rectangle<float> (axes.x (hz) - 30.0f, area.getBottom() + 2.0f, 60.0f, 18.0f),
                    juce::Justification::centred);
    }

    // The band in effect at the end of the file.
    const float bandLeft = axes.x (std::clamp (in.report.bandLowHz, axes.lowHz, axes.highHz));
    // A band reaching beyond the view is cut at its border, since x() would place it outside the
    // panel.
    const float bandRight = axes.x (std::clamp (in.report.bandHighHz, axes.lowHz, axes.highHz));
    g.setColour (bandShade);
    g.fillRect (juce::Rectangle<float> (bandLeft, area.getY(), bandRight - bandLeft, area.getHeight()));

    // The thin whole-file curves go first, so that the bold ones and the shaded area lie over
    // them.
    if (all.frames > 0)
    {
        g.setColour (inputColour.withAlpha (0.7f));
        g.strokePath (spectrumPath (axes, all.in), juce::PathStrokeType (1.2f));
        g.setColour (outputColour.withAlpha (0.7f));
        g.strokePath (spectrumPath (axes, all.out), juce::PathStrokeType (1.2f));
    }
    if (esses.frames > 0)
    {
        // What was taken out during the esses: the area between input and output.
        auto between = spectrumPath (axes, esses.in);
        // The path already runs along the input from low to high; this goes back along the output
        // from the last band to the first. With three bands the corners are input 0, 1, 2, then
        // output 2, 1, 0. The area is filled wherever the curves differ, also where the output is
        // the higher one.
        for (int k = (int) esses.out.size(); --k >= 0;)
            between.lineTo (axes.x (bandCentreHz (k, axes.lowHz, axes.highHz)), axes.y (esses.out[(size_t) k]));
        between.closeSubPath();
        g.setColour (takenOut);
        g.fillPath (between);
        g.setColour (inputColour);
        g.strokePath (spectrumPath (axes, esses.in), juce::PathStrokeType (2.5f));
        g.setColour (outputColour);
        g.strokePath (spectrumPath (axes, esses.out), juce::PathStrokeType (2.5f));
    }

    // The legend, in a row above the panel's right end, clear of the curves.
    auto legend = legendRow;
    g.setFont (font (13.0f));
    // Each entry is cut from the right end of what remains, so the calls below run from the last
    // entry to the first. The 44 added to the text's width are 28 for the swatch, 6 before the
    // text and 10 after it; the font must be set beforehand, as the width is measured with it.
    const auto entry = [&] (juce::Colour colour, const juce::String& text, bool filled)
    {
        auto item = legend.removeFromRight (g.getCurrentFont().getStringWidthFloat (text) + 44.0f);
        auto swatch = item.removeFromLeft (28.0f).reduced (0.0f, 6.0f);
        g.setColour (colour);
        g.fillRect (filled ? swatch : swatch.withSizeKeepingCentre (swatch.getWidth(), 3.0f));
        g.setColour (ink);
        g.drawText (text, item.withTrimmedLeft (6.0f), juce::Justification::centredLeft);
    };
    entry (bandShade.withAlpha (0.3f), "band in effect", true);
    entry (takenOut, "taken out", true);
    entry (outputColour, "output", false);
    entry (inputColour, "input", false);
}

void drawReduction (juce::Graphics& g, const PlotInput& in, juce::Rectangle<float> area)
{
    g.setColour (ink);
    g.setFont (font (15.0f));
    g.drawText ("Reduction over time (marks above: sibilant frames)", area.removeFromTop (24.0f),
                juce::Justification::centredLeft);
    area.removeFromLeft (44.0f);
    area.removeFromBottom (22.0f);
    const auto marks = area.removeFromTop (8.0f);
    area.removeFromTop (4.0f);

    // The measured reduction may exceed the setting's range, and the scale grows with it so that
    // bars stay inside the panel. The minimum of 1 dB also keeps y() from dividing by zero.
    const float rangeDb = std::max ({in.rangeDb, in.stats.largestReductionDb(), 1.0f});
    const float stepDb = rangeDb > 10.0f ? 5.0f : (rangeDb > 4.0f ? 2.0f : 1.0f);
    // Zero is at the top and reduction grows downwards, so the bars hang from the upper edge.
    const auto y = [&] (float db) { return area.getY() + area.getHeight() * db / rangeDb; };

    g.setFont (font (12.0f));
    // The small allowance still draws the last line when the range falls just short of it, such as
    // 6 dB for a range of 5.995.
    for (float db = 0.0f; db <= rangeDb + 0.01f; db += stepDb)
    {
        g.setColour (grid);
        g.drawHorizontalLine ((int) y (db), area.getX(), area.getRight());
        g.setColour (ink);
        g.drawText ((db > 0.0f ? "-" : "") + juce::String ((int) db) + " dB",
                    juce::Rectangle<float> (area.getX() - 44.0f, y (db) - 8.0f, 40.0f, 16.0f),
                    juce::Justification::centredRight);
    }

    // An empty file would otherwise divide by zero below; it gets a single label at 0 s.
    const double seconds = std::max (in.report.seconds(), 1e-9);
    // Keeps the labels apart: 90 seconds are marked every 5, which makes 19 labels.
    const double tick = seconds > 600.0   ? 60.0
                        : seconds > 120.0 ? 10.0
                        : seconds > 20.0  ? 5.0
                        : seconds > 5.0   ? 1.0
                                          : 0.5;
    for (double t = 0.0; t <= seconds + 1e-9; t += tick)
    {
        const float x = area.getX() + area.getWidth() * (float) (t / seconds);
        g.setColour (grid);
        g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
        g.setColour (ink);
        g.drawText (juce::String (t, tick < 1.0 ? 1 : 0) + " s",
                    juce::Rectangle<float> (x - 30.0f, area.getBottom() + 2.0f, 60.0f, 18.0f),
                    juce::Justification::centred);
    }

    const auto& reduction = in.stats.reductionColumns();
    const auto& sibilant = in.stats.sibilantColumns();
    // With 1000 columns on the 1108 pixels left here, each is 1.108 wide. The extra half pixel on
    // the rectangles below overlaps the next column, so no pale seams show between neighbours.
    const float columnWidth = area.getWidth() / (float) reduction.size();
    for (size_t c = 0; c < reduction.size(); ++c)
    {
        const float x = area.getX() + columnWidth * (float) c;
        if (sibilant[c])
        {
            g.setColour (essMark);
            g.fillRect (juce::Rectangle<float> (x, marks.getY(), columnWidth + 0.5f, marks.getHeight()));
        }
        if (reduction[c] > 0.0f)
        {
            g.setColour (reductionColour);
            g.fillRect (juce::Rectangle<float> (x, area.getY(), columnWidth + 0.5f, y (reduction[c]) - area.getY()));
        }
    }
    g.setColour (ink);
    g.drawRect (area, 1.0f);
}
} // namespace

juce::Image drawPlot (const PlotInput& in)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (paper);

    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (24.0f, 16.0f);
    g.setColour (ink);
    g.setFont (font (18.0f));
    g.drawText (juce::File (in.report.input).getFileName(), area.removeFromTop (26.0f),
                juce::Justification::centredLeft);
    g.setFont (font (13.0f));
    char summary[256];
    std::snprintf (summary, sizeof summary, "largest reduction %.1f dB, %d sibilant frames of %d, band %.0f to %.0f Hz",
                   (double) in.report.largestReductionDb, in.report.sibilantFrames, in.report.frames,
                   (double) in.report.bandLowHz, (double) in.report.bandHighHz);
    g.drawText (summary, area.removeFromTop (20.0f), juce::Justification::centredLeft);
    if (const auto& delivery = in.report.delivery)
    {
        // The gain the whole output was given, and where it brought it.
        std::string line = "delivered" + (delivery->target.name.empty() ? std::string() : " for " + delivery->target.name) +
                           ": gain " + juce::String (delivery->gain.gainDb, 1).toStdString() + " dB";
        if (in.report.out.lufs)
            line += ", " + juce::String (*in.report.out.lufs, 1).toStdString() + " LUFS";
        if (in.report.out.dbtp)
            line += ", " + juce::String (*in.report.out.dbtp, 1).toStdString() + " dBTP";
        if (!delivery->gain.reached)
            line += " (target " + delivery->target.levelText() + " not reached)";
        g.drawText (line, area.removeFromTop (18.0f), juce::Justification::centredLeft);
    }
    area.removeFromTop (10.0f);

    drawSpectrum (g, in, area.removeFromTop (area.getHeight() * 0.58f));
    area.removeFromTop (14.0f);
    drawReduction (g, in, area);
    return image;
}

void writePlot (const PlotInput& input, const PendingFile& file)
{
    // JUCE's glyph and typeface caches are shared by every thread that draws text.
    static std::mutex drawing;
    // Declared outside the locked block so that other threads can draw while this one encodes.
    juce::Image image;
    {
        const std::lock_guard<std::mutex> guard (drawing);
        image = drawPlot (input);
    }
    // Whether every byte went in, the last ones written as the stream closes included, is for
    // the pending file's check before it is committed.
    auto stream = file.openStream();
    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, *stream))
    {
        // The stream counts as an open writer, and checkComplete refuses while there is one, so it
        // has to be closed first.
        stream.reset();
        file.checkComplete(); // names a write that failed
        throw Failure (file.target().getFullPathName().toStdString() + ": the picture could not be written");
    }
}
} // namespace deess
