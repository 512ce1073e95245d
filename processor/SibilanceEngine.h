#pragma once

#include "BandTracker.h"
#include "Biquad.h"
#include "MaxSinceRead.h"
#include "ShelfTable.h"
#include "SpectrumAnalyser.h"
#include <array>
#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

// The settings the de-esser reads once per block, already taken from the parameters.
struct SibilanceSettings
{
    float threshold = -4.0f; // dB
    float range = 12.0f;     // dB
    float width = 0.8f;      // octaves, for the automatic band
    float lowFreq = 5000.0f; // Hz, manual band
    float highFreq = 10000.0f;
    bool autoBand = true;
    bool highsMode = true; // false: "Band"
    bool listen = false;
    int lookaheadSamples = 0;
};

// The band the de-esser works in, and the same before it was kept within what the filters serve.
struct BandEdges
{
    float lowHz = 0.0f, highHz = 0.0f;
    float wantedLowHz = 0.0f, wantedHighHz = 0.0f; // around the centre at the width, or as set by hand
};

// The de-esser itself: band settling, detector, reduction through the look-ahead delay,
// the analysis rings and the frame analysis with band tracking. Audio thread only, apart
// from the published values, which the editor reads.
class SibilanceEngine
{
public:
    static constexpr int numBands = 56;
    static constexpr int lineSize = 2048;
    static constexpr int hopSize = 1024;
    using BandValues = std::array<std::atomic<float>, numBands>;
    using Line = std::array<float, lineSize>;

    // What one channel carries from block to block.
    struct ChannelState
    {
        sool::BiquadState band, shelf;
        Line inputLine{}, bandLine{};
    };

    SibilanceEngine();
    ~SibilanceEngine();

    // Full reset for a sample rate; builds the band table.
    void prepare (double sampleRate) noexcept;
    // Processes at most the first two channels in place.
    void process (juce::AudioBuffer<float>& buffer, const SibilanceSettings& settings) noexcept;
    // Clears every running value a NaN or infinity may have reached (filters, envelopes, delay
    // lines, rings, learnt averages), so the next block starts clean. Parameters are kept.
    void recoverFromNonFinite() noexcept;
    // Forgets what the last audio left behind (filters, envelopes, delay lines, analysis rings),
    // keeping what was learnt about the voice.
    void clearRunningState() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // The band in effect for these settings: around the tracked centre at the width's factor
    // (2^(width / 2)) while Auto is on, else the manual edges; then kept above 1500 Hz, a major
    // third wide at least and below 0.45 times the rate. The editor draws the band it works out
    // here from the parameters, so that it follows them while no audio runs.
    static BandEdges settledBand (const SibilanceSettings&, float centreHz, float widthFactor,
                                  double sampleRate) noexcept;

    // The sample loops run compiled for AVX-512 where the processor has it (same results);
    // tests and benchmarks can ask for the plain ones, process-wide.
    static bool wideVectorsAvailable() noexcept;
    static void allowWideVectors (bool allowed) noexcept;

    // Read-only views of the internals, for inspection.
    const ChannelState& channelState (int channel) const noexcept { return channels[(size_t) channel]; }
    const sool::SpectrumAnalyser& spectrumAnalyser() const noexcept { return analyser; }
    int sibilantFrameCount() const noexcept { return tracker.sibilantFrameCount(); }

    // Published for the editor. The first two are the last block's; the editor takes the largest
    // since its last tick from the two after them.
    std::atomic<float> reductionDb{0.0f};
    std::atomic<float> detectorDb{-60.0f};
    MaxSinceRead reductionSinceRead, detectorSinceRead;
    std::atomic<double> preparedRate{44100.0}; // Hz, as the host last prepared
    BandValues spectrumIn, spectrumOut, esseWeight, esseHeat;
    std::atomic<float> viewLowHz{2000.0f}, viewHighHz{16000.0f};
    std::atomic<float> bandLowHz{5000.0f}, bandHighHz{10000.0f};
    std::atomic<float> autoCentreHz{6500.0f};

private:
    // Smoothing factors that depend on the sample rate only: 1 - e^(-1 / (time x rate)).
    struct RateFactors
    {
        float peakAttack = 0.0f, peakRelease = 0.0f, bandPower = 0.0f, fullPower = 0.0f;
        float reductionAttack = 0.0f, reductionRelease = 0.0f, likelihoodRise = 0.0f, likelihoodFall = 0.0f;
    };

    // What the sample loop needs from the settings, worked out once per block.
    struct BlockConstants
    {
        float threshold = 0.0f, range = 0.0f, compensation = 0.0f;
        int lookahead = 0;
        bool gateEnabled = false, listen = false, listenByLikelihood = false;
    };

    struct BlockPeaks
    {
        float reduction = 0.0f, detector = -60.0f;
    };

    void setRateFactors() noexcept;
    void settleBand (const SibilanceSettings& settings, float& lowHz, float& highHz) noexcept;
    template <bool stereo, bool highs>
    void processSamples (float* left, float* right, int numSamples, const BlockConstants& k,
                         BlockPeaks& peaks) noexcept;
    // The same loops compiled for AVX-512, whose 32 vector registers hold every running value
    // (16 do not); picked at run time where the processor has it. Same operations, same results.
    template <bool stereo, bool highs>
#if defined(__x86_64__)
    __attribute__ ((target ("avx512f,avx512vl")))
#endif
    void
    processSamplesWide (float* left, float* right, int numSamples, const BlockConstants& k, BlockPeaks& peaks) noexcept;
    template <bool stereo, bool highs>
    void runSamples (float* left, float* right, int numSamples, const BlockConstants& k, BlockPeaks& peaks) noexcept;
    void analyseFrame() noexcept;

    double sampleRate = 44100.0;
    RateFactors rate;

    sool::Biquad bandFilter;
    sool::ShelfTable shelfTable;
    float designedLowHz = -1.0f, designedHighHz = -1.0f;
    // What the last block worked out from the width and the band, kept while they stand still
    // (the same values give the same results; the maths costs more than a small block).
    float factorWidth = 0.0f, widthFactor = 1.0f;
    float compensatedLowHz = -1.0f, compensatedHighHz = -1.0f, compensation = 0.0f;

    float peakEnv = 0.0f, bandEnv = 0.0f, fullEnv = 0.0f, reductionEnv = 0.0f, esseLikelihood = 0.0f;

    std::array<ChannelState, 2> channels{};
    int linePos = 0;
    bool shelfInUse = false; // whether the last block ran the shelf ("Highs")

    sool::SpectrumAnalyser::Ring inputRing{}, outputRing{};
    int ringPos = 0, hopCount = 0;
    sool::SpectrumAnalyser::Levels levelsIn{}, levelsOut{};

    sool::SpectrumAnalyser analyser;
    sool::BandTracker tracker;

    // The sample loop's working memory (the chunks on their way through its stages), kept here
    // rather than on the audio thread's stack, which a host may keep small.
    struct Scratch;
    std::unique_ptr<Scratch> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SibilanceEngine)
};
