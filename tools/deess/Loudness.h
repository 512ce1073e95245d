#pragma once

#include "Report.h"
#include "kit/audio/TruePeak.h"
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace deess
{
// Integrated loudness (EBU R128 / ITU-R BS.1770, by libebur128) and true peak of one stream fed
// block by block, with the plain levels of Level beside them. libebur128's histogram mode keeps
// the memory fixed however long the file is. The true peak comes from the family's own 4x
// oversampling estimator, the one the plug-in's meters use: libebur128's costs about four times
// the whole loudness measurement.
class LevelMeter
{
public:
    // Throws Failure when libebur128 cannot measure at this rate.
    LevelMeter (int channels, double sampleRate);
    ~LevelMeter();

    // Adds `numSamples` samples of every channel of `block`, from `start`.
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);

    // What was added, once it has all been added (the true peak takes in the last samples' tail).
    Level level();

    // The integrated loudness of several streams measured as one programme, as their meters
    // have it (each stream's gating blocks together): empty when it is silent.
    static std::optional<double> loudnessTogether (const std::vector<LevelMeter*>& meters);
    // The RMS level of several streams together, every sample counted once.
    static std::optional<double> rmsTogether (const std::vector<LevelMeter*>& meters);

private:
    void addToFloor (const juce::AudioBuffer<float>& block, int start, int numSamples);

    ebur128_state* state = nullptr;
    int numChannels;
    std::vector<float> interleaved;
    std::array<family::TruePeak, 2> truePeaks;
    float peak = 0.0f;
    float samplePeak = 0.0f;
    double sumOfSquares = 0.0;
    std::int64_t samplesCounted = 0;
    // The noise floor: sums of squares over steps of a tenth of a second, five of which make the
    // half second whose RMS is compared. Only samples above the silence level count, and only
    // windows with some in every step: padding of digital silence (or the decaying tail a filter
    // leaves in it, which an integer file rounds to nothing) is not the room's noise.
    static constexpr int stepsPerWindow = 5;
    static constexpr float silenceLevel = 1.0e-6f; // -120 dBFS
    int stepLength;
    int stepFill = 0;
    double stepSum = 0.0;
    std::int64_t stepHeard = 0;
    std::array<double, stepsPerWindow> steps{};
    std::array<std::int64_t, stepsPerWindow> stepsHeard{};
    std::int64_t stepsDone = 0;
    std::optional<double> quietestWindow; // mean square

    JUCE_DECLARE_NON_COPYABLE (LevelMeter)
};

// The writing of a render's output and the levels of its input and output, done beside the
// render on two threads of their own (one writes the output; the other measures the input and
// what was written, block by block behind it), so that reading and de-essing, encoding and
// measuring share the machine's cores. Blocks are copied into a small ring of fixed size: memory stays bounded, and
// the render waits only when a worker falls that far behind.
class InputOutputLevels
{
public:
    // Writes `count` samples of a block from 0 and leaves there what the file holds; false when a
    // write failed. Called on a worker thread, in order, one block at a time.
    using Write = std::function<bool (juce::AudioBuffer<float>&, int count)>;

    // Throws Failure when the rate cannot be measured. Without `write`, nothing is written.
    InputOutputLevels (int channels, double sampleRate, int maxBlockSize, Write write = {});
    ~InputOutputLevels();

    // One block: `inCount` input samples from 0, `outCount` output samples from `outStart`.
    void add (const juce::AudioBuffer<float>& in, int inCount, const juce::AudioBuffer<float>& out, int outStart,
              int outCount);

    // Whether a write has failed (no later block is written then).
    bool writeFailed() const noexcept { return failed.load(); }

    // Waits for every block added so far to be written and measured, then gives the levels and
    // ends the workers (nothing more may be added).
    std::pair<Level, Level> finish();

    // The output's meter, for measuring several outputs together (after finish).
    LevelMeter& outputMeter() noexcept { return outMeter; }

private:
    struct Slot
    {
        juce::AudioBuffer<float> in, out;
        int inCount = 0, outCount = 0;
    };
    static constexpr int slotCount = 64, batch = 8;
    // The writer takes each block first, the measurer after it.
    enum Side
    {
        writer,
        measurer
    };

    void run (Side);

    LevelMeter inMeter, outMeter;
    Write write;
    std::atomic<bool> failed{false};
    std::array<Slot, slotCount> slots;
    std::mutex lock;
    std::condition_variable changed;
    int written = 0;              // blocks added so far
    std::array<int, 2> done{0, 0}; // blocks each side has finished
    bool draining = false;        // finish() waits: take whatever is there
    bool stopping = false;
    std::array<std::thread, 2> workers;
};
} // namespace deess
