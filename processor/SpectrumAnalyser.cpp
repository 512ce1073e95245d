#include "SpectrumAnalyser.h"
#include "Decibels.h"
#include "Lookahead.h"
#include <cmath>

namespace sool
{
SpectrumAnalyser::SpectrumAnalyser()
{
    // The window's values, taken once so that unrolling the ring and windowing are one pass.
    windowTable.fill (1.0f);
    window.multiplyWithWindowingTable (windowTable.data(), (size_t) fftSize);
    prepare (44100.0, 16000.0f);
}

float SpectrumAnalyser::bandCentreHz (int band, float viewLowHz, float viewHighHz) noexcept
{
    return viewLowHz * std::pow (viewHighHz / viewLowHz, ((float) band + 0.5f) / (float) numBands);
}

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

namespace
{
// |X|^2 / 1024^2 (2^-20): with the window's mean at 1, a sine of amplitude A reads A^2 in its own
// bin, so a full-scale sine shows at 0 dB.
constexpr float binScale = 9.5367431640625e-07f;
} // namespace

void SpectrumAnalyser::loadWindowed (const Ring& re, const Ring* im, int oldest) noexcept
{
    for (int j = 0; j < fftSize; ++j)
    {
        const auto from = (size_t) ((oldest + j) & (fftSize - 1));
        const float w = windowTable[(size_t) j];
        timeData[(size_t) j] = {re[from] * w, im != nullptr ? (*im)[from] * w : 0.0f};
    }
    // The complex transform runs out of place: FFTW's in-place real transform takes a scratch
    // buffer from the heap on every call, which the audio thread must not do.
    fft.perform (timeData.data(), freqData.data(), false);
}

float SpectrumAnalyser::analyseRing (const Ring& ring, int oldest, Levels& bands, float& highPower) noexcept
{
    loadWindowed (ring, nullptr, oldest);
    for (int k = 0; k <= fftSize / 2; ++k)
        binPower[(size_t) k] = std::norm (freqData[(size_t) k]) * binScale;
    return levelsFromPower (binPower, bands, highPower);
}

void SpectrumAnalyser::analyseRings (const Ring& first, const Ring& second, int oldest, Levels& bandsFirst,
                                     Levels& bandsSecond, float& totalFirst, float& highFirst) noexcept
{
    // Two real signals in one complex transform, the first as the real part and the second as
    // the imaginary part: X[k] = (Z[k] + conj Z[N - k]) / 2 and Y[k] = (Z[k] - conj Z[N - k]) / 2i.
    loadWindowed (first, &second, oldest);
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const auto z = freqData[(size_t) k];
        const auto mirror = std::conj (freqData[(size_t) ((fftSize - k) & (fftSize - 1))]);
        binPower[(size_t) k] = std::norm (z + mirror) * (0.25f * binScale);
        secondPower[(size_t) k] = std::norm (z - mirror) * (0.25f * binScale);
    }
    totalFirst = levelsFromPower (binPower, bandsFirst, highFirst);
    float highSecond = 0.0f;
    levelsFromPower (secondPower, bandsSecond, highSecond);
}

float SpectrumAnalyser::levelsFromPower (BinPower& power, Levels& bands, float& highPower) const noexcept
{
    // Past the middle a real signal's spectrum mirrors.
    for (int k = fftSize / 2 + 1; k <= maxBin; ++k)
        power[(size_t) k] = power[(size_t) (fftSize - k)];

    float total = 0.0f;
    for (int k = 1; k < fftSize / 2; ++k)
        total += power[(size_t) k];

    float high = 0.0f;
    for (int k = highFrom; k < highTo; ++k)
        high += power[(size_t) k];
    highPower = high;

    for (int b = 0; b < numBands; ++b)
    {
        const int e0 = edges[(size_t) b], e1 = edges[(size_t) b + 1];
        float sum = 0.0f;
        for (int k = e0; k < e1; ++k)
            sum += power[(size_t) k];
        bands[(size_t) b] = powerToDb (sum / (float) (e1 - e0) + 1e-12f);
    }
    return total;
}
} // namespace sool
