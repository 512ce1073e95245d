// The whole block frame (input/output stage around the de-esser) at the rates, channel counts and
// block sizes hosts use, with true-peak metering off and on. Besides the time per sample frame it
// reports how many times faster than real time one core runs it, and the slowest single block
// against that block's own real-time budget: an average says little when one block in a hundred
// carries the spectrum analysis.
#include "BenchSupport.h"
#include "processor/PluginProcessor.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>

namespace za::bench
{
std::vector<float> voiceLike (double rate)
{
    const int n = (int) (2.0 * rate);
    std::vector<float> out ((size_t) n);
    juce::Random random (17);
    double phase = 0.0;
    float previousNoise = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double f0 = 150.0 * (1.0 + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t));
        phase += 2.0 * juce::MathConstants<double>::pi * f0 / rate;
        double vowel = 0.0;
        for (int h = 1; h * f0 < 4000.0; ++h)
            vowel += std::sin (h * phase) / h;

        // White noise through a first difference: a tilt towards the top, as in an "s".
        const float white = random.nextFloat() * 2.0f - 1.0f;
        const float bright = white - previousNoise;
        previousNoise = white;
        const bool ess = std::fmod (t, 0.3) < 0.08;
        out[(size_t) i] = (float) (0.12 * vowel) + (ess ? 0.2f * bright : 0.002f * bright);
    }
    return out;
}

namespace
{
// A processor laid out for the channels and prepared, with gain match on (it measures either way).
void prepare (SoolAudioProcessor& processor, double rate, int channels, int blockSize, bool truePeak)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    if (auto* match = processor.parameters.getParameter (ParamId::gainMatch))
        match->setValueNotifyingHost (1.0f);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    processor.io.truePeak = truePeak;
}

void processBlockFrame (benchmark::State& state, double rate, int channels, int blockSize, bool truePeak)
{
    SoolAudioProcessor processor;
    prepare (processor, rate, channels, blockSize, truePeak);

    const auto signal = voiceLike (rate);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    auto fill = [&]
    {
        if (position + (size_t) blockSize > signal.size())
            position = 0;
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, signal.data() + position, blockSize, ch == 0 ? 1.0f : 0.8f);
        position += (size_t) blockSize;
    };

    // Half a second first, so the band tracker and the gain match are past their start.
    for (int i = 0; i < (int) (0.5 * rate) / blockSize; ++i)
    {
        fill();
        processor.processBlock (block, midi);
    }

    // Every figure, the benchmark's own time column included, is this thread's CPU time.
    const double budget = blockSize / rate; // seconds of audio in one block
    double total = 0.0, worst = 0.0;        // CPU seconds
    std::vector<double> blocks;
    blocks.reserve ((size_t) state.max_iterations);
    for (auto _ : state)
    {
        fill();
        const double cpu = timed ([&] { processor.processBlock (block, midi); });
        state.SetIterationTime (cpu);
        total += cpu;
        worst = std::max (worst, cpu);
        blocks.push_back (cpu);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double frames = (double) state.iterations() * blockSize;
    state.counters["ns/frame"] = total * 1.0e9 / frames;
    state.counters["x_realtime"] = frames / rate / total;
    state.counters["worst_block"] = worst / budget;
    // The slowest block but one in a thousand: a shared virtual machine now and then charges a
    // block with time it spent elsewhere, which the maximum alone cannot tell from our own.
    if (!blocks.empty())
    {
        const auto rank = blocks.begin() + (std::ptrdiff_t) ((blocks.size() - 1) * 999 / 1000);
        std::nth_element (blocks.begin(), rank, blocks.end());
        state.counters["p999_block"] = *rank / budget;
    }

    // The same audio again, timed as one interval: at small blocks the clock's own cost (over a
    // microsecond, taken off each block above) varies by more than a block costs, so the cost
    // per frame across block sizes is compared on this figure. Filling the blocks is included
    // (about 0.1 ns a frame).
    const auto count = (int) state.iterations();
    const double batch = timed (
        [&]
        {
            for (int b = 0; b < count; ++b)
            {
                fill();
                processor.processBlock (block, midi);
            }
        });
    state.counters["ns/frame_batch"] = batch * 1.0e9 / frames;
}

// The slowest block of a run against its real-time budget, with the machine's noise taken out:
// the same seconds of audio go through a freshly prepared processor several times, which does
// the same work block for block; each block counts with the least time any run took for it,
// and the figure is the largest of those. Blocks are timed by the monotonic clock, which costs
// tens of nanoseconds rather than the CPU clock's microsecond.
void worstBlock (benchmark::State& state, double rate, int blockSize, bool truePeak)
{
    constexpr int runs = 7;
    constexpr double seconds = 3.0;
    const auto signal = voiceLike (rate);
    const int blocks = (int) (seconds * rate) / blockSize;
    std::vector<double> least ((size_t) blocks, 1.0e9);
    for (auto _ : state)
        for (int run = 0; run < runs; ++run)
        {
            SoolAudioProcessor processor;
            prepare (processor, rate, 2, blockSize, truePeak);
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                const size_t position = (size_t) b * (size_t) blockSize % (signal.size() - (size_t) blockSize);
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, signal.data() + position, blockSize, ch == 0 ? 1.0f : 0.8f);
                const auto start = std::chrono::steady_clock::now();
                processor.processBlock (block, midi);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                least[(size_t) b] = std::min (least[(size_t) b], took.count());
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
        }
    // The first half second is the processor settling (band tracker, gain match), as above.
    const auto settled = least.begin() + std::min ((std::ptrdiff_t) (0.5 * rate / blockSize), (std::ptrdiff_t) blocks);
    const auto slowest = std::max_element (settled, least.end());
    const double budget = blockSize / rate;
    state.counters["worst_block"] = slowest != least.end() ? *slowest / budget : 0.0;
    state.counters["worst_block_us"] = slowest != least.end() ? *slowest * 1.0e6 : 0.0;
    std::sort (least.begin(), least.end());
    state.counters["median_block_us"] = least[least.size() / 2] * 1.0e6;
}
} // namespace

void registerProcessorBenchmarks()
{
    // Each case processes 8 seconds of audio once: long enough for a few hundred analysis
    // frames at any block size, short enough that the whole run takes well under a minute.
    constexpr double audioSeconds = 8.0;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int channels : {1, 2})
            for (const int blockSize : {32, 128, 512, 2048})
                for (const bool truePeak : {false, true})
                {
                    const auto name = juce::String ("ProcessBlock/") + juce::String ((int) rate) + "Hz/" +
                                      (channels == 1 ? "mono" : "stereo") + "/" + juce::String (blockSize) +
                                      (truePeak ? "/TP" : "/sample");
                    benchmark::RegisterBenchmark (name.toRawUTF8(), processBlockFrame, rate, channels, blockSize,
                                                  truePeak)
                        ->UseManualTime()
                        ->Unit (benchmark::kMicrosecond)
                        ->Iterations ((benchmark::IterationCount) (audioSeconds * rate / blockSize));
                }

    for (const bool truePeak : {false, true})
        benchmark::RegisterBenchmark (truePeak ? "WorstBlock/96000Hz/stereo/32/TP"
                                               : "WorstBlock/96000Hz/stereo/32/sample",
                                      worstBlock, 96000.0, 32, truePeak)
            ->Unit (benchmark::kMillisecond)
            ->Iterations (1);
}
} // namespace za::bench
