#pragma once

namespace sool
{
// Two running values of one biquad on one channel.
struct BiquadState
{
    float s1 = 0.0f, s2 = 0.0f;
};

// A biquad's coefficients, normalised by a0. The default is pass-through. Designs are worked
// out in double and stored as float; the filter runs in float.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    // Band-pass between two edges, 0 dB at the geometric centre.
    static Biquad bandPass (float lowHz, float highHz, double sampleRate) noexcept;

    // Transposed direct form II: the form that keeps float rounding noise lowest at high rates.
    inline float process (float x, BiquadState& s) const noexcept
    {
        const float y = b0 * x + s.s1;
        s.s1 = b1 * x - a1 * y + s.s2;
        s.s2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace sool
