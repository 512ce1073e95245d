#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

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

// The de-esser itself: band settling, detector, reduction through the look-ahead delay,
// the analysis rings and the frame analysis with band tracking. Audio thread only, apart
// from the published values, which the editor reads.
class SibilanceEngine
{
public:
    static constexpr int numBands = 56;
    using BandValues = std::array<std::atomic<float>, numBands>;

    SibilanceEngine();

    // Full reset for a sample rate; builds the band table.
    void prepare (double sampleRate) noexcept;
    // Processes at most the first two channels in place.
    void process (juce::AudioBuffer<float>& buffer, const SibilanceSettings& settings) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // Published for the editor.
    std::atomic<float> reductionDb { 0.0f };
    std::atomic<float> detectorDb { -60.0f };
    BandValues spectrumIn, spectrumOut, esseWeight, esseHeat;
    std::atomic<float> viewLowHz { 2000.0f }, viewHighHz { 16000.0f };
    std::atomic<float> bandLowHz { 5000.0f }, bandHighHz { 10000.0f };
    std::atomic<float> autoCentreHz { 6500.0f };

private:
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SibilanceEngine)
};
