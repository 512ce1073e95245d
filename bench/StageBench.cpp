// The block frame's stages one at a time, at 48 kHz stereo in blocks of 512: where the time goes.
// Each reports CPU nanoseconds per sample frame; what processBlock costs beyond their sum is the
// frame itself (the non-finite checks, parameter reads, bypass bookkeeping).
#include "BenchSupport.h"
#include "kit/audio/IoStage.h"
#include "processor/SibilanceEngine.h"
#include <benchmark/benchmark.h>
#include <functional>

namespace za::bench
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A stereo block of the voice, moving through it block by block.
struct Feed
{
    Feed()
        : signal (voiceLike (rate))
        , block (2, blockSize)
    {
    }

    juce::AudioBuffer<float>& next()
    {
        if (position + (size_t) blockSize > signal.size())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, signal.data() + position, blockSize, ch == 0 ? 1.0f : 0.8f);
        position += (size_t) blockSize;
        return block;
    }

    std::vector<float> signal;
    juce::AudioBuffer<float> block;
    size_t position = 0;
};

// Runs `step` on one block per iteration and reports the CPU time per frame of the step alone
// (filling the block is not counted). `framesPerStep` is what one step covers.
void measure (benchmark::State& state, const std::function<void (juce::AudioBuffer<float>&)>& step,
              double framesPerStep = blockSize)
{
    Feed feed;
    for (int i = 0; i < 200; ++i)
        step (feed.next());

    double total = 0.0;
    for (auto _ : state)
    {
        auto& block = feed.next();
        const double seconds = timed ([&] { step (block); });
        state.SetIterationTime (seconds);
        total += seconds;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.counters["ns/frame"] = total * 1.0e9 / ((double) state.iterations() * framesPerStep);
}

void deEsser (benchmark::State& state, bool highs)
{
    SibilanceEngine engine;
    engine.prepare (rate);
    SibilanceSettings settings;
    settings.highsMode = highs;
    settings.lookaheadSamples = 384;
    juce::ScopedNoDenormals noDenormals;
    measure (state, [&] (juce::AudioBuffer<float>& block) { engine.process (block, settings); });
}

void analysis (benchmark::State& state)
{
    sool::SpectrumAnalyser analyser;
    analyser.prepare (rate, 16000.0f);
    sool::SpectrumAnalyser::Ring first{}, second{};
    sool::SpectrumAnalyser::Levels a{}, b{};
    int oldest = 0;
    juce::ScopedNoDenormals noDenormals;
    // One frame per 1024 samples: each step is one frame, charged to the frames it covers.
    measure (
        state,
        [&] (juce::AudioBuffer<float>& block)
        {
            for (int j = 0; j < blockSize; ++j)
            {
                first[(size_t) ((oldest + j) & 2047)] = block.getSample (0, j);
                second[(size_t) ((oldest + j) & 2047)] = block.getSample (1, j);
            }
            oldest = (oldest + blockSize) & 2047;
            float total = 0.0f, high = 0.0f;
            analyser.analyseRings (first, second, oldest, a, b, total, high);
            benchmark::DoNotOptimize (total);
        },
        1024.0);
}

void gainStage (benchmark::State& state)
{
    family::IoStage io;
    io.prepare (rate);
    juce::ScopedNoDenormals noDenormals;
    // Unity gains: what is left is the K-weighted measurement before and after, both taken in
    // applyOutput (the input from the dry ring, which storeDry fills; its own cost is DryRing's).
    measure (state,
             [&] (juce::AudioBuffer<float>& block)
             {
                 io.storeDry (block, 384);
                 io.applyInput (block);
                 io.applyOutput (block);
             });
}

void meters (benchmark::State& state, bool truePeak)
{
    family::IoStage io;
    io.prepare (rate);
    io.truePeak = truePeak;
    juce::ScopedNoDenormals noDenormals;
    measure (state,
             [&] (juce::AudioBuffer<float>& block)
             {
                 io.feedMeter (io.inTap, block);
                 io.feedMeter (io.outTap, block);
                 io.inTap.peak[0].exchange (0.0f);
                 io.outTap.peak[0].exchange (0.0f);
             });
}

void dryRing (benchmark::State& state)
{
    family::IoStage io;
    io.prepare (rate);
    measure (state, [&] (juce::AudioBuffer<float>& block) { io.storeDry (block, 384); });
}
} // namespace

void registerStageBenchmarks()
{
    const auto add = [] (const char* name, auto&& function, auto... args)
    {
        benchmark::RegisterBenchmark (name, function, args...)
            ->UseManualTime()
            ->Unit (benchmark::kMicrosecond)
            ->Iterations (3000);
    };
    add ("Stage/DeEsser/Highs", deEsser, true);
    add ("Stage/DeEsser/Band", deEsser, false);
    add ("Stage/Analysis", analysis);
    add ("Stage/GainStage", gainStage);
    add ("Stage/Meters/sample", meters, false);
    add ("Stage/Meters/TP", meters, true);
    add ("Stage/DryRing", dryRing);
}
} // namespace za::bench
