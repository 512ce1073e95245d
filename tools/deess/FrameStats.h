#pragma once

#include "EssMap.h"
#include "processor/SpectrumAnalyser.h"
#include <array>
#include <cstdint>
#include <vector>

namespace deess
{
// What the report and the picture say about a file, gathered frame by frame in fixed memory.
class FrameStats
{
public:
    static constexpr int numBands = sool::SpectrumAnalyser::numBands;
    // A reduction below 1 dB is not heard; the time spent reducing counts only what is.
    static constexpr float audibleReductionDb = 1.0f;
    using Spectrum = std::array<float, numBands>; // dB per band, as the analysis publishes it

    // `totalSamples` places frames in the picture's columns; `columns` is the picture's width.
    FrameStats (double sampleRate, std::int64_t totalSamples, int columns);

    // One frame covering `samples` samples of the file from `firstSample`; spectra of the
    // frame's input and output, or null when the frame saw silence.
    void add (const FrameRow& row, std::int64_t firstSample, int samples, const Spectrum* in, const Spectrum* out);

    float largestReductionDb() const noexcept { return largest; }
    // The mean reduction over the time spent reducing (0 when there was none).
    float averageReductionDb() const noexcept;
    double secondsReducing() const noexcept { return (double) reducingSamples / rate; }
    int frames() const noexcept { return frameCount; }
    int sibilantFrames() const noexcept { return sibilantCount; }

    // Mean power per band (dB) over the frames counted; empty when none were.
    struct SpectrumPair
    {
        std::vector<float> in, out;
        int frames = 0;
    };
    SpectrumPair spectrum (bool sibilantOnly) const;

    // The largest reduction in each column of the picture's time axis.
    const std::vector<float>& reductionColumns() const noexcept { return columnReduction; }
    const std::vector<bool>& sibilantColumns() const noexcept { return columnSibilant; }

private:
    struct PowerSums
    {
        std::array<double, numBands> in{}, out{};
        int frames = 0;
        void add (const Spectrum& a, const Spectrum& b);
    };

    double rate;
    std::int64_t length;
    float largest = 0.0f;
    double reductionTimesSamples = 0.0;
    std::int64_t reducingSamples = 0;
    int frameCount = 0, sibilantCount = 0;
    PowerSums all, sibilant;
    std::vector<float> columnReduction;
    std::vector<bool> columnSibilant;
};
} // namespace deess
