#pragma once

#include <cstdint>
#include <cstring>

namespace sool
{
// Nearest integer, halves to the even one: adding 1.5 * 2^52 leaves the rounded integer in the
// low bits of the double under the default rounding mode. Valid for |v| < 2^31.
inline int roundHalfEven (float v) noexcept
{
    const double shifted = (double) v + 6755399441055744.0;
    std::int64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    return (int) (std::int32_t) bits;
}

inline constexpr int maxLookaheadSamples = 2047;

// The look-ahead delay in samples, which is also the latency the host is told.
inline int lookaheadSamplesFor (double sampleRate, float lookaheadMs, bool live) noexcept
{
    if (live)
        return 0;
    const float samples = (float) sampleRate * (0.001f * lookaheadMs);
    const int rounded = roundHalfEven (samples);
    return rounded < 0 ? 0 : (rounded > maxLookaheadSamples ? maxLookaheadSamples : rounded);
}
} // namespace sool
