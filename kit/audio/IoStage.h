#pragma once

#include "TruePeak.h"
#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace family
{
// The input/output stage the family's plug-ins share: input and output gain, K-weighted gain
// match, a bypass that crossfades to the input delayed by the latency (so it stays in time),
// and meter taps before and after the plug-in's processing.
class IoStage
{
public:
    // What a level meter reads: accumulated since its last read, which resets it.
    struct MeterTap
    {
        std::array<std::atomic<float>, 2> peak{};
        std::array<std::atomic<float>, 2> sumSquares{};
        std::atomic<int> samples{0};
        std::atomic<int> channels{2};
        std::atomic<bool> clipped{false};
        // Audio thread only.
        std::array<int, 2> runCounters{};
        std::array<TruePeak, 2> truePeaks;
        bool truePeaksFed = false; // whether the last block went through truePeaks
    };

    // BS.1770 K-weighting (high shelf then high-pass) for two channels, in double.
    class Weigher
    {
    public:
        // Mean-square K-weighted power of the block over samples and (up to two) channels.
        double power (const juce::AudioBuffer<float>& view, double rate) noexcept;
        // The same for n samples of a ring (channels 1 or 2, index wrapped by ringMask from start)
        // and, if `other` is given, at once the power of `second` (as many channels, n samples)
        // through `other`: each exactly what power() gives, but the two filters' recursions run
        // interleaved, in about the time of one.
        double powerOfRing (const float* const* ring, int ringMask, int start, int channels, int n, double rate,
                            Weigher* other, const float* const* second, double& secondPower) noexcept;
        void resetStates() noexcept;

        // Whether the stereo measurement may use AVX where the processor has it (same results);
        // tests ask for the plain loop too. Process-wide.
        static void allowWideVectors (bool allowed) noexcept { wideAllowed.store (allowed); }

    private:
        static inline std::atomic<bool> wideAllowed{true};
        void ringPowerBothStereoWide (const float* const* ring, int ringMask, int start, int n, Weigher& o,
                                      const float* const* second, double& firstPower, double& secondPower) noexcept;
        template <bool both>
        double ringPower (const float* const* ring, int ringMask, int start, int channels, int n, Weigher* other,
                          const float* const* second, double& secondPower) noexcept;

        struct Stage
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        };
        void design (double rate) noexcept;

        Stage shelf, highPass;
        // Transposed direct form II states s1, s2 of each stage, element ch for channel ch.
        std::array<double, 2> shelfS1{}, shelfS2{}, highPassS1{}, highPassS2{};
        double designedRate = 0.0;
    };

    IoStage();

    // Parameter value pointers (raw values); any may be null, which counts as 0 dB or off.
    void setParameters (std::atomic<float>* inGain, std::atomic<float>* outGain, std::atomic<float>* gainMatch,
                        std::atomic<float>* bypass, std::atomic<float>* listen) noexcept;

    void prepare (double sampleRate);

    // Per block, in this order: storeDry, then playDry (full bypass) or applyInput, feedMeter(inTap),
    // [the plug-in], applyOutput, crossfadeToDry, feedMeter(outTap), publishMatch.
    void storeDry (const juce::AudioBuffer<float>& view, int latencySamples) noexcept;
    bool isFullyBypassed() const noexcept;
    void playDry (juce::AudioBuffer<float>& view) noexcept;
    void applyInput (juce::AudioBuffer<float>& view) noexcept;
    void applyOutput (juce::AudioBuffer<float>& view) noexcept;
    bool needsCrossfade() const noexcept;
    void crossfadeToDry (juce::AudioBuffer<float>& view) noexcept;
    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& view) noexcept;
    void publishMatch() noexcept;

    // Clears every running state (filters, averages, rings, taps' histories) after non-finite
    // input reached them, keeping the gains and the bypass position.
    void recoverFromNonFinite() noexcept;

    // The input of the `count` samples before the current block (count <= maxDryLatency),
    // oldest first, for one of the first two channels, at the input gain now asked for.
    void copyInputBeforeBlock (int channel, float* destination, int count) const noexcept;

    static float dbToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

    std::atomic<float> publishedMatchDb{0.0f};
    std::atomic<bool> truePeak{false};
    MeterTap inTap, outTap;

    // The audio thread's own running values, plain floats: for tests that run the stage on one
    // thread. The window must not read them while audio runs (a data race); it reads the published
    // atomics above (publishedMatchDb, the taps).
    float getBypassMix() const noexcept { return bypassMix; }
    float getMatchDb() const noexcept { return matchDb; }

    static constexpr int dryRingSize = 65536;
    static constexpr int maxDryLatency = 32768;

private:
    static float gainOf (const std::atomic<float>* p) noexcept { return p != nullptr ? dbToGain (p->load()) : 1.0f; }
    static bool isOn (const std::atomic<float>* p) noexcept { return p != nullptr && p->load() > 0.5f; }
    static void rampGain (juce::AudioBuffer<float>& view, float from, float to) noexcept;
    bool matchOn() const noexcept;
    float drySample (int channel, int j) const noexcept
    {
        return dryRing[(size_t) channel][(size_t) ((dryBase + j) & (dryRingSize - 1))];
    }

    double ioSampleRate = 44100.0;
    std::atomic<float>* inGainValue = nullptr;
    std::atomic<float>* outGainValue = nullptr;
    std::atomic<float>* gainMatchValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* listenValue = nullptr;

    double inAverage = 0.0, outAverage = 0.0;
    bool averagesPrimed = false;
    float matchDb = 0.0f;
    float currentInGain = 1.0f, currentOutGain = 1.0f;

    // A gain parameter's value as a factor, worked out again only when the value moves (the
    // same value gives the same factor; the power function costs more than a small block).
    struct GainOfParameter
    {
        float operator() (const std::atomic<float>* p) noexcept
        {
            const float db = p != nullptr ? p->load() : 0.0f;
            if (!(db == lastDb))
            {
                lastDb = db;
                lastGain = p != nullptr ? dbToGain (db) : 1.0f;
            }
            return lastGain;
        }
        float lastDb = 0.0f, lastGain = 1.0f;
    };
    GainOfParameter inGainNow, outGainNow;

    // The averages' and the match's smoothing per block, 1 - e^(-n / rate) and 1 - e^(-4n / rate):
    // they change only with the block length and the rate.
    int smoothingLength = -1;
    double smoothingRate = 0.0, averageSmoothing = 0.0, matchSmoothing = 0.0;

    double inPower = 0.0; // of the current block, measured in applyInput or beside the output
    // The block storeDry kept last (samples, channels), and whether its input still waits to be
    // measured: applyOutput then measures it from the dry ring beside the output, in one pass.
    int dryBlockLength = -1, dryBlockChannels = 0;
    bool inputWaits = false;

    std::array<std::vector<float>, 2> dryRing;
    int dryPos = 0;
    int dryBase = 0;       // ring index of the dry sample aligned with output sample 0 of this block
    int dryBlockStart = 0; // ring index of this block's first input sample
    float bypassMix = 0.0f;
    static constexpr double fadeSeconds = 0.008;
    int fadeLength = 353; // samples the bypass fade takes at ioSampleRate (8 ms, rounded up)
    int fadePosition = 0; // samples into the fade; bypassMix follows it

    Weigher inWeigher, outWeigher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStage)
};
} // namespace family
