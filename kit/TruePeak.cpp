#include "TruePeak.h"

namespace family
{
TruePeak::TruePeak() noexcept
{
    // A 127-point Blackman-windowed sinc at a quarter of the rate; element 127 stays 0.
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < 127; ++i)
    {
        const double x = (i - 63) * 0.25 * pi;
        const double sinc = i == 63 ? 1.0 : std::sin (x) / x;
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0);
        coefficients[(size_t) i] = (float) (window * sinc);
    }

    // Each phase passes DC at unity, so a constant reads as itself.
    for (int p = 0; p < phases; ++p)
    {
        float sum = 0.0f;
        for (int t = 0; t < taps; ++t)
            sum += coefficients[(size_t) (phases * t + p)];
        for (int t = 0; t < taps; ++t)
            coefficients[(size_t) (phases * t + p)] /= sum;
    }
}
} // namespace family
