// The input/output stage where it works: around the de-esser, in the processor's own block frame.
// With the threshold at 0 dB the de-esser takes nothing out, so what comes out is the input
// delayed by the look-ahead and carried through the stage's gains, the match and the bypass.
#include "ProcessorFixture.h"
#include "SignalHelpers.h"
#include <cmath>
#include <limits>

using namespace za::test;

namespace
{
float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

float dB (double power) { return (float) (10.0 * std::log10 (std::max (power, 1.0e-30))); }

// A processor whose de-esser takes nothing out, with the given parameters set before it is
// prepared (so no gain ramps in from the defaults).
std::unique_ptr<SoolAudioProcessor> neutralProcessor (double rate, int blockSize,
                                                      std::initializer_list<std::pair<const char*, float>> settings)
{
    auto p = std::make_unique<SoolAudioProcessor>();
    setParam (*p, ParamId::threshold, 0.0f);
    for (const auto& [id, value] : settings)
        setParam (*p, id, value);
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    return p;
}

float largestMagnitude (const juce::AudioBuffer<float>& block, int channel)
{
    return block.getMagnitude (channel, 0, block.getNumSamples());
}
} // namespace

//==============================================================================
// The input tap reads after the input gain, before the de-esser; the output tap at the very end,
// after the output gain. In full bypass both read the dry input, untouched by either gain.
TEST (IoStageInProcessor, MeterTapsSitAfterTheInputGainAndAtTheVeryEnd)
{
    struct Case
    {
        const char* what;
        float inGainDb, outGainDb;
        bool bypass;
        float inTapGain, outTapGain; // peaks relative to the input's
    };
    const Case cases[] = {
        {"gains", 6.0f, -10.0f, false, gainOf (6.0f), gainOf (6.0f) * gainOf (-10.0f)},
        {"input gain only", -12.0f, 0.0f, false, gainOf (-12.0f), gainOf (-12.0f)},
        {"full bypass", 6.0f, -10.0f, true, 1.0f, 1.0f},
    };
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = neutralProcessor (rate, blockSize,
                                   {{ParamId::live, 1.0f},
                                    {ParamId::inGain, c.inGainDb},
                                    {ParamId::outGain, c.outGainDb},
                                    {ParamId::bypass, c.bypass ? 1.0f : 0.0f}});
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize), input (2, blockSize);
        for (int b = 0; b < 5; ++b)
        {
            for (int j = 0; j < blockSize; ++j)
            {
                const auto t = (double) (b * blockSize + j) / rate;
                input.setSample (0, j, (float) (0.25 * std::sin (2.0 * 3.14159265358979 * 997.0 * t)));
                input.setSample (1, j, (float) (0.125 * std::sin (2.0 * 3.14159265358979 * 503.0 * t)));
            }
            block.makeCopyOf (input, true);
            // The meters read (and empty) the taps before the last block.
            if (b == 4)
                for (auto* tap : {&p->io.inTap, &p->io.outTap})
                    for (auto& peak : tap->peak)
                        peak.exchange (0.0f);
            p->processBlock (block, midi);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (ch);
            const float inputPeak = largestMagnitude (input, ch);
            EXPECT_NEAR (p->io.inTap.peak[(size_t) ch].load(), inputPeak * c.inTapGain, inputPeak * 1e-5f);
            EXPECT_NEAR (p->io.outTap.peak[(size_t) ch].load(), inputPeak * c.outTapGain, inputPeak * 1e-5f);
            EXPECT_NEAR (largestMagnitude (block, ch), inputPeak * c.outTapGain, inputPeak * 1e-5f);
        }
    }
}

//==============================================================================
// Gain match: the output comes back to the input's K-weighted loudness, then "outGain" trims.
struct MatchCase
{
    const char* name;
    float inGainDb, outGainDb;
    bool match;
    double changeAtSeconds; // when "inGain" moves from 0 dB to inGainDb; 0: before prepare
    float expectedOutputDb; // output loudness relative to the input's, 2 s after the change
    float expectedPublishedDb;
};

class IoStageGainMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P (IoStageGainMatch, BringsTheOutputBackToTheInputLoudness)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    auto p = neutralProcessor (rate, blockSize,
                               {{ParamId::live, 1.0f},
                                {ParamId::outGain, c.outGainDb},
                                {ParamId::gainMatch, c.match ? 1.0f : 0.0f},
                                {ParamId::inGain, c.changeAtSeconds > 0.0 ? 0.0f : c.inGainDb}});

    const int changeBlock = (int) std::lround (c.changeAtSeconds * 100.0);
    const int lastBlock = changeBlock + 200; // 2 s after the change
    const int measureFrom = lastBlock - 50;  // measured over the last half second

    family::IoStage::Weigher inWeigher, outWeigher;
    double inPower = 0.0, outPower = 0.0;
    juce::Random random (3);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize), input (2, blockSize);
    long long t = 0;
    for (int b = 0; b < lastBlock; ++b)
    {
        if (b == changeBlock)
            setParam (*p, ParamId::inGain, c.inGainDb);
        // A voice-like mix: a low tone, a presence-range tone and some noise.
        for (int j = 0; j < blockSize; ++j, ++t)
        {
            const double time = (double) t / rate;
            const auto v = (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * time) +
                                    0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * time) +
                                    0.03 * (random.nextFloat() - 0.5f));
            input.setSample (0, j, v);
            input.setSample (1, j, 0.8f * v);
        }
        block.makeCopyOf (input, true);
        p->processBlock (block, midi);
        const double pIn = inWeigher.power (input, rate);
        const double pOut = outWeigher.power (block, rate);
        if (b >= measureFrom)
        {
            inPower += pIn;
            outPower += pOut;
        }
    }

    EXPECT_NEAR (dB (outPower) - dB (inPower), c.expectedOutputDb, 0.5f);
    EXPECT_NEAR (p->io.publishedMatchDb.load(), c.expectedPublishedDb, 0.5f);
    if (!c.match)
    {
        EXPECT_EQ (p->io.publishedMatchDb.load(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, IoStageGainMatch,
                          ::testing::Values (MatchCase{"InputUp6dB", 6.0f, 0.0f, true, 0.0, 0.0f, -6.0f},
                                             MatchCase{"InputDown6dB", -6.0f, 0.0f, true, 0.0, 0.0f, 6.0f},
                                             MatchCase{"InputRaisedWhilePlaying", 6.0f, 0.0f, true, 1.0, 0.0f, -6.0f},
                                             MatchCase{"OutputGainTrimsOnTop", 6.0f, 3.0f, true, 0.0, 3.0f, -6.0f},
                                             MatchCase{"MatchOff", 6.0f, 0.0f, false, 0.0, 6.0f, 0.0f}),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Bypass: an 8 ms fade at any rate, ending on the input delayed by exactly the reported latency,
// without the input or output gain; and back again to the processed signal.
struct BypassCase
{
    double rate;
    float lookaheadMs; // < 0: live (no latency)
    int latency;
    int blockSize;
};

class IoStageBypass : public ::testing::TestWithParam<BypassCase>
{
};

TEST_P (IoStageBypass, FadesIn8msToTheInputDelayedByTheLatencyAndBack)
{
    const auto& c = GetParam();
    auto p = neutralProcessor (c.rate, c.blockSize,
                               {{ParamId::live, c.lookaheadMs < 0.0f ? 1.0f : 0.0f},
                                {ParamId::lookahead, std::max (c.lookaheadMs, 0.0f)},
                                {ParamId::inGain, 6.0f},
                                {ParamId::outGain, -24.0f}});
    ASSERT_EQ (p->getLatencySamples(), c.latency);
    // What the processed path does to the input: the input gain, then the output gain.
    const float processed = gainOf (6.0f) * gainOf (-24.0f);
    const int fadeSamples = (int) std::ceil (c.rate * 0.008 - 1e-6);

    std::vector<float> in, out;
    juce::AudioBuffer<float> block (2, c.blockSize);
    juce::MidiBuffer midi;
    auto feed = [&] (int blocks, bool ones)
    {
        juce::Random random (11);
        for (int b = 0; b < blocks; ++b)
        {
            for (int j = 0; j < c.blockSize; ++j)
            {
                const float v = ones ? 1.0f : random.nextFloat() * 2.0f - 1.0f;
                block.setSample (0, j, v);
                block.setSample (1, j, -v);
                in.push_back (v);
            }
            p->processBlock (block, midi);
            for (int j = 0; j < c.blockSize; ++j)
            {
                out.push_back (block.getSample (0, j));
                ASSERT_EQ (block.getSample (1, j), -out.back());
            }
        }
    };

    // Ones before the switch, so the fade's shape shows directly in the output.
    feed ((c.latency + c.blockSize) / c.blockSize + 1, true);
    const auto switchAt = in.size();
    ASSERT_NEAR (out[switchAt - 1], processed, 1e-6f);
    setParam (*p, ParamId::bypass, 1.0f);
    const int fadeBlocks = fadeSamples / c.blockSize + 2;
    feed (fadeBlocks, true);

    // The fade: rising, and reaching the dry input on exactly its last sample.
    for (int j = 0; j < fadeSamples - 1; ++j)
    {
        const double mix = (j + 1) / (c.rate * 0.008);
        ASSERT_LT (out[switchAt + (size_t) j], 1.0f) << "fade sample " << j;
        ASSERT_NEAR (out[switchAt + (size_t) j], processed + (1.0 - processed) * mix, 1.0e-4) << "fade sample " << j;
    }
    EXPECT_EQ (out[switchAt + (size_t) fadeSamples - 1], 1.0f);

    // Fully bypassed: the input of exactly `latency` samples ago.
    const auto fullFrom = in.size();
    feed (4, false);
    for (size_t i = fullFrom; i < in.size(); ++i)
        ASSERT_EQ (out[i], in[i - (size_t) c.latency]) << "sample " << i;

    // And back: the processed signal returns over the same 8 ms, in time.
    setParam (*p, ParamId::bypass, 0.0f);
    const auto backAt = in.size();
    feed (fadeBlocks, false);
    for (size_t i = backAt + (size_t) fadeSamples; i < in.size(); ++i)
        ASSERT_NEAR (out[i], processed * in[i - (size_t) c.latency], 1e-6f) << "sample " << i;
    EXPECT_NE (out[backAt + (size_t) fadeSamples - 2],
               processed * in[backAt + (size_t) fadeSamples - 2 - (size_t) c.latency]);
}

INSTANTIATE_TEST_SUITE_P (Rates, IoStageBypass,
                          ::testing::Values (BypassCase{44100.0, -1.0f, 0, 64}, BypassCase{48000.0, 8.0f, 384, 512},
                                             BypassCase{48000.0, 8.0f, 384, 1}, BypassCase{96000.0, 15.0f, 1440, 1000},
                                             BypassCase{192000.0, 15.0f, 2047, 4096}),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return std::to_string ((int) c.rate) + "Hz_latency" + std::to_string (c.latency) +
                                     "_block" + std::to_string (c.blockSize);
                          });

//==============================================================================
// After a block with NaN or infinity the stage forgets everything the poison reached, and the
// very next finite block comes out finite and at its level from its first sample (the input
// gain, the match starting again from 0 dB), not faded in from silence.
TEST (IoStageInProcessor, NextBlockAfterANonFiniteOneIsAtItsLevel)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE (bad);
        constexpr int blockSize = 256;
        auto p = neutralProcessor (48000.0, blockSize,
                                   {{ParamId::live, 1.0f}, {ParamId::gainMatch, 1.0f}, {ParamId::inGain, 3.0f}});
        p->io.truePeak = true;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);
        auto fill = [&] (float v)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < blockSize; ++j)
                    block.setSample (ch, j, v * (float) std::sin (0.05 * j + ch));
        };
        for (int b = 0; b < 4; ++b)
        {
            fill (0.3f);
            p->processBlock (block, midi);
        }
        block.clear();
        block.setSample (0, 17, bad);
        block.setSample (1, 200, bad);
        p->processBlock (block, midi);

        fill (0.3f);
        const juce::AudioBuffer<float> input (block);
        p->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < blockSize; ++j)
            {
                const float x = input.getSample (ch, j), y = block.getSample (ch, j);
                ASSERT_TRUE (std::isfinite (y)) << "channel " << ch << " sample " << j;
                if (std::abs (x) > 0.05f)
                {
                    ASSERT_NEAR (y / x, gainOf (3.0f), 0.1f) << "channel " << ch << " sample " << j;
                }
            }
        EXPECT_TRUE (std::isfinite (p->io.publishedMatchDb.load()));
        for (auto* tap : {&p->io.inTap, &p->io.outTap})
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_TRUE (std::isfinite (tap->peak[(size_t) ch].load()));
                EXPECT_TRUE (std::isfinite (tap->sumSquares[(size_t) ch].load()));
            }
    }
}
