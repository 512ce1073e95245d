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

InputOutputLevels::InputOutputLevels (int channels, double sampleRate, int maxBlockSize)
    : inMeter (channels, sampleRate)
    , outMeter (channels, sampleRate)
{
    for (auto& slot : slots)
    {
        slot.in.setSize (channels, maxBlockSize);
        slot.out.setSize (channels, maxBlockSize);
    }
    worker = std::thread ([this] { run(); });
}

InputOutputLevels::~InputOutputLevels()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

void InputOutputLevels::add (const juce::AudioBuffer<float>& in, int inCount, const juce::AudioBuffer<float>& out,
                             int outStart, int outCount)
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return written - read < slotCount; });
    auto& slot = slots[(size_t) (written % slotCount)];
    guard.unlock();

    // The worker does not touch a slot until it has been counted as written.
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
    const bool wake = written - read == batch;
    guard.unlock();
    if (wake)
        changed.notify_all();
}

void InputOutputLevels::run()
{
    const auto ready = [this]
    {
        if (stopping)
            return true;
        return draining ? read < written : written - read >= batch;
    };
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, ready);
        while (read < written)
        {
            auto& slot = slots[(size_t) (read % slotCount)];
            guard.unlock();
            if (slot.inCount > 0)
                inMeter.add (slot.in, 0, slot.inCount);
            if (slot.outCount > 0)
                outMeter.add (slot.out, 0, slot.outCount);
            guard.lock();
            ++read;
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
    changed.wait (guard, [this] { return read == written; });
    return {inMeter.level(), outMeter.level()};
}
} // namespace deess
