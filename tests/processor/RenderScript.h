#pragma once

// A short, fixed render through the whole processor: a voice with esses, blocks of uneven sizes,
// and the settings walking through every mode (manual band: Highs, Band, listen in both, gain
// match with gains, bypass there and back; then the automatic band in Highs and in Band with
// listen), with true-peak metering on for part of it. Everything a block leaves behind (the
// output, the meters, the published values) is recorded, so that two renders can be compared.
#include "ProcessorFixture.h"
#include "SignalHelpers.h"
#include "processor/ParameterIds.h"
#include <array>
#include <vector>

namespace za::test::render
{
inline constexpr double seconds = 0.5;
// Until here the band is set by hand: the audio does not depend on the spectrum analysis.
inline constexpr double autoFrom = 0.32;

// Sizes hosts use, and odd ones that land analysis hops and fades mid-block.
inline constexpr int blockSizes[] = {512, 128, 1000, 37, 2048, 1, 333, 64, 480};

// One channel of the test voice: a vowel on `f0` with esses between 5.5 and 10 kHz, 45 ms every
// 100 ms from `firstEss` on.
inline Samples essyVoice (double rate, double f0, float essRms, double firstEss, int seed)
{
    const int n = (int) (rate * seconds);
    auto ess = bandNoise (n, rate, 5500.0, 10000.0, essRms, seed);
    gateIntoBursts (ess, rate, firstEss, 0.1, 0.045);
    return mix (voicedTone (n, rate, f0, 0.3f, 3500.0), ess);
}

// The two input channels; a mono render uses the first.
inline std::array<Samples, 2> makeInput (double rate)
{
    return {essyVoice (rate, 180.0, 0.12f, 0.02, 7), essyVoice (rate, 183.0, 0.09f, 0.025, 8)};
}

// A parameter change from a moment of the render on (applied to the first block that starts
// there or later).
struct Change
{
    double at;
    const char* id;
    float value;
};

inline const std::vector<Change>& changes()
{
    static const std::vector<Change> list = {
        {0.0, ParamId::autoBand, 0.0f},      {0.0, ParamId::lowFreq, 5000.0f}, {0.0, ParamId::highFreq, 9000.0f},
        {0.0, ParamId::threshold, -10.0f},   {0.0, ParamId::range, 12.0f},     {0.0, ParamId::mode, 1.0f},
        {0.08, ParamId::mode, 0.0f},         {0.14, ParamId::listen, 1.0f},    {0.18, ParamId::mode, 1.0f},
        {0.22, ParamId::listen, 0.0f},       {0.22, ParamId::gainMatch, 1.0f}, {0.22, ParamId::inGain, 6.0f},
        {0.22, ParamId::outGain, -2.0f},     {0.27, ParamId::bypass, 1.0f},    {0.30, ParamId::bypass, 0.0f},
        {autoFrom, ParamId::autoBand, 1.0f}, {autoFrom, ParamId::width, 1.1f}, {0.42, ParamId::mode, 0.0f},
        {0.42, ParamId::listen, 1.0f},
    };
    return list;
}

// True-peak metering on until the gain-match part, off through it and bypass, on again with the
// automatic band (which also shows the meter's history starting afresh).
inline bool truePeakAt (double t) { return t < 0.22 || t >= autoFrom; }

// What one block left behind.
struct BlockRecord
{
    int start = 0, length = 0;
    std::array<float, 2> inPeak{}, inSumSquares{}, outPeak{}, outSumSquares{};
    int inSamples = 0, outSamples = 0;
    bool inClipped = false, outClipped = false;
    float matchDb = 0.0f, reductionDb = 0.0f, detectorDb = 0.0f, centreHz = 0.0f, bandLowHz = 0.0f, bandHighHz = 0.0f;
    int sibilantFrames = 0;
};

struct Render
{
    double rate = 48000.0;
    int channels = 2;
    std::array<Samples, 2> output;
    std::vector<BlockRecord> blocks;
    // The published analysis at the end.
    std::array<float, 56> spectrumIn{}, spectrumOut{}, esseWeight{}, esseHeat{};
};

inline void takeTap (family::IoStage::MeterTap& tap, std::array<float, 2>& peak, std::array<float, 2>& sums,
                     int& samples, bool& clipped)
{
    for (size_t ch = 0; ch < 2; ++ch)
    {
        peak[ch] = tap.peak[ch].exchange (0.0f);
        sums[ch] = tap.sumSquares[ch].exchange (0.0f);
    }
    samples = tap.samples.exchange (0);
    clipped = tap.clipped.exchange (false);
}

template <typename Array>
void copyPublished (const SibilanceEngine::BandValues& from, Array& to)
{
    for (size_t k = 0; k < to.size(); ++k)
        to[k] = from[k].load();
}

// Lays a processor out for mono or stereo and prepares it for blocks of up to 2048 at `rate`.
inline void prepare (SoolAudioProcessor& processor, double rate, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, 2048);
    processor.prepareToPlay (rate, 2048);
}

// Renders `input` (channel 0, and 1 for stereo) through a fresh processor.
inline Render run (const std::array<Samples, 2>& input, double rate, int channels)
{
    SoolAudioProcessor processor;
    prepare (processor, rate, channels);

    Render render;
    render.rate = rate;
    render.channels = channels;
    const int total = (int) input[0].size();
    for (int ch = 0; ch < channels; ++ch)
        render.output[(size_t) ch] = input[(size_t) ch];

    juce::MidiBuffer midi;
    size_t nextChange = 0;
    int start = 0;
    for (size_t b = 0; start < total; ++b)
    {
        const double t = start / rate;
        for (; nextChange < changes().size() && changes()[nextChange].at <= t; ++nextChange)
            setParam (processor, changes()[nextChange].id, changes()[nextChange].value);
        processor.io.truePeak = truePeakAt (t);

        const int n = std::min (blockSizes[b % std::size (blockSizes)], total - start);
        float* pointers[2] = {render.output[0].data() + start,
                              channels > 1 ? render.output[1].data() + start : nullptr};
        juce::AudioBuffer<float> block (pointers, channels, n);
        processor.processBlock (block, midi);

        BlockRecord r;
        r.start = start;
        r.length = n;
        takeTap (processor.io.inTap, r.inPeak, r.inSumSquares, r.inSamples, r.inClipped);
        takeTap (processor.io.outTap, r.outPeak, r.outSumSquares, r.outSamples, r.outClipped);
        r.matchDb = processor.io.publishedMatchDb.load();
        r.reductionDb = processor.dsp.reductionDb.load();
        r.detectorDb = processor.dsp.detectorDb.load();
        r.centreHz = processor.dsp.autoCentreHz.load();
        r.bandLowHz = processor.dsp.bandLowHz.load();
        r.bandHighHz = processor.dsp.bandHighHz.load();
        r.sibilantFrames = processor.dsp.sibilantFrameCount();
        render.blocks.push_back (r);
        start += n;
    }

    copyPublished (processor.dsp.spectrumIn, render.spectrumIn);
    copyPublished (processor.dsp.spectrumOut, render.spectrumOut);
    copyPublished (processor.dsp.esseWeight, render.esseWeight);
    copyPublished (processor.dsp.esseHeat, render.esseHeat);
    return render;
}
} // namespace za::test::render
