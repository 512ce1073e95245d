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

    // `columns` is the picture's width. The file's length is not known until it has been read
    // (no header is believed), so the reduction over time is kept at a resolution that halves
    // whenever the file outgrows it: fixed memory, whatever the length.
    FrameStats (double sampleRate, int columns);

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

    // The largest reduction in each column of the picture's time axis, over the samples added.
    std::vector<float> reductionColumns() const;
    std::vector<bool> sibilantColumns() const;

private:
    struct PowerSums
    {
        std::array<double, numBands> in{}, out{};
        int frames = 0;
        void add (const Spectrum& a, const Spectrum& b);
    };

    // Buckets of the time axis, `samplesPerBucket` each, for as much of the file as was added.
    static constexpr int bucketCount = 8192;
    void halveResolution();

    double rate;
    int columnCount;
    std::int64_t samplesPerBucket = 64, length = 0;
    float largest = 0.0f;
    double reductionTimesSamples = 0.0;
    std::int64_t reducingSamples = 0;
    int frameCount = 0, sibilantCount = 0;
    PowerSums all, sibilant;
    std::vector<float> bucketReduction;
    std::vector<bool> bucketSibilant;
};
} // namespace deess
