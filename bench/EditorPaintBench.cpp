// What an open editor costs the host's message thread, while a voice plays through the processor
// on an audio thread in real time: one tick of the window's timers, then either a repaint of the
// whole window into an image (EditorRepaint: what a window that repaints everything would cost) or
// of just the parts the tick asked for, as a window system collects them (EditorTick: what the
// window costs). Reported as milliseconds of this thread's CPU time per frame (one core), besides
// the wall-clock time.
#include "BenchSupport.h"
#include "editor/PluginEditor.h"
#include "kit/HeadlessWindow.h"
#include "kit/ui/ScalingEditor.h"
#include "processor/PluginProcessor.h"
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms

// Speech-like: a vowel on 160 Hz with harmonics falling 6 dB per octave, and 120 ms bursts of
// bright noise (esses) every 400 ms.
std::vector<float> voiceLike()
{
    const int n = (int) (4.0 * rate);
    std::vector<float> out ((size_t) n);
    juce::Random random (5);
    float previous = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        double vowel = 0.0;
        for (int h = 1; h * 160.0 < 4000.0; ++h)
            vowel += std::sin (2.0 * juce::MathConstants<double>::pi * 160.0 * h * t) / h;
        const float white = random.nextFloat() * 2.0f - 1.0f;
        const float bright = white - previous;
        previous = white;
        const bool ess = std::fmod (t, 0.4) < 0.12;
        out[(size_t) i] = (float) (0.1 * vowel) + (ess ? 0.25f * bright : 0.002f * bright);
    }
    return out;
}

// The processor playing a voice in real time on its own thread, for as long as it lives.
struct PlayingProcessor
{
    PlayingProcessor()
    {
        processor.setPlayConfigDetails (2, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        audio = std::thread (
            [this]
            {
                const auto signal = voiceLike();
                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                size_t position = 0;
                auto next = std::chrono::steady_clock::now();
                while (!stop)
                {
                    if (position + blockSize > signal.size())
                        position = 0;
                    for (int ch = 0; ch < 2; ++ch)
                        block.copyFrom (ch, 0, signal.data() + position, blockSize);
                    position += blockSize;
                    processor.processBlock (block, midi);
                    next += std::chrono::milliseconds (10);
                    std::this_thread::sleep_until (next);
                }
            });
    }
    ~PlayingProcessor()
    {
        stop = true;
        audio.join();
    }

    SoolAudioProcessor processor;
    std::atomic<bool> stop{false};
    std::thread audio;
};

// The plug-in's window, open at a scale and in a theme, on a processor that plays the voice.
struct OpenWindow
{
    OpenWindow (float scale, bool dark)
    {
        playing.processor.parameters.state.setProperty ("darkMode", dark, nullptr);
        window.reset (dynamic_cast<family::ScalingEditor*> (playing.processor.createEditorIfNeeded()));
        content = dynamic_cast<SoolAudioProcessorEditor*> (window->getContent());
        window->setSize (juce::roundToInt ((float) window->getBaseWidth() * scale),
                         juce::roundToInt ((float) window->getBaseHeight() * scale));
    }
    ~OpenWindow() { playing.processor.editorBeingDeleted (window.get()); }

    PlayingProcessor playing;
    std::unique_ptr<family::ScalingEditor> window;
    SoolAudioProcessorEditor* content = nullptr;
};

// A second of voice with the window open first, so the spectra and the glow are up.
template <typename Frame>
void warmUp (Frame&& frame)
{
    for (int i = 0; i < 30; ++i)
    {
        frame();
        std::this_thread::sleep_for (std::chrono::milliseconds (33));
    }
}

// Each frame the benchmark asks for, `rest` apart: its wall-clock time as the benchmark's, this
// thread's CPU time as "cpu_ms_per_frame".
template <typename Frame>
void timeFrames (benchmark::State& state, Frame&& frame, std::chrono::milliseconds rest)
{
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double start = za::bench::threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        frame();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count());
        cpu += za::bench::threadSeconds() - start;
        if (rest.count() > 0)
            std::this_thread::sleep_for (rest);
    }
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / (double) state.iterations();
}

// One tick of every timer of the window, as the message thread runs them.
void tickWindow (family::ScalingEditor& window, SoolAudioProcessorEditor& content, int frame)
{
    content.timerCallback();
    window.getInputMeter()->timerCallback();
    window.getOutputMeter()->timerCallback();
    if (frame % 4 == 0)
        window.getStrip()->timerCallback();
}

void repaintWhatChanged (benchmark::State& state, float scale, bool dark)
{
    OpenWindow open (scale, dark);
    auto& window = *open.window;
    za::test::HeadlessWindow frame (window.getWidth(), window.getHeight());
    frame.addAndMakeVisible (window);
    juce::Image image (juce::Image::RGB, window.getWidth(), window.getHeight(), true);

    int frames = 0;
    double pixels = 0.0, tickSeconds = 0.0;
    auto step = [&]
    {
        const double start = za::bench::threadSeconds();
        tickWindow (window, *open.content, frames++);
        tickSeconds += za::bench::threadSeconds() - start;
        pixels += frame.paintAskedFor (image);
    };
    warmUp (step);
    pixels = 0.0;
    tickSeconds = 0.0;
    timeFrames (state, step, std::chrono::milliseconds (10));
    state.counters["painted_share"] = pixels / ((double) state.iterations() * image.getWidth() * image.getHeight());
    state.counters["tick_ms"] = 1000.0 * tickSeconds / (double) state.iterations();
    frame.removeChildComponent (&window);
}

void paintWholeWindow (benchmark::State& state, float scale, bool dark)
{
    OpenWindow open (scale, dark);
    auto& window = *open.window;
    juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);

    auto frame = [&]
    {
        open.content->timerCallback();
        window.getInputMeter()->timerCallback();
        window.getOutputMeter()->timerCallback();
        juce::Graphics g (image);
        window.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    };
    warmUp (frame);
    timeFrames (state, frame, std::chrono::milliseconds (0));
}
} // namespace

int main (int argc, char** argv)
{
    const za::bench::TemporaryHome home;

    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        for (const float scale : {1.0f, 2.0f, 2.5f})
            for (const bool dark : {false, true})
            {
                const auto suffix = juce::String ("/scale:") + juce::String (scale, 1) + (dark ? "/dark" : "/light");
                benchmark::RegisterBenchmark (("EditorTick" + suffix).toRawUTF8(), repaintWhatChanged, scale, dark)
                    ->UseManualTime()
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (150);
                benchmark::RegisterBenchmark (("EditorRepaint" + suffix).toRawUTF8(), paintWholeWindow, scale, dark)
                    ->UseManualTime()
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (150);
            }
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
