#include "kit/audio/IoStage.h"
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
using family::IoStage;

constexpr double pi = 3.14159265358979323846;

float dB (double power) { return (float) (10.0 * std::log10 (std::max (power, 1.0e-30))); }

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
    EXPECT_EQ (whole.outTap.clipped.load(), !c.clipsAt.empty());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, IoStageClips,
    ::testing::Values (
        ClipCase{
            "ThreeNearFullScaleClipOnTheThird", 2, {{0.9996f, 0.9996f}, {0.9996f, 0.9996f}, {0.9996f, 0.9996f}}, {2}},
        ClipCase{"EveryNearFullScaleSampleAfterTheThirdClips",
                 1,
                 {{0.9996f}, {-0.9996f}, {0.9996f}, {-1.0f}, {0.2f}},
                 {2, 3}},
        ClipCase{"ExactlyTheLimitCounts", 1, {{0.9995f}, {0.9995f}, {0.9995f}}, {2}},
        ClipCase{"OverFullScaleClipsAtOnce", 2, {{0.1f, 0.0f}, {0.0f, -1.0001f}, {0.0f, 0.0f}}, {1}},
        ClipCase{"JustBelowTheLimitNeverClips", 2, std::vector<std::array<float, 2>> (12, {0.9994f, -0.9994f}), {}},
        ClipCase{"ALowerSampleEndsTheRun", 1, {{0.9996f}, {0.9996f}, {0.5f}, {0.9996f}, {0.9996f}}, {}},
        ClipCase{
            "RunsAreCountedPerChannel", 2, {{0.9996f, 0.0f}, {0.9996f, 0.0f}, {0.0f, 0.9996f}, {0.0f, 0.9996f}}, {}}),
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
        double sum[2]{};
        float peak[2]{};
        int clipReads = 0;
    };
    auto take = [&tap] (Totals& t)
    {
        t.samples += tap.samples.exchange (0);
        for (int ch = 0; ch < 2; ++ch)
        {
            t.sum[ch] += tap.sumSquares[(size_t) ch].exchange (0.0f);
            t.peak[ch] = std::max (t.peak[ch], tap.peak[(size_t) ch].exchange (0.0f));
        }
        t.clipReads += tap.clipped.exchange (false) ? 1 : 0;
    };

    Totals totals;
    std::atomic<bool> done{false};
    std::thread reader (
        [&]
        {
            while (!done.load())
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

INSTANTIATE_TEST_SUITE_P (Cases, IoStageTapContents,
                          ::testing::Values (TapCase{"MonoSamplePeak", 1, false, 0.70710677f},
                                             TapCase{"MonoTruePeak", 1, true, 1.0f},
                                             TapCase{"StereoSamplePeak", 2, false, 0.70710677f},
                                             TapCase{"StereoTruePeak", 2, true, 1.0f}),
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
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const auto point :
             {Point{40.0, -5.610f}, Point{100.0, -1.177f}, Point{997.0, 0.433f}, Point{10000.0, 3.998f}})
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

// The input measured from a ring beside the output: every block's two powers exactly as two
// separate measurements give them, through a ring that wraps inside blocks, mono and stereo,
// with and without the second signal, in AVX registers where the processor has them and without.
TEST (IoStageWeigher, RingAndSecondSignalTogetherEqualSeparateMeasurements)
{
    constexpr double rate = 48000.0;
    constexpr int ringSize = 4096, blockSize = 1000, blocks = 20;
    for (const bool wide : {true, false})
        for (const int channels : {1, 2})
            for (const bool withSecond : {true, false})
            {
                SCOPED_TRACE (testing::Message() << channels << " channels, " << (withSecond ? "with" : "without")
                                                 << " a second signal" << (wide ? "" : ", plain loop"));
                IoStage::Weigher::allowWideVectors (wide);
                juce::Random random (11);
                std::vector<std::vector<float>> ring ((size_t) channels, std::vector<float> ((size_t) ringSize));
                juce::AudioBuffer<float> input (channels, blockSize), output (channels, blockSize);
                IoStage::Weigher together, alongside, firstAlone, secondAlone;
                int position = ringSize - 300; // the first block wraps
                for (int b = 0; b < blocks; ++b)
                {
                    for (int ch = 0; ch < channels; ++ch)
                        for (int j = 0; j < blockSize; ++j)
                        {
                            const float v = (random.nextFloat() - 0.5f) * (b % 3 == 0 ? 1.0e-3f : 1.0f);
                            input.setSample (ch, j, v);
                            ring[(size_t) ch][(size_t) ((position + j) & (ringSize - 1))] = v;
                            output.setSample (ch, j, 0.5f * v + random.nextFloat() * 0.01f);
                        }
                    const float* rings[2] = {ring[0].data(), channels > 1 ? ring[1].data() : nullptr};
                    const float* second[2] = {output.getReadPointer (0),
                                              channels > 1 ? output.getReadPointer (1) : nullptr};
                    double secondPower = -1.0;
                    const double firstPower = together.powerOfRing (rings, ringSize - 1, position, channels, blockSize,
                                                                    rate, withSecond ? &alongside : nullptr,
                                                                    withSecond ? second : nullptr, secondPower);
                    EXPECT_EQ (firstPower, firstAlone.power (input, rate)) << "block " << b;
                    if (withSecond)
                    {
                        EXPECT_EQ (secondPower, secondAlone.power (output, rate)) << "block " << b;
                    }
                    position = (position + blockSize) & (ringSize - 1);
                }
                IoStage::Weigher::allowWideVectors (true);
            }
}
} // namespace
