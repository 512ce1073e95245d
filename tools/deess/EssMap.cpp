#include "EssMap.h"
#include <cstdio>

namespace deess
{
EssMapWriter::EssMapWriter (juce::OutputStream& destination)
    : out (destination)
{
    good = out.writeText (juce::String (header) + "\n", false, false, nullptr);
}

void EssMapWriter::write (const FrameRow& row)
{
    // A frame is 21 ms at 48 kHz: four decimals place it to the sample at rates up to 10 kHz
    // and to a tenth of a millisecond above.
    char line[128];
    const int n = std::snprintf (line, sizeof line, "%.4f,%.1f,%.1f,%.1f,%.2f,%d\n", row.timeSeconds, row.bandLowHz,
                                 row.bandHighHz, row.centreHz, row.reductionDb, row.sibilant ? 1 : 0);
    good = out.write (line, (size_t) n) && good;
}
} // namespace deess
