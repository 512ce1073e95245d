/*
 * Measures loudness, peaks, RMS and noise floor of audio fed in blocks, and runs that measuring
 * beside a render. A meter gathers running totals as blocks arrive and turns them into decibels
 * only when its level is asked for, so nothing has to be fed after that. The render side copies
 * each input and output block into a ring, where the writer thread takes it first and the measurer
 * thread follows. One mutex guards the block counts and the stop flags, and one condition variable
 * wakes everyone. Finishing drains the ring and joins both threads before the levels are read.
 */
#include "Loudness.h"
#include "Failure.h"
#include <algorithm>
#include <cmath>

namespace deess
{
// The noise-floor step is a tenth of a second in frames, 4410 at 44100 Hz. It is held to at least
// 1 so that addToFloor always moves forward.
LevelMeter::LevelMeter (int channels, double sampleRate)
    : numChannels (channels)
    , stepLength (std::max (1, (int) std::lround (sampleRate / 10.0)))
{
    state = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    if (state == nullptr)
        throw Failure ("loudness cannot be measured at " + std::to_string (std::lround (sampleRate)) + " Hz");
}

LevelMeter::~LevelMeter() { ebur128_destroy (&state); }

// One estimator in truePeaks serves each channel and carries over between calls, so blocks must
// come in stream order and with at most two channels.
void LevelMeter::add (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    interleaved.resize ((size_t) (numSamples * numChannels));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = block.getReadPointer (ch, start);
        float largest = 0.0f;
        double squares = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            // Frame by frame, as libebur128 takes it: in stereo, frame 3 of the second channel
            // lands at index 7.
            interleaved[(size_t) (i * numChannels + ch)] = x[i];
            largest = std::max (largest, std::abs (x[i]));
            squares += (double) x[i] * (double) x[i];
        }
        samplePeak = std::max (samplePeak, largest);
        sumOfSquares += squares;
        peak = std::max (peak, truePeaks[(size_t) ch].blockPeak (x, numSamples));
    }
    // Channels count separately, so 4096 stereo frames add 8192 and the RMS is a mean over both
    // channels.
    samplesCounted += (std::int64_t) numSamples * numChannels;
    addToFloor (block, start, numSamples);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) numSamples);
}

// Cuts blocks at step boundaries, whatever their size. At 48000 Hz a step is 4800 frames: a first
// block of 4096 leaves it open, the second gives it 704 and starts the next step with 3392.
void LevelMeter::addToFloor (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, stepLength - stepFill);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* x = block.getReadPointer (ch, start + done);
            for (int i = 0; i < n; ++i)
                if (std::abs (x[i]) >= silenceLevel)
                {
                    stepSum += (double) x[i] * (double) x[i];
                    ++stepHeard;
                }
        }
        done += n;
        stepFill += n;
        if (stepFill < stepLength)
            break;
        // The newest step overwrites the oldest, so the half-second window slides on by a tenth of
        // a second at a time.
        const auto slot = (size_t) (stepsDone % stepsPerWindow);
        steps[slot] = stepSum;
        stepsHeard[slot] = stepHeard;
        ++stepsDone;
        stepFill = 0;
        stepSum = 0.0;
        stepHeard = 0;
        const bool heardThroughout =
            std::all_of (stepsHeard.begin(), stepsHeard.end(), [] (std::int64_t heard) { return heard > 0; });
        if (stepsDone >= stepsPerWindow && heardThroughout)
        {
            double sum = 0.0;
            std::int64_t heard = 0;
            for (size_t k = 0; k < steps.size(); ++k)
            {
                sum += steps[k];
                heard += stepsHeard[k];
            }
            // Divides by the samples heard, not by the window's length, so silent samples do not
            // make the room seem quieter. The test above guarantees the count is not zero.
            const double meanSquare = sum / (double) heard;
            quietestWindow = std::min (quietestWindow.value_or (meanSquare), meanSquare);
        }
    }
}

namespace
{
std::optional<double> decibelsOfPower (double meanSquare)
{
    // Put as a negation so that NaN is turned away along with zero, which has no logarithm.
    if (!(meanSquare > 0.0))
        return std::nullopt;
    return 10.0 * std::log10 (meanSquare);
}
} // namespace

Level LevelMeter::level()
{
    // Silence after the end lets the estimator see the peaks between the last samples.
    const std::array<float, family::TruePeak::taps> tail{};
    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, truePeaks[(size_t) ch].blockPeak (tail.data(), (int) tail.size()));

    Level level;
    double lufs = 0.0;
    // Silence has a loudness of minus infinity, which leaves the field empty.
    if (ebur128_loudness_global (state, &lufs) == EBUR128_SUCCESS && std::isfinite (lufs))
        level.lufs = lufs;
    if (peak > 0.0f)
        level.dbtp = 20.0 * std::log10 ((double) peak);
    if (samplePeak > 0.0f)
        level.peakDbfs = 20.0 * std::log10 ((double) samplePeak);
    if (samplesCounted > 0)
        level.rmsDbfs = decibelsOfPower (sumOfSquares / (double) samplesCounted);
    if (quietestWindow)
        level.noiseFloorDbfs = decibelsOfPower (*quietestWindow);
    return level;
}

std::optional<double> LevelMeter::loudnessTogether (const std::vector<LevelMeter*>& meters)
{
    std::vector<ebur128_state*> states;
    for (auto* meter : meters)
        states.push_back (meter->state);
    double lufs = 0.0;
    if (states.empty() || ebur128_loudness_global_multiple (states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
        !std::isfinite (lufs))
        return std::nullopt;
    return lufs;
}

// Weights each stream by its length: 1 second at a mean square of 0.04 and 3 seconds at 0.01 give
// 0.0175, about -17.6 dB.
std::optional<double> LevelMeter::rmsTogether (const std::vector<LevelMeter*>& meters)
{
    double squares = 0.0;
    std::int64_t count = 0;
    for (const auto* meter : meters)
    {
        squares += meter->sumOfSquares;
        count += meter->samplesCounted;
    }
    return count > 0 ? decibelsOfPower (squares / (double) count) : std::nullopt;
}

InputOutputLevels::InputOutputLevels (int channels, double sampleRate, int maxBlockSize, Write writeOutput)
    : inMeter (channels, sampleRate)
    , outMeter (channels, sampleRate)
    , write (std::move (writeOutput))
{
    // The buffers are sized before the threads start. A block passed to add() must fit in
    // maxBlockSize.
    for (auto& slot : slots)
    {
        slot.in.setSize (channels, maxBlockSize);
        slot.out.setSize (channels, maxBlockSize);
    }
    workers[writer] = std::thread ([this] { run (writer); });
    workers[measurer] = std::thread ([this] { run (measurer); });
}

// After finish() the threads are already joined and this does nothing more to them. Otherwise the
// writer still works off the blocks already added before it ends.
InputOutputLevels::~InputOutputLevels()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
}

void InputOutputLevels::add (const juce::AudioBuffer<float>& in, int inCount, const juce::AudioBuffer<float>& out,
                             int outStart, int outCount)
{
    std::unique_lock<std::mutex> guard (lock);
    // The measurer is the last to use a slot, so its count decides when one is free: with 64
    // blocks added and none measured, the render waits.
    changed.wait (guard, [this] { return written - done[measurer] < slotCount; });
    auto& slot = slots[(size_t) (written % slotCount)];
    guard.unlock();

    // The workers do not touch a slot until it has been counted as written.
    for (int ch = 0; ch < slot.in.getNumChannels(); ++ch)
    {
        if (inCount > 0)
            slot.in.copyFrom (ch, 0, in, ch, 0, inCount);
        if (outCount > 0)
            slot.out.copyFrom (ch, 0, out, ch, outStart, outCount);
    }
    slot.inCount = inCount;
    slot.outCount = outCount;

    guard.lock();
    ++written;
    // Woken once per batch rather than per block: each wake-up is a system call or two.
    const bool wake = written - done[writer] == batch;
    guard.unlock();
    if (wake)
        changed.notify_all();
}

void InputOutputLevels::run (Side side)
{
    auto& finished = done[(size_t) side];
    // The blocks this side may take: all that were added, or (measuring) all that were written.
    const auto available = [&] { return side == writer ? written : done[writer]; };
    const auto ready = [&]
    {
        if (stopping)
            return true;
        // A side normally sleeps until 8 blocks are ready for it. While draining, a single one is
        // enough, or a last partial batch would never be taken.
        return draining ? finished < available() : available() - finished >= batch;
    };
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, ready);
        while (finished < available())
        {
            auto& slot = slots[(size_t) (finished % slotCount)];
            // Encoding and measuring run unlocked, so the other side and the render can go on
            // meanwhile.
            guard.unlock();
            // After a failed write, blocks still pass through and are counted, so the measurer and
            // add() are not left waiting.
            if (side == writer)
            {
                // The write leaves in the block what the file holds, which is what is measured.
                if (write && slot.outCount > 0 && !failed.load() && !write (slot.out, slot.outCount))
                    failed.store (true);
            }
            else
            {
                if (slot.inCount > 0)
                    inMeter.add (slot.in, 0, slot.inCount);
                if (slot.outCount > 0)
                    outMeter.add (slot.out, 0, slot.outCount);
            }
            guard.lock();
            // The side behind this one, and a render waiting for room, hear of each batch done
            // as it is done, not only when this side has caught up.
            if (++finished % batch == 0)
                changed.notify_all();
        }
        // Covers counts that are no multiple of 8: with 20 blocks in all, finish() hears of the
        // last four here.
        changed.notify_all();
        if (stopping)
            return;
    }
}

// Call it once, from the thread that adds. The order matters: draining releases partial batches,
// and stopping follows only when everything is measured.
std::pair<Level, Level> InputOutputLevels::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    draining = true;
    changed.notify_all();
    // The measurer cannot pass the writer, so its count alone shows that both are done.
    changed.wait (guard, [this] { return done[measurer] == written; });
    stopping = true;
    guard.unlock();
    changed.notify_all();
    for (auto& worker : workers)
        worker.join();
    // Only the meters are kept (an album keeps them until every file is de-essed), not the ring.
    for (auto& slot : slots)
        slot.in = slot.out = juce::AudioBuffer<float>();
    return {inMeter.level(), outMeter.level()};
}
} // namespace deess
