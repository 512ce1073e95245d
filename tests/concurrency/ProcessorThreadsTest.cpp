// The processor as a host and an editor use it at once: the audio thread plays blocks and
// automates parameters, while the message thread runs the latency watchers, saves and restores
// the state and reads and resets the level meters' taps. Run under ThreadSanitizer in CI, where
// any data race fails the run; here the totals prove that the meters lost or doubled nothing.
#include "kit/ui/ScalingEditor.h"
#include "processor/PluginProcessor.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocks = 3000;
// 0.5 squared is 0.25 and 256 of those sum to exactly 64, so every sum below is an exact float
// integer well under 2^24: any lost or repeated block shows as a plain difference.
constexpr float level = 0.5f;

// What a level meter has taken from one tap, summed over all its reads.
struct MeterTotals
{
    double sumSquares[2]{};
    long long samples = 0;
    float peak[2]{};

    // Takes and resets the tap as the meter's timer does, one exchange per field.
    void take (family::IoStage::MeterTap& tap)
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            sumSquares[ch] += tap.sumSquares[ch].exchange (0.0f);
            peak[ch] = std::max (peak[ch], tap.peak[ch].exchange (0.0f));
        }
        samples += tap.samples.exchange (0);
        tap.clipped.exchange (false);
    }
};

// Parameters a host automates that leave the input tap alone: the input gain stays at 0 dB and
// bypass off, so the input tap sees exactly the constant blocks.
const char* const automated[] = {ParamId::threshold, ParamId::range,  ParamId::width,     ParamId::lookahead,
                                 ParamId::live,      ParamId::mode,   ParamId::autoBand,  ParamId::lowFreq,
                                 ParamId::highFreq,  ParamId::listen, ParamId::gainMatch, ParamId::outGain};
} // namespace

TEST (Threads, MetersCountEveryBlockOnceWhileHostAndEditorWork)
{
    SoolAudioProcessor p;
    p.setPlayConfigDetails (2, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    juce::MemoryBlock initialState;
    p.getStateInformation (initialState);

    std::atomic<bool> audioDone{false};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (7);
            for (int b = 0; b < blocks; ++b)
            {
                // Automation as the host delivers it: on the audio thread, just before the block.
                if (b % 4 == 0)
                {
                    auto* param = p.parameters.getParameter (automated[(size_t) b / 4 % std::size (automated)]);
                    param->setValueNotifyingHost (random.nextFloat());
                }
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, blockSize);
                p.processBlock (buffer, midi);
            }
            audioDone = true;
        });

    MeterTotals in, out;
    int restores = 0;
    while (!audioDone)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        in.take (p.io.inTap);
        out.take (p.io.outTap);

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 8u);
        // Now and then the host reloads a state (inGain 0 dB and bypass off in it too).
        if (++restores % 5 == 0)
            p.setStateInformation (initialState.getData(), (int) initialState.getSize());
    }
    audio.join();
    // Automation on the audio thread reaches the watchers on their next tick, late on a busy machine.
    for (int waited = 0; waited < 2000 && p.getLatencySamples() != p.lookaheadSamples(); waited += 5)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    in.take (p.io.inTap);
    out.take (p.io.outTap);

    const long long expectedSamples = (long long) blocks * blockSize;
    const double expectedSum = (double) expectedSamples * (double) (level * level);
    EXPECT_EQ (in.samples, expectedSamples);
    EXPECT_EQ (out.samples, expectedSamples);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (in.sumSquares[ch], expectedSum) << "channel " << ch;
        EXPECT_EQ (in.peak[ch], level) << "channel " << ch;
        EXPECT_TRUE (std::isfinite (out.sumSquares[ch])) << "channel " << ch;
    }
    // Once the watchers have run, the host is told the latency the audio path uses.
    EXPECT_EQ (p.getLatencySamples(), p.lookaheadSamples());
}

TEST (Threads, EditorOpensAndClosesWhileAudioRunsAndIsAutomated)
{
    SoolAudioProcessor p;
    p.setPlayConfigDetails (2, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    // Everything a host may automate, the strip's own parameters included.
    const char* const everything[] = {ParamId::threshold, ParamId::range,  ParamId::width,     ParamId::lookahead,
                                      ParamId::live,      ParamId::mode,   ParamId::autoBand,  ParamId::lowFreq,
                                      ParamId::highFreq,  ParamId::listen, ParamId::gainMatch, ParamId::outGain,
                                      ParamId::inGain,    ParamId::bypass};

    std::atomic<bool> stop{false};
    std::atomic<int> played{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (11);
            while (!stop)
            {
                p.parameters.getParameter (everything[(size_t) random.nextInt ((int) std::size (everything))])
                    ->setValueNotifyingHost (random.nextFloat());
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, blockSize);
                p.processBlock (buffer, midi);
                ++played;
            }
        });

    // Opened, used and closed as a host does: the family's window with its meters and strip, their
    // timers running (and ticked by hand besides), painted and resized while the audio plays.
    for (int i = 0; i < 10; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto* window = dynamic_cast<family::ScalingEditor*> (editor.get());
        ASSERT_NE (window, nullptr);
        ASSERT_NE (window->getStrip(), nullptr);
        ASSERT_NE (window->getInputMeter(), nullptr);
        ASSERT_NE (window->getOutputMeter(), nullptr);
        for (int tick = 0; tick < 25; ++tick)
        {
            window->getInputMeter()->timerCallback();
            window->getOutputMeter()->timerCallback();
            if (tick % 4 == 0)
                window->getStrip()->timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        window->setSize (window->getBaseWidth() * 3 / 2, window->getBaseHeight() * 3 / 2);
        juce::Image image (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
        {
            juce::Graphics g (image);
            window->paintEntireComponent (g, false);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        p.editorBeingDeleted (editor.get()); // as a host's wrapper does before closing it
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    stop = true;
    audio.join();
    EXPECT_GT (played.load(), 0);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}

TEST (Threads, DeEsserEditorOpensAndCloses200TimesWhileAVoicePlays)
{
    SoolAudioProcessor p;
    p.setPlayConfigDetails (2, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    // A vowel with bursts of bright noise, so the spectra, the ess weights and the reduction that
    // the editor reads keep changing under it.
    std::atomic<bool> stop{false};
    std::atomic<int> played{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (23);
            double phase = 0.0;
            for (int b = 0; !stop; ++b)
            {
                if (b % 16 == 0)
                    p.parameters.getParameter (automated[(size_t) b / 16 % std::size (automated)])
                        ->setValueNotifyingHost (random.nextFloat());
                const bool ess = b % 40 < 12;
                for (int i = 0; i < blockSize; ++i)
                {
                    phase += 2.0 * juce::MathConstants<double>::pi * 170.0 / rate;
                    const float vowel = 0.2f * (float) (std::sin (phase) + 0.5 * std::sin (2.0 * phase));
                    const float noise = ess ? 0.2f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
                    buffer.setSample (0, i, vowel + noise);
                    buffer.setSample (1, i, vowel - noise);
                }
                p.processBlock (buffer, midi);
                ++played;
            }
        });

    for (int i = 0; i < 200; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto* window = dynamic_cast<family::ScalingEditor*> (editor.get());
        ASSERT_NE (window, nullptr);
        auto* content = dynamic_cast<juce::Timer*> (window->getContent());
        ASSERT_NE (content, nullptr);
        // A few ticks of every timer, as the message thread would run them, and now and then a
        // whole repaint.
        for (int tick = 0; tick < 3; ++tick)
        {
            content->timerCallback();
            window->getInputMeter()->timerCallback();
            window->getOutputMeter()->timerCallback();
        }
        if (i % 20 == 0)
        {
            juce::Image image (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
            juce::Graphics g (image);
            window->paintEntireComponent (g, false);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        p.editorBeingDeleted (editor.get());
        editor.reset();
    }
    stop = true;
    audio.join();
    EXPECT_GT (played.load(), 0);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}
