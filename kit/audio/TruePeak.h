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
    static constexpr int taps = 32;
    static constexpr int phases = 4;

    TruePeak() noexcept;

    // The true-peak value of the newest sample x: the largest of |x| and the four interpolated values.
    float process (float x) noexcept { return blockPeak (&x, 1); }

    // Runs n samples through the estimator and returns the largest of their true-peak values
    // (0 for an empty block). Same results as n calls of process, only faster.
    float blockPeak (const float* x, int n) noexcept;

    // Forgets the history (after non-finite input reached it).
    void reset() noexcept { recent.fill (0.0f); }

private:
    // Element 4t + p is the coefficient of tap t (0 = newest sample) for phase p.
    std::array<float, (size_t) (taps * phases)> coefficients {};
    // The last taps - 1 input samples, oldest first: all a new sample's filter needs besides itself.
    std::array<float, (size_t) (taps - 1)> recent {};
};
} // namespace family
