#include "kit/IoStage.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using family::IoStage;

constexpr double pi = 3.14159265358979323846;

// An IoStage with its own parameter values, and the block frame around a stand-in for the
// plug-in's processing (by default the identity).
struct Stage
{
    Stage()
    {
        io.setParameters (&inGain, &outGain, &gainMatch, &bypass, &listen);
    }

    void prepare (double rate)
    {
        sampleRate = rate;
        io.prepare (rate);
    }

    template <typename Process>
    void run (juce::AudioBuffer<float>& block, int latency, Process&& process)
    {
        io.storeDry (block, latency);
        if (io.isFullyBypassed())
        {
            io.playDry (block);
            return;
        }
        io.applyInput (block);
        io.feedMeter (io.inTap, block);
        process (block);
        io.applyOutput (block);
        if (io.needsCrossfade())
            io.crossfadeToDry (block);
        io.feedMeter (io.outTap, block);
        io.publishMatch();
    }

    void run (juce::AudioBuffer<float>& block, int latency = 0)
    {
        run (block, latency, [] (juce::AudioBuffer<float>&) {});
    }

    std::atomic<float> inGain { 0.0f }, outGain { 0.0f }, gainMatch { 0.0f }, bypass { 0.0f }, listen { 0.0f };
    IoStage io;
    double sampleRate = 48000.0;
};

float dB (double power)
{
    return (float) (10.0 * std::log10 (std::max (power, 1.0e-30)));
}

//==============================================================================
// Clip detection, fed one sample per block (so the runs must carry over) and as one block.
struct ClipCase
{
    const char* name;
    int channels;
    std::vector<std::array<float, 2>> frames;
    std::vector<int> clipsAt; // frame indices at which a clip is seen
};

class IoStageClips : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P (IoStageClips, FollowsTheFullScaleRules)
{
    const auto& c = GetParam();
    const int n = (int) c.frames.size();

    IoStage perSample;
    juce::AudioBuffer<float> one (c.channels, 1);
    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            one.setSample (ch, 0, c.frames[(size_t) i][(size_t) ch]);
        perSample.feedMeter (perSample.outTap, one);
        const bool expected = std::find (c.clipsAt.begin(), c.clipsAt.end(), i) != c.clipsAt.end();
        EXPECT_EQ (perSample.outTap.clipped.exchange (false), expected) << "frame " << i;
    }

    IoStage whole;
    juce::AudioBuffer<float> block (c.channels, n);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            block.setSample (ch, i, c.frames[(size_t) i][(size_t) ch]);
    whole.feedMeter (whole.outTap, block);
    EXPECT_EQ (whole.outTap.clipped.load(), ! c.clipsAt.empty());
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    IoStageClips,
    ::testing::Values (
        ClipCase { "ThreeNearFullScaleClipOnTheThird", 2, { { 0.9996f, 0.9996f }, { 0.9996f, 0.9996f }, { 0.9996f, 0.9996f } }, { 2 } },
        ClipCase { "EveryNearFullScaleSampleAfterTheThirdClips", 1, { { 0.9996f }, { -0.9996f }, { 0.9996f }, { -1.0f }, { 0.2f } }, { 2, 3 } },
        ClipCase { "ExactlyTheLimitCounts", 1, { { 0.9995f }, { 0.9995f }, { 0.9995f } }, { 2 } },
        ClipCase { "OverFullScaleClipsAtOnce", 2, { { 0.1f, 0.0f }, { 0.0f, -1.0001f }, { 0.0f, 0.0f } }, { 1 } },
        ClipCase { "JustBelowTheLimitNeverClips", 2, std::vector<std::array<float, 2>> (12, { 0.9994f, -0.9994f }), {} },
        ClipCase { "ALowerSampleEndsTheRun", 1, { { 0.9996f }, { 0.9996f }, { 0.5f }, { 0.9996f }, { 0.9996f } }, {} },
        ClipCase { "RunsAreCountedPerChannel", 2, { { 0.9996f, 0.0f }, { 0.9996f, 0.0f }, { 0.0f, 0.9996f }, { 0.0f, 0.9996f } }, {} }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The level meter takes and resets the tap from another thread at any moment; a block fed
// meanwhile must land in exactly one of its reads.
TEST (IoStageMeterTap, ReaderTakingTheTapWhileTheWriterFeedsLosesNothing)
{
    IoStage io;
    auto& tap = io.outTap;
    // Single-sample blocks: the writer spends most of its time in the field updates, where a
    // plain load and store would lose whatever the reader took in between.
    constexpr int blocks = 1000000;
    constexpr int clipEvery = 997;

    // Values whose squares and sums stay exact in float, so the totals can be compared exactly.
    constexpr int blockSize = 1;
    juce::AudioBuffer<float> quiet (2, blockSize), loud (2, blockSize);
    for (int j = 0; j < blockSize; ++j)
    {
        quiet.setSample (0, j, 0.5f);
        quiet.setSample (1, j, -0.25f);
        loud.setSample (0, j, 1.5f);
        loud.setSample (1, j, -0.25f);
    }

    struct Totals
    {
        long long samples = 0;
        double sum[2] {};
        float peak[2] {};
        int clipReads = 0;
        int reads = 0;
    };
    auto take = [&tap] (Totals& t) {
        t.samples += tap.samples.exchange (0);
        for (int ch = 0; ch < 2; ++ch)
        {
            t.sum[ch] += tap.sumSquares[(size_t) ch].exchange (0.0f);
            t.peak[ch] = std::max (t.peak[ch], tap.peak[(size_t) ch].exchange (0.0f));
        }
        t.clipReads += tap.clipped.exchange (false) ? 1 : 0;
        ++t.reads;
    };

    Totals totals;
    std::atomic<bool> done { false };
    std::thread reader ([&] {
        while (! done.load())
            take (totals);
    });

    int loudBlocks = 0;
    for (int b = 0; b < blocks; ++b)
    {
        const bool isLoud = b % clipEvery == 0;
        loudBlocks += isLoud ? 1 : 0;
        io.feedMeter (tap, isLoud ? loud : quiet);
    }
    done.store (true);
    reader.join();
    take (totals);

    EXPECT_GT (totals.reads, 2) << "the reader never ran alongside the writer";
    EXPECT_EQ (totals.samples, (long long) blocks * blockSize);
    EXPECT_EQ (totals.sum[0], ((blocks - loudBlocks) * 0.25 + loudBlocks * 2.25) * blockSize);
    EXPECT_EQ (totals.sum[1], blocks * 0.0625 * blockSize);
    EXPECT_EQ (totals.peak[0], 1.5f);
    EXPECT_EQ (totals.peak[1], 0.25f);
    EXPECT_GE (totals.clipReads, 1);
    EXPECT_LE (totals.clipReads, loudBlocks);
}

// What a tap holds after a block: one channel for a mono view, the sample or true peak as asked.
struct TapCase
{
    const char* name;
    int channels;
    bool truePeak;
    float expectedPeak;
};

class IoStageTapContents : public ::testing::TestWithParam<TapCase>
{
};

TEST_P (IoStageTapContents, HoldsPeakSumAndCounts)
{
    const auto& c = GetParam();
    IoStage io;
    io.truePeak = c.truePeak;

    // A quarter-rate sine at 45 degrees: samples at +-0.7071, crests at 1.0 between them.
    constexpr int n = 512;
    juce::AudioBuffer<float> block (c.channels, n);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int j = 0; j < n; ++j)
            block.setSample (ch, j, (float) std::sin (0.5 * pi * j + 0.25 * pi));

    // The first block fills the true-peak history; the onset from silence rings above 1.
    io.feedMeter (io.inTap, block);
    for (int ch = 0; ch < 2; ++ch)
    {
        io.inTap.peak[(size_t) ch] = 0.0f;
        io.inTap.sumSquares[(size_t) ch] = 0.0f;
    }
    io.inTap.samples = 0;

    io.feedMeter (io.inTap, block);
    EXPECT_EQ (io.inTap.channels.load(), c.channels);
    EXPECT_EQ (io.inTap.samples.load(), n);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const bool fed = ch < c.channels;
        EXPECT_NEAR (io.inTap.peak[(size_t) ch].load(), fed ? c.expectedPeak : 0.0f, 1.0e-4f);
        EXPECT_NEAR (io.inTap.sumSquares[(size_t) ch].load(), fed ? 0.5f * n : 0.0f, 1.0e-3f);
    }
    EXPECT_FALSE (io.inTap.clipped.load());
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          IoStageTapContents,
                          ::testing::Values (TapCase { "MonoSamplePeak", 1, false, 0.70710677f },
                                             TapCase { "MonoTruePeak", 1, true, 1.0f },
                                             TapCase { "StereoSamplePeak", 2, false, 0.70710677f },
                                             TapCase { "StereoTruePeak", 2, true, 1.0f }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// K-weighting: a high-pass near 38 Hz and a +4 dB shelf above about 1.7 kHz, designed with the
// cookbook formulas for each rate. (These read 0.43 dB at 997 Hz, a quarter of a dB below the
// published 48 kHz coefficients of BS.1770; gain match compares like with like, so only the
// shape matters to it.)
TEST (IoStageWeigher, WeighsTonesLikeTheKCurveAtAnyRate)
{
    struct Point
    {
        double hz;
        float gainDb;
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto point : { Point { 40.0, -5.610f }, Point { 100.0, -1.177f }, Point { 997.0, 0.433f }, Point { 10000.0, 3.998f } })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz rate, " << point.hz << " Hz tone");
            const int n = (int) rate; // one second, a whole number of cycles
            juce::AudioBuffer<float> tone (1, n);
            for (int j = 0; j < n; ++j)
                tone.setSample (0, j, (float) std::sin (2.0 * pi * point.hz * j / rate));

            IoStage::Weigher weigher;
            weigher.power (tone, rate); // lets the filters settle
            EXPECT_NEAR (dB (weigher.power (tone, rate)) - dB (0.5), point.gainDb, 0.01f);
        }
}

// The power is the mean over samples and (up to two) channels.
TEST (IoStageWeigher, AveragesOverSamplesAndChannels)
{
    constexpr double rate = 48000.0;
    constexpr int n = 4800;
    juce::AudioBuffer<float> mono (1, n), both (2, n), leftOnly (2, n), three (3, n);
    leftOnly.clear();
    juce::Random random (7);
    for (int j = 0; j < n; ++j)
    {
        const float v = random.nextFloat() - 0.5f;
        mono.setSample (0, j, v);
        both.setSample (0, j, v);
        both.setSample (1, j, v);
        leftOnly.setSample (0, j, v);
        for (int ch = 0; ch < 3; ++ch)
            three.setSample (ch, j, ch < 2 ? v : 1.0f); // a third channel is not measured
    }

    IoStage::Weigher wMono, wBoth, wLeft, wThree;
    const double pMono = wMono.power (mono, rate);
    EXPECT_GT (pMono, 0.0);
    EXPECT_NEAR (wBoth.power (both, rate) / pMono, 1.0, 1.0e-12);
    EXPECT_NEAR (wLeft.power (leftOnly, rate) / pMono, 0.5, 1.0e-12);
    EXPECT_NEAR (wThree.power (three, rate) / pMono, 1.0, 1.0e-12);

    juce::AudioBuffer<float> empty (1, 0);
    EXPECT_EQ (wMono.power (empty, rate), 0.0);
}

//==============================================================================
// Gain match: the output comes back to the input's K-weighted loudness, then "outGain" trims.
struct MatchCase
{
    const char* name;
    float inGainDb, outGainDb;
    bool match, listen;
    double changeAtSeconds; // when "inGain" moves from 0 dB to inGainDb; 0: before prepare
    float expectedOutputDb;  // output loudness relative to the input's, 2 s after the change
    float expectedPublishedDb;
};

class IoStageGainMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P (IoStageGainMatch, BringsTheOutputBackToTheInputLoudness)
{
    const auto& c = GetParam();
    Stage stage;
    stage.outGain = c.outGainDb;
    stage.gainMatch = c.match ? 1.0f : 0.0f;
    stage.listen = c.listen ? 1.0f : 0.0f;
    stage.inGain = c.changeAtSeconds > 0.0 ? 0.0f : c.inGainDb;
    stage.prepare (48000.0);

    constexpr int blockSize = 480;
    const int changeBlock = (int) std::lround (c.changeAtSeconds * 100.0);
    const int lastBlock = changeBlock + 200; // 2 s after the change
    const int measureFrom = lastBlock - 50;  // measured over the last half second

    IoStage::Weigher inWeigher, outWeigher;
    double inPower = 0.0, outPower = 0.0;
    juce::Random random (3);
    juce::AudioBuffer<float> block (2, blockSize), input (2, blockSize);
    long long t = 0;
    for (int b = 0; b < lastBlock; ++b)
    {
        if (b == changeBlock)
            stage.inGain = c.inGainDb;
        // A voice-like mix: a low tone, a presence-range tone and some noise.
        for (int j = 0; j < blockSize; ++j, ++t)
        {
            const double time = (double) t / 48000.0;
            const auto v = (float) (0.2 * std::sin (2.0 * pi * 180.0 * time) + 0.05 * std::sin (2.0 * pi * 3100.0 * time)
                                    + 0.03 * (random.nextFloat() - 0.5f));
            input.setSample (0, j, v);
            input.setSample (1, j, 0.8f * v);
        }
        block.makeCopyOf (input, true);
        stage.run (block);
        const double pIn = inWeigher.power (input, 48000.0);
        const double pOut = outWeigher.power (block, 48000.0);
        if (b >= measureFrom)
        {
            inPower += pIn;
            outPower += pOut;
        }
    }

    EXPECT_NEAR (dB (outPower) - dB (inPower), c.expectedOutputDb, 0.5f);
    EXPECT_NEAR (stage.io.publishedMatchDb.load(), c.expectedPublishedDb, 0.5f);
    if (c.expectedPublishedDb == 0.0f)
    {
        EXPECT_EQ (stage.io.publishedMatchDb.load(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    IoStageGainMatch,
    ::testing::Values (MatchCase { "InputUp6dB", 6.0f, 0.0f, true, false, 0.0, 0.0f, -6.0f },
                       MatchCase { "InputDown6dB", -6.0f, 0.0f, true, false, 0.0, 0.0f, 6.0f },
                       MatchCase { "InputRaisedWhilePlaying", 6.0f, 0.0f, true, false, 1.0, 0.0f, -6.0f },
                       MatchCase { "OutputGainTrimsOnTop", 6.0f, 3.0f, true, false, 0.0, 3.0f, -6.0f },
                       MatchCase { "MatchOff", 6.0f, 0.0f, false, false, 0.0, 6.0f, 0.0f },
                       MatchCase { "ListenOverridesMatch", 6.0f, 0.0f, true, true, 0.0, 6.0f, 0.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Bypass: an 8 ms fade at any rate, ending on the input delayed by exactly the latency. The
// stand-in processing mutes, so the output is the dry signal times the crossfade position.
struct BypassCase
{
    double rate;
    int fadeSamples;
    int latency;
    int blockSize;
};

class IoStageBypass : public ::testing::TestWithParam<BypassCase>
{
};

TEST_P (IoStageBypass, FadesIn8msToTheInputDelayedByTheLatency)
{
    const auto& c = GetParam();
    Stage stage;
    stage.inGain = 6.0f; // the dry signal must not carry the input gain
    stage.prepare (c.rate);
    const auto mute = [] (juce::AudioBuffer<float>& b) { b.clear(); };

    // Ones before the switch, so the fade's shape shows directly in the output.
    std::vector<float> in, out;
    juce::AudioBuffer<float> block (2, c.blockSize);
    auto feed = [&] (int blocks, bool ones) {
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
            stage.run (block, c.latency, mute);
            for (int j = 0; j < c.blockSize; ++j)
            {
                out.push_back (block.getSample (0, j));
                EXPECT_EQ (block.getSample (1, j), -out.back());
            }
        }
    };

    const int before = (c.latency + c.blockSize) / c.blockSize + 1;
    feed (before, true);
    const auto switchAt = in.size();
    stage.bypass = 1.0f;
    const int fadeBlocks = c.fadeSamples / c.blockSize + 2;
    feed (fadeBlocks, true);

    // The fade: rising, and reaching 1 on exactly its last sample.
    for (int j = 0; j < c.fadeSamples - 1; ++j)
    {
        ASSERT_LT (out[switchAt + (size_t) j], 1.0f) << "fade sample " << j;
        ASSERT_NEAR (out[switchAt + (size_t) j], (j + 1) / (c.rate * 0.008), 1.0e-4) << "fade sample " << j;
    }
    EXPECT_EQ (out[switchAt + (size_t) c.fadeSamples - 1], 1.0f);
    EXPECT_TRUE (stage.io.isFullyBypassed());

    // Fully bypassed: the input of exactly `latency` samples ago.
    const auto fullFrom = in.size();
    feed (4, false);
    for (size_t i = fullFrom; i < in.size(); ++i)
        ASSERT_EQ (out[i], in[i - (size_t) c.latency]) << "sample " << i;

    // And back: the processing (here silence) returns over the same 8 ms.
    stage.bypass = 0.0f;
    const auto backAt = in.size();
    feed (fadeBlocks, false);
    for (size_t i = backAt + (size_t) c.fadeSamples; i < in.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << "sample " << i;
    EXPECT_NE (out[backAt + (size_t) c.fadeSamples - 2], 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          IoStageBypass,
                          ::testing::Values (BypassCase { 44100.0, 353, 0, 64 },
                                             BypassCase { 48000.0, 384, 384, 512 },
                                             BypassCase { 48000.0, 384, 1, 1 },
                                             BypassCase { 96000.0, 768, 2047, 1000 },
                                             BypassCase { 192000.0, 1536, 32768, 4096 }),
                          [] (const auto& testInfo) {
                              const auto& c = testInfo.param;
                              return std::to_string ((int) c.rate) + "Hz_latency" + std::to_string (c.latency) + "_block"
                                     + std::to_string (c.blockSize);
                          });

//==============================================================================
// After a non-finite block the stage forgets everything it reached and the very next finite
// block comes out finite, also when gain match had taken the poison into its gain.
TEST (IoStageRecovery, NextFiniteBlockIsFiniteAfterNonFiniteInput)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        Stage stage;
        stage.gainMatch = 1.0f;
        stage.inGain = 3.0f;
        stage.prepare (48000.0);
        stage.io.truePeak = true;

        juce::AudioBuffer<float> block (2, 256);
        auto fill = [&] (float v) {
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < 256; ++j)
                    block.setSample (ch, j, v * (float) std::sin (0.05 * j + ch));
        };
        for (int b = 0; b < 4; ++b)
        {
            fill (0.3f);
            stage.run (block, 100);
        }
        block.clear();
        block.setSample (0, 17, bad);
        block.setSample (1, 200, bad);
        stage.run (block, 100);
        stage.io.recoverFromNonFinite();

        fill (0.3f);
        juce::AudioBuffer<float> input (block);
        stage.run (block, 100);
        // Finite, and at its level from the first sample on (3 dB in, the match starting again
        // from 0 dB), not faded in from silence.
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < 256; ++j)
            {
                const float x = input.getSample (ch, j), y = block.getSample (ch, j);
                ASSERT_TRUE (std::isfinite (y)) << "channel " << ch << " sample " << j;
                if (std::abs (x) > 0.05f)
                {
                    ASSERT_NEAR (y / x, 1.4125f, 0.1f) << "channel " << ch << " sample " << j;
                }
            }
        EXPECT_TRUE (std::isfinite (stage.io.publishedMatchDb.load()));
        for (auto* tap : { &stage.io.inTap, &stage.io.outTap })
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_TRUE (std::isfinite (tap->peak[(size_t) ch].load()));
                EXPECT_TRUE (std::isfinite (tap->sumSquares[(size_t) ch].load()));
            }
    }
}
} // namespace
