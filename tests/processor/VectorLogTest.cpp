// logOfEach against the C library's logf, value for value: the de-esser's detector and the
// analysis take their decibels from it, and the output must come out as it did when they called
// logf. A NaN result only has to be a NaN.
#include "processor/VectorLog.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
float fromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

bool same (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); }

// Runs the bit patterns first, first + step, ... (count of them) through both, in runs of a length
// that is not a multiple of the vector width; returns how many differ, reporting the first few.
std::uint64_t countDifferences (std::uint64_t first, std::uint64_t step, std::uint64_t count)
{
    constexpr int run = 4099;
    std::vector<float> x (run), fast (run);
    std::uint64_t differences = 0;
    for (std::uint64_t done = 0; done < count; done += run)
    {
        const int n = (int) std::min<std::uint64_t> (run, count - done);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = fromBits ((std::uint32_t) (first + (done + (std::uint64_t) i) * step));
        sool::logOfEach (x.data(), fast.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const float expected = std::log (x[(size_t) i]);
            if (!same (fast[(size_t) i], expected) && differences++ < 5)
                ADD_FAILURE() << std::hexfloat << "log " << x[(size_t) i] << ": " << fast[(size_t) i] << " instead of "
                              << expected;
        }
    }
    return differences;
}

// Each test runs the eight-value steps (where the processor has AVX-512) and the four-value ones.
template <typename Check>
void withEachWidth (Check&& check)
{
    for (const bool wide : {true, false})
    {
        SCOPED_TRACE (wide ? "eight at a time where possible" : "four at a time");
        sool::allowWideLogs (wide);
        check();
        sool::allowWideLogs (true);
    }
}

TEST (VectorLog, EqualsLogfAcrossAllFloats)
{
    // Every 193rd bit pattern: all exponents, both signs, NaNs, infinities, subnormals.
    withEachWidth ([] { EXPECT_EQ (countDifferences (0, 193, (1ull << 32) / 193), 0u); });
}

TEST (VectorLog, EqualsLogfOnEveryFloatFromHalfToTwo)
{
    // Where the detector's power ratios and the table's intervals meet most.
    withEachWidth ([] { EXPECT_EQ (countDifferences (0x3f000000u, 1, 0x40000000u - 0x3f000000u), 0u); });
}

TEST (VectorLog, SpecialValuesAndShortRuns)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> x = {1.0f,
                                  0.0f,
                                  -0.0f,
                                  -1.0f,
                                  inf,
                                  -inf,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  1.0e-40f,
                                  std::numeric_limits<float>::min(),
                                  std::numeric_limits<float>::max(),
                                  0.999999f,
                                  1.000001f,
                                  1.0e-12f,
                                  3.0f};
    withEachWidth (
        [&]
        {
            for (int n = 0; n <= (int) x.size(); ++n)
            {
                std::vector<float> out ((size_t) n + 1, 42.0f);
                sool::logOfEach (x.data(), out.data(), n);
                for (int i = 0; i < n; ++i)
                    EXPECT_TRUE (same (out[(size_t) i], std::log (x[(size_t) i])))
                        << "n " << n << ", x " << x[(size_t) i];
                EXPECT_EQ (out[(size_t) n], 42.0f) << "wrote past the end, n " << n;

                // In place: a vector with a value the library takes itself must still see its inputs.
                std::vector<float> inPlace (x.begin(), x.begin() + n);
                sool::logOfEach (inPlace.data(), inPlace.data(), n);
                for (int i = 0; i < n; ++i)
                    EXPECT_TRUE (same (inPlace[(size_t) i], std::log (x[(size_t) i])))
                        << "in place, n " << n << ", x " << x[(size_t) i];
            }
        });
}

// All 2^32 inputs; about a minute. Run with --gtest_also_run_disabled_tests.
TEST (VectorLog, DISABLED_EqualsLogfOnEveryFloat)
{
    withEachWidth ([] { EXPECT_EQ (countDifferences (0, 1, 1ull << 32), 0u); });
}

TEST (VectorLog, IsVectorisedWhereTheLibraryRunsItsFusedBuild)
{
    // glibc's logf has been this algorithm since 2.28.
#if defined(__x86_64__) && defined(__GLIBC__) && __GLIBC_PREREQ(2, 28)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
    {
        EXPECT_TRUE (sool::logOfEachIsVectorised());
    }
#endif
}
} // namespace
