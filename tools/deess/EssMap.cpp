#include "EssMap.h"
#include <cstdio>

namespace deess
{
EssMapWriter::EssMapWriter (juce::OutputStream& destination, double sampleRate)
    : out (destination)
    , rate (sampleRate)
{
    good = out.writeText (juce::String (header) + "\n", false, false, nullptr);
}

void EssMapWriter::write (const FrameRow& row, double gainDb)
{
    // Microseconds tell samples apart at any rate up to 1 MHz; the sample index names the
    // frame's first sample exactly, for a script that cuts the audio there.
    char line[160];
    const int n = std::snprintf (line, sizeof line, "%.6f,%.1f,%.1f,%.1f,%.2f,%d,%lld,%.2f\n",
                                 (double) row.startSample / rate, row.bandLowHz, row.bandHighHz, row.centreHz,
                                 row.reductionDb, row.sibilant ? 1 : 0, (long long) row.startSample, gainDb);
    good = out.write (line, (size_t) n) && good;
}
} // namespace deess
