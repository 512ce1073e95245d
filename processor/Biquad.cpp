#include "Biquad.h"
#include <cmath>
#include <numbers>

namespace sool
{
Biquad Biquad::bandPass (float lowHz, float highHz, double sampleRate) noexcept
{
    // The centre and the width in octaves are taken in float, the rest in double.
    const float centre = std::sqrt (lowHz * highHz);
    const float octaves = std::log2 (highHz / lowHz);
    const double w0 = 2.0 * std::numbers::pi * (double) centre / sampleRate;
    const double sinW0 = std::sin (w0);
    // Bandwidth in octaves to alpha; 0.34657359027997264 is ln 2 / 2.
    const double alpha = sinW0 * std::sinh (0.34657359027997264 * (double) octaves * w0 / sinW0);
    const double a0 = 1.0 + alpha;

    Biquad c;
    c.b0 = (float) (alpha / a0);
    c.b1 = 0.0f;
    c.b2 = (float) (-alpha / a0);
    c.a1 = (float) (-2.0 * std::cos (w0) / a0);
    c.a2 = (float) ((1.0 - alpha) / a0);
    return c;
}
} // namespace sool
