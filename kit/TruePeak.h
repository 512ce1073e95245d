#pragma once

#include <array>
#include <cmath>

namespace family
{
// Estimates the peak a signal reaches between its samples: each sample interval is interpolated
// at four points by a 32-tap windowed-sinc polyphase filter (4x oversampling).
class TruePeak
{
public:
    TruePeak() noexcept;

    // The true-peak value of the newest sample x: the largest of |x| and the four interpolated values.
    inline float process (float x) noexcept
    {
        index = (index + 1) & (taps - 1);
        // Every sample is stored twice, so the last 32 samples always stand in one run
        // (newest at index + 32) and the filter loop needs no wrap.
        history[(size_t) index] = x;
        history[(size_t) (index + taps)] = x;
        const float* newest = &history[(size_t) (index + taps)];
        std::array<float, phases> acc {};
        for (int t = 0; t < taps; ++t)
        {
            const float h = newest[-t];
            const float* c = &coefficients[(size_t) (phases * t)];
            for (int p = 0; p < phases; ++p)
                acc[(size_t) p] += c[p] * h;
        }
        float peak = std::abs (x);
        for (float y : acc)
            peak = std::max (peak, std::abs (y));
        return peak;
    }

    // Forgets the history (after non-finite input reached it).
    void reset() noexcept
    {
        history.fill (0.0f);
        index = 0;
    }

    static constexpr int taps = 32;
    static constexpr int phases = 4;

private:
    std::array<float, (size_t) (taps * phases)> coefficients {};
    std::array<float, (size_t) (2 * taps)> history {};
    int index = 0;
};
} // namespace family
