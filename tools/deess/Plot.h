#pragma once

#include "FrameStats.h"
#include "Report.h"
#include <juce_graphics/juce_graphics.h>

namespace deess
{
class PendingFile;

// Width of the time axis in columns: the reduction over time is kept at this resolution.
inline constexpr int plotColumns = 1000;

struct PlotInput
{
    const FileReport& report;
    const FrameStats& stats;
    float viewLowHz, viewHighHz; // the analysis range the spectra cover
    float rangeDb;               // the largest reduction the settings allow
};

// The picture of one file: input and output spectrum over the analysis range (averaged over
// the sibilant frames, and thinner over all frames) with the band in effect, and below it the
// reduction over time.
juce::Image drawPlot (const PlotInput& input);

// Draws the picture and writes it as PNG into the pending file; throws Failure.
void writePlot (const PlotInput& input, const PendingFile& file);
} // namespace deess
