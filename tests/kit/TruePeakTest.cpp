#include "kit/audio/TruePeak.h"
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <limits>
#include <vector>

namespace
{
using family::TruePeak;

// Once the 32-sample history is full, every phase sums to one, so a constant reads as itself.
TEST (TruePeak, ConstantReadsAsItsMagnitude)
{
    for (const float v : {1.0f, -0.5f, 0.25f, -1.0e-3f, 0.0f})
    {
        SCOPED_TRACE (v);
        TruePeak estimator;
        for (int i = 0; i < 31; ++i)
            estimator.process (v);
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR (estimator.process (v), std::abs (v), std::abs (v) * 2.0e-6f);
    }
}

// The classic case the meter exists for: a quarter-rate sine at 45 degrees has samples at
// +-0.7071 only, while the waveform between them reaches full scale.
TEST (TruePeak, QuarterRateSineAt45DegreesReadsFullScale)
{
    TruePeak estimator;
    const double pi = 3.14159265358979323846;
    float samplePeak = 0.0f, previous = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        const auto x = (float) std::sin (0.5 * pi * i + 0.25 * pi);
        const float result = estimator.process (x);
        // Every other interval holds a crest (the rest hold a zero crossing), so each pair of
        // results must find one, once the history has filled.
        if (i >= 64)
        {
            samplePeak = std::max (samplePeak, std::abs (x));
            EXPECT_NEAR (std::max (result, previous), 1.0f, 1.0e-4f) << "sample " << i;
            EXPECT_GE (result, std::abs (x));
        }
        previous = result;
    }
    EXPECT_NEAR (samplePeak, 0.70710677f, 1.0e-6f);
}

// While the history is still filling, the estimate sees zeros: a lone full-scale sample reads as
// itself, not more, and a step is not mistaken for an overshoot at the start.
TEST (TruePeak, FirstSamplesSeeAnEmptyHistory)
{
    TruePeak estimator;
    EXPECT_FLOAT_EQ (estimator.process (1.0f), 1.0f);
    for (int i = 1; i < 32; ++i)
        EXPECT_LE (estimator.process (0.0f), 1.0f) << "sample " << i;
}

// The meter runs whole blocks through the estimator; the block's largest value must be the
// largest of the per-sample values, whatever the block lengths, and the history must carry over.
TEST (TruePeak, BlockPeakMatchesPerSampleResults)
{
    std::vector<float> signal (3000);
    juce::Random random (42);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = (random.nextFloat() * 2.0f - 1.0f) * (i % 700 < 350 ? 0.9f : 0.05f);

    for (const int blockSize : {1, 3, 17, 64, 129, 1000})
    {
        SCOPED_TRACE (blockSize);
        TruePeak perSample, perBlock;
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            const int n = std::min (blockSize, (int) (signal.size() - start));
            float expected = 0.0f;
            for (int j = 0; j < n; ++j)
                expected = std::max (expected, perSample.process (signal[start + (size_t) j]));
            ASSERT_NEAR (perBlock.blockPeak (signal.data() + start, n), expected, expected * 1.0e-6f)
                << "block at " << start;
        }
    }
}

// The estimator against the filter written out plainly: the 127-point Blackman-windowed sinc,
// each phase normalised to unity at DC, all four phases summed tap by tap in double. Speech-like
// bursts, a lone full-scale click next to silence, and quiet stretches next to loud ones, where a
// phase's tiny taps meet large neighbours.
TEST (TruePeak, BlockPeakEqualsThePlainFourPhaseFilter)
{
    constexpr double pi = 3.14159265358979323846;
    std::array<double, 128> c{};
    for (int i = 0; i < 127; ++i)
    {
        const double x = (i - 63) * 0.25 * pi;
        const double sinc = i == 63 ? 1.0 : std::sin (x) / x;
        c[(size_t) i] = (0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0)) * sinc;
    }
    for (int p = 0; p < 4; ++p)
    {
        double sum = 0.0;
        for (int t = 0; t < 32; ++t)
            sum += c[(size_t) (4 * t + p)];
        for (int t = 0; t < 32; ++t)
            c[(size_t) (4 * t + p)] /= sum;
    }

    std::vector<float> signal (4000, 0.0f);
    juce::Random random (7);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = (random.nextFloat() * 2.0f - 1.0f) * (i % 500 < 120 ? 0.95f : (i % 500 < 300 ? 1.0e-4f : 0.0f));
    signal[2000] = 1.0f;
    signal[2001] = -1.0f;

    for (const int blockSize : {1, 15, 16, 64, 333, 1024})
    {
        SCOPED_TRACE (blockSize);
        TruePeak estimator;
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            const int n = std::min (blockSize, (int) (signal.size() - start));
            double expected = 0.0, reach = 0.0;
            for (int j = 0; j < n; ++j)
            {
                const int at = (int) start + j;
                expected = std::max (expected, (double) std::abs (signal[(size_t) at]));
                for (int p = 0; p < 4; ++p)
                {
                    double y = 0.0, magnitudes = 0.0;
                    for (int t = 0; t < 32 && at - t >= 0; ++t)
                    {
                        y += c[(size_t) (4 * t + p)] * signal[(size_t) (at - t)];
                        magnitudes += std::abs (c[(size_t) (4 * t + p)] * signal[(size_t) (at - t)]);
                    }
                    expected = std::max (expected, std::abs (y));
                    reach = std::max (reach, magnitudes);
                }
            }
            // A float sum of 32 products is within 32 roundings of the sum of their magnitudes.
            ASSERT_NEAR (estimator.blockPeak (signal.data() + start, n), expected, 32.0 * 0x1p-24 * reach)
                << "block at " << start;
        }
    }
}

// After a reset nothing of the old signal is left.
TEST (TruePeak, ResetForgetsTheHistory)
{
    TruePeak estimator;
    for (int i = 0; i < 40; ++i)
        estimator.process (std::numeric_limits<float>::quiet_NaN());
    estimator.reset();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (estimator.process (0.0f), 0.0f) << "sample " << i;
}
} // namespace
