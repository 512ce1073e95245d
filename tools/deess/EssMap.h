#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>

namespace deess
{
// What the de-esser did in one analysis frame (1024 samples), read from its published values.
struct FrameRow
{
    // Where the frame starts in the input, in samples. The first frame starts before the file
    // (by the look-ahead, less any whole frames of it): negative.
    std::int64_t startSample = 0;
    float bandLowHz = 0.0f, bandHighHz = 0.0f; // the band in effect
    float centreHz = 0.0f;                     // the tracked centre after the frame
    float reductionDb = 0.0f;                  // the largest reduction in the frame
    bool sibilant = false;
};

// The ess map: one CSV row per frame, for a spreadsheet or a script. The last column is the
// gain the whole output was given to reach a delivery target (0 without one).
class EssMapWriter
{
public:
    static constexpr const char* header =
        "time_s,band_low_hz,band_high_hz,centre_hz,reduction_db,sibilant,start_sample,gain_db";

    EssMapWriter (juce::OutputStream& destination, double sampleRate);
    void write (const FrameRow& row, double gainDb);
    bool ok() const noexcept { return good; }

private:
    juce::OutputStream& out;
    double rate;
    bool good = true;
};
} // namespace deess
