#pragma once

#include "Report.h"
#include "kit/audio/TruePeak.h"
#include <array>
#include <condition_variable>
#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace deess
{
// Integrated loudness (EBU R128 / ITU-R BS.1770, by libebur128) and true peak of one stream fed
// block by block. libebur128's histogram mode keeps the memory fixed however long the file is.
// The true peak comes from the family's own 4x oversampling estimator, the one the plug-in's
// meters use: libebur128's costs about four times the whole loudness measurement.
class LevelMeter
{
public:
    // Throws Failure when libebur128 cannot measure at this rate.
    LevelMeter (int channels, double sampleRate);
    ~LevelMeter();

    // Adds `numSamples` samples of every channel of `block`, from `start`.
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);

    // Loudness in LUFS (empty when the programme never rose above the absolute gate, as silence
    // does) and true peak in dBTP, the larger of the channels (empty for digital silence).
    Level level();

private:
    ebur128_state* state = nullptr;
    int numChannels;
    std::vector<float> interleaved;
    std::array<family::TruePeak, 2> truePeaks;
    float peak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (LevelMeter)
};

// The levels of a render's input and output, measured on a thread of their own so that the
// render does not wait for them. Blocks are copied into a small ring of fixed size: memory stays
// bounded, and the render waits only when the measurement falls that far behind.
class InputOutputLevels
{
public:
    // Throws Failure when the rate cannot be measured.
    InputOutputLevels (int channels, double sampleRate, int maxBlockSize);
    ~InputOutputLevels();

    // One block: `inCount` input samples from 0, `outCount` output samples from `outStart`.
    void add (const juce::AudioBuffer<float>& in, int inCount, const juce::AudioBuffer<float>& out, int outStart,
              int outCount);

    // Waits for every block added so far, then gives the levels.
    std::pair<Level, Level> finish();

private:
    struct Slot
    {
        juce::AudioBuffer<float> in, out;
        int inCount = 0, outCount = 0;
    };
    static constexpr int slotCount = 16, batch = slotCount / 2;

    void run();

    LevelMeter inMeter, outMeter;
    std::array<Slot, slotCount> slots;
    std::mutex lock;
    std::condition_variable changed;
    int written = 0, read = 0; // blocks added and measured so far
    bool draining = false;     // finish() waits: measure whatever is there
    bool stopping = false;
    std::thread worker;
};
} // namespace deess
