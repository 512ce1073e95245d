/*
 * Runs the whole processor block by block on a synthetic voice and checks what surrounds the
 * de-essing itself: the bypass fade, blocks with no samples or no channels, and a second prepare
 * at another rate. The audio is processed in place, so the tests keep the untouched input for
 * comparison. The meters are read through the engine's atomics after the blocks have run.
 */
#include "ProcessorFixture.h"
#include "SignalHelpers.h"

using namespace za::test;

namespace
{
constexpr double rate = 48000.0;

// A voice with esses on two channels.
struct VoiceWithEsses
{
    // Both channels share the same bursts over tones of different pitch and level, so swapped
    // channels would show up in a comparison.
    explicit VoiceWithEsses (int total)
    {
        auto esses = bandNoise (total, rate, 5000.0, 9000.0, 0.2f);
        gateIntoBursts (esses, rate, 0.1, 0.4, 0.12);
        left = mix (voicedTone (total, rate, 180.0, 0.3f), esses);
        right = mix (voicedTone (total, rate, 210.0, 0.25f), esses);
    }
    Samples left, right;
};

// Collects the readouts into one vector so that two moments can be compared exactly with a single
// ==.
std::vector<float> snapshot (const SibilanceEngine& dsp)
{
    std::vector<float> values{dsp.reductionDb.load(), dsp.detectorDb.load(), dsp.autoCentreHz.load()};
    for (int k = 0; k < SibilanceEngine::numBands; ++k)
        values.push_back (dsp.spectrumIn[(size_t) k].load());
    return values;
}
} // namespace

TEST (BlockFrame, BypassFadesIn8msThenPlaysTheInputDelayedByTheLatencyAndFreezesTheReadouts)
{
    const int total = (int) rate; // one second
    const int blockSize = 256;
    // Sample 15360, a block boundary, so the fade starts with a block.
    const int bypassFrom = blockSize * 60;
    VoiceWithEsses input (total);

    SoolAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    // Gain match and 3 dB of input gain move the processed signal away from the input, so any of
    // it left in the bypassed output breaks the exact comparison below.
    setParam (p, ParamId::gainMatch, 1.0f);
    setParam (p, ParamId::inGain, 3.0f);
    const int latency = p.getLatencySamples();
    // 384 samples are 8 ms at 48 kHz, the same length as the bypass fade.
    ASSERT_EQ (latency, 384);

    Samples left = input.left, right = input.right;
    juce::MidiBuffer midi;
    std::vector<float> frozen;
    runInBlocks (
        left, &right, blockSize, [&] (juce::AudioBuffer<float>& b) { p.processBlock (b, midi); },
        [&] (int start, int n)
        {
            // Set once the block ending at sample 15360 is done, so the next block is the first to
            // see it. The fade then covers samples 15360 to 15743, and the snapshot is taken at
            // block start 15872.
            if (start + n == bypassFrom)
                setParam (p, ParamId::bypass, 1.0f);
            // Two blocks cover the 384-sample fade; from then on nothing may move.
            if (start == bypassFrom + 2 * blockSize)
                frozen = snapshot (p.dsp);
        });

    const auto expected = delayed (input.left, latency);
    const auto expectedRight = delayed (input.right, latency);
    for (int i = bypassFrom + 384; i < total; ++i)
    {
        ASSERT_EQ (left[(size_t) i], expected[(size_t) i]) << "sample " << i;
        ASSERT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << "sample " << i;
    }
    // Still fading one sample before the end of the fade.
    EXPECT_NE (left[(size_t) (bypassFrom + 382)], expected[(size_t) (bypassFrom + 382)]);
    // Had the snapshot never been taken, frozen would be empty and this would fail too.
    EXPECT_EQ (snapshot (p.dsp), frozen);
    EXPECT_EQ (p.io.publishedMatchDb.load(), 0.0f);
}

TEST (BlockFrame, EmptyBlocksLeaveAudioAloneAndPublishNoReduction)
{
    SoolAudioProcessor p;
    p.prepareToPlay (rate, 512);
    VoiceWithEsses input (4800);
    Samples left = input.left, right = input.right;
    juce::MidiBuffer midi;
    runInBlocks (left, &right, 480, [&] (juce::AudioBuffer<float>& b) { p.processBlock (b, midi); });
    // The readout must be above zero first, or the zero expected after the empty block would prove
    // nothing.
    ASSERT_GT (p.dsp.reductionDb.load(), 0.0f);

    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.dsp.reductionDb.load(), 0.0f);
    EXPECT_EQ (p.dsp.detectorDb.load(), -60.0f);

    // A block without channels has nothing to process: nothing is published either.
    runInBlocks (left, &right, 480, [&] (juce::AudioBuffer<float>& b) { p.processBlock (b, midi); });
    // The empty block left 0 and -60 behind, so audio is run again to get values that a wrongly
    // published idle state would change.
    const float reduction = p.dsp.reductionDb.load(), detector = p.dsp.detectorDb.load();
    ASSERT_GT (reduction, 0.0f);
    juce::AudioBuffer<float> noChannels (0, 64);
    p.processBlock (noChannels, midi);
    EXPECT_EQ (p.dsp.reductionDb.load(), reduction);
    EXPECT_EQ (p.dsp.detectorDb.load(), detector);
}

TEST (BlockFrame, APrepareAtAnotherRateStartsAfresh)
{
    SoolAudioProcessor p;
    p.prepareToPlay (rate, 512);
    VoiceWithEsses input ((int) rate);
    Samples left = input.left, right = input.right;
    juce::MidiBuffer midi;
    runInBlocks (left, &right, 512, [&] (juce::AudioBuffer<float>& b) { p.processBlock (b, midi); });

    // No release comes in between: prepareToPlay alone has to replace what the first rate left
    // behind. The latency doubles to 768 samples, still 8 ms.
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (p.dsp.autoCentreHz.load(), 8000.0f);
    EXPECT_EQ (p.dsp.viewHighHz.load(), 16000.0f);
    EXPECT_EQ (p.dsp.detectorDb.load(), -60.0f);
    EXPECT_EQ (p.getLatencySamples(), 768);
    p.prepareToPlay (22050.0, 512);
    // 9922.5 Hz is 0.45 x 22050, below the 11025 Hz Nyquist limit; at 96 kHz the top was 16000 Hz.
    EXPECT_FLOAT_EQ (p.dsp.viewHighHz.load(), 9922.5f);
    sool::SpectrumAnalyser at22050;
    at22050.prepare (22050.0, 9922.5f);
    // A freshly prepared analyser gives the reference, so bin edges kept from an earlier rate
    // would differ.
    EXPECT_EQ (p.dsp.spectrumAnalyser().binEdges(), at22050.binEdges());
}
