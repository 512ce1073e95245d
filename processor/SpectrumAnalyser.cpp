#include "SpectrumAnalyser.h"
#include "Decibels.h"
#include "Lookahead.h"
#include <cmath>

namespace sool
{
SpectrumAnalyser::SpectrumAnalyser() { prepare (44100.0, 16000.0f); }

int SpectrumAnalyser::binFor (float hz, float sampleRate) noexcept
{
    return std::clamp (roundHalfEven (hz * (float) fftSize / sampleRate), 1, 1023);
}

void SpectrumAnalyser::prepare (double sampleRate, float viewHighHz) noexcept
{
    const float fs = (float) sampleRate;

    // 4096000 is 2000 Hz times 2048 bins: edge 0 is the bin of 2000 Hz.
    edges[0] = std::clamp (roundHalfEven (4096000.0f / fs), 1, 1023);
    const float ratio = viewHighHz / 2000.0f;
    for (int i = 1; i <= numBands; ++i)
    {
        const float hz = std::pow (ratio, (float) i / (float) numBands) * 2000.0f;
        const int v = std::clamp (roundHalfEven (hz * 2048.0f / fs), 1, 1023);
        // Every band keeps at least one bin, even where the bins are wider than the bands.
        edges[(size_t) i] = std::max (edges[(size_t) i - 1] + 1, v);
    }

    highFrom = binFor (5000.0f, fs);
    highTo = binFor (std::min (viewHighHz, 14000.0f), fs);
}

float SpectrumAnalyser::analyseRing (const Ring& ring, int oldest, Levels& bands, float& highPower) noexcept
{
    const auto head = (size_t) (fftSize - oldest);
    std::copy (ring.begin() + oldest, ring.end(), work.begin());
    std::copy (ring.begin(), ring.begin() + oldest, work.begin() + (std::ptrdiff_t) head);
    window.multiplyWithWindowingTable (work.data(), (size_t) fftSize);

    // Only the positive half is transformed and the power is taken straight from the complex
    // bins; this equals squaring the magnitudes up to float rounding and saves 2048 hypotf.
    fft.performRealOnlyForwardTransform (work.data(), true);

    // |X|^2 / 1024^2 (2^-20): with the window's mean at 1, a sine of amplitude A reads A^2 in
    // its own bin, so a full-scale sine shows at 0 dB.
    constexpr float binScale = 9.5367431640625e-07f;
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const float re = work[(size_t) (2 * k)];
        const float im = work[(size_t) (2 * k + 1)];
        binPower[(size_t) k] = (re * re + im * im) * binScale;
    }
    // Past the middle a real signal's spectrum mirrors.
    for (int k = fftSize / 2 + 1; k <= maxBin; ++k)
        binPower[(size_t) k] = binPower[(size_t) (fftSize - k)];

    float total = 0.0f;
    for (int k = 1; k < fftSize / 2; ++k)
        total += binPower[(size_t) k];

    float high = 0.0f;
    for (int k = highFrom; k < highTo; ++k)
        high += binPower[(size_t) k];
    highPower = high;

    for (int b = 0; b < numBands; ++b)
    {
        const int e0 = edges[(size_t) b], e1 = edges[(size_t) b + 1];
        float sum = 0.0f;
        for (int k = e0; k < e1; ++k)
            sum += binPower[(size_t) k];
        bands[(size_t) b] = powerToDb (sum / (float) (e1 - e0) + 1e-12f);
    }
    return total;
}
} // namespace sool
