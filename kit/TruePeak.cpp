#include "TruePeak.h"
#include <algorithm>
#include <cstring>

namespace family
{
namespace
{
constexpr int past = TruePeak::taps - 1;
// Outputs computed side by side: 4 phases x 16 lanes are enough independent sums to keep the
// multiply-add units busy, where a single sample's 32-tap sum would wait on each add in turn.
constexpr int lanes = 16;
constexpr int chunk = 256;

// The largest true-peak value of work[past] .. work[past + count - 1]; work holds the past
// samples before them and at least `lanes` readable samples after them. Each output still sums
// its taps from t = 0 upwards, so the vector code rounds like the plain per-sample loop. The
// x86-64-v3 clone (AVX2 + FMA) is picked at load time on machines that have it.
__attribute__ ((target_clones ("arch=x86-64-v3", "default"))) float
    peakOfChunk (const float* coefficients, const float* work, int count) noexcept
{
    float peak = 0.0f;
    for (int j0 = 0; j0 < count; j0 += lanes)
    {
        float acc[TruePeak::phases][lanes] = {};
        for (int t = 0; t < TruePeak::taps; ++t)
        {
            const float* h = work + past + j0 - t;
            for (int p = 0; p < TruePeak::phases; ++p)
            {
                const float c = coefficients[TruePeak::phases * t + p];
                for (int l = 0; l < lanes; ++l)
                    acc[p][l] += c * h[l];
            }
        }

        float m[lanes];
        for (int l = 0; l < lanes; ++l)
        {
            m[l] = std::abs (work[past + j0 + l]);
            for (int p = 0; p < TruePeak::phases; ++p)
                m[l] = std::max (m[l], std::abs (acc[p][l]));
        }
        const int valid = std::min (lanes, count - j0);
        for (int l = 0; l < valid; ++l)
            peak = std::max (peak, m[l]);
    }
    return peak;
}
} // namespace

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

float TruePeak::blockPeak (const float* x, int n) noexcept
{
    if (n <= 0)
        return 0.0f;

    // The history, the chunk, then zeros that the last group of lanes may read past the end.
    float work[past + chunk + lanes];
    std::memcpy (work, recent.data(), sizeof (float) * past);

    float peak = 0.0f;
    while (n > 0)
    {
        const int count = std::min (n, chunk);
        std::memcpy (work + past, x, sizeof (float) * (size_t) count);
        std::fill (work + past + count, work + past + count + lanes, 0.0f);
        peak = std::max (peak, peakOfChunk (coefficients.data(), work, count));
        std::memmove (work, work + count, sizeof (float) * past);
        x += count;
        n -= count;
    }
    std::memcpy (recent.data(), work, sizeof (float) * past);
    return peak;
}
} // namespace family
