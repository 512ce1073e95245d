#include "Loudness.h"
#include "Failure.h"
#include <cmath>

namespace deess
{
LevelMeter::LevelMeter (int channels, double sampleRate)
    : numChannels (channels)
{
    state = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    if (state == nullptr)
        throw Failure ("loudness cannot be measured at " + std::to_string (std::lround (sampleRate)) + " Hz");
}

LevelMeter::~LevelMeter() { ebur128_destroy (&state); }

void LevelMeter::add (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    interleaved.resize ((size_t) (numSamples * numChannels));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = block.getReadPointer (ch, start);
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) (i * numChannels + ch)] = x[i];
        peak = std::max (peak, truePeaks[(size_t) ch].blockPeak (x, numSamples));
    }
    ebur128_add_frames_float (state, interleaved.data(), (size_t) numSamples);
}

Level LevelMeter::level()
{
    // Silence after the end lets the estimator see the peaks between the last samples.
    const std::array<float, family::TruePeak::taps> tail{};
    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, truePeaks[(size_t) ch].blockPeak (tail.data(), (int) tail.size()));

    Level level;
    double lufs = 0.0;
    if (ebur128_loudness_global (state, &lufs) == EBUR128_SUCCESS && std::isfinite (lufs))
        level.lufs = lufs;
    if (peak > 0.0f)
        level.dbtp = 20.0 * std::log10 ((double) peak);
    return level;
}

InputOutputLevels::InputOutputLevels (int channels, double sampleRate, int maxBlockSize, Write writeOutput)
    : inMeter (channels, sampleRate)
    , outMeter (channels, sampleRate)
    , write (std::move (writeOutput))
{
    for (auto& slot : slots)
    {
        slot.in.setSize (channels, maxBlockSize);
        slot.out.setSize (channels, maxBlockSize);
    }
    workers[writer] = std::thread ([this] { run (writer); });
    workers[measurer] = std::thread ([this] { run (measurer); });
}

InputOutputLevels::~InputOutputLevels()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    for (auto& worker : workers)
        worker.join();
}

void InputOutputLevels::add (const juce::AudioBuffer<float>& in, int inCount, const juce::AudioBuffer<float>& out,
                             int outStart, int outCount)
{
    std::unique_lock<std::mutex> guard (lock);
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
        return draining ? finished < available() : available() - finished >= batch;
    };
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, ready);
        while (finished < available())
        {
            auto& slot = slots[(size_t) (finished % slotCount)];
            guard.unlock();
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
        changed.notify_all();
        if (stopping)
            return;
    }
}

std::pair<Level, Level> InputOutputLevels::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    draining = true;
    changed.notify_all();
    changed.wait (guard, [this] { return done[measurer] == written; });
    return {inMeter.level(), outMeter.level()};
}
} // namespace deess
