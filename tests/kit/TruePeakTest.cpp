#include "kit/TruePeak.h"
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using family::TruePeak;

// Once the 32-sample history is full, every phase sums to one, so a constant reads as itself.
TEST (TruePeak, ConstantReadsAsItsMagnitude)
{
    for (const float v : { 1.0f, -0.5f, 0.25f, -1.0e-3f, 0.0f })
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

    for (const int blockSize : { 1, 3, 17, 64, 129, 1000 })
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
