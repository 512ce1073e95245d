#include "SpectrumAnalyser.h"
#include "Decibels.h"
#include "Lookahead.h"
#include "VectorLog.h"
#include <cmath>
#include <cstring>
#include <juce_dsp/juce_dsp.h>

namespace sool
{
SpectrumAnalyser::SpectrumAnalyser()
{
    // Hann over 2048 points, scaled so that its values sum to 2048: JUCE's normalised window,
    // taken once so that unrolling the ring and windowing are one pass.
    windowTable.fill (1.0f);
    juce::dsp::WindowingFunction<float> window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true);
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
    // The ring unrolled oldest first, in two straight runs, windowed, as real and imaginary parts.
    float* data = fft.input();
    const float* w = windowTable.data();
    const auto load = [&] (int from, int to, int count)
    {
        for (int j = 0; j < count; ++j)
        {
            const float wj = w[to + j];
            data[2 * (to + j)] = re[(size_t) (from + j)] * wj;
            data[2 * (to + j) + 1] = im != nullptr ? (*im)[(size_t) (from + j)] * wj : 0.0f;
        }
    };
    load (oldest, 0, fftSize - oldest);
    load (0, fftSize - oldest, oldest);
    fft.perform();
}

float SpectrumAnalyser::analyseRing (const Ring& ring, int oldest, Levels& bands, float& highPower) noexcept
{
    loadWindowed (ring, nullptr, oldest & (fftSize - 1));
    const float* z = fft.output();
    for (int k = 0; k <= fftSize / 2; ++k)
        binPower[(size_t) k] = (z[2 * k] * z[2 * k] + z[2 * k + 1] * z[2 * k + 1]) * binScale;
    mirror (binPower);
    float total = 0.0f;
    totalAndHigh (binPower, total, highPower);
    bandLevels (binPower, bands);
    return total;
}

void SpectrumAnalyser::analyseRings (const Ring& first, const Ring& second, int oldest, Levels& bandsFirst,
                                     Levels& bandsSecond, float& totalFirst, float& highFirst) noexcept
{
    // Two real signals in one complex transform, the first as the real part and the second as
    // the imaginary part: X[k] = (Z[k] + conj Z[N - k]) / 2 and Y[k] = (Z[k] - conj Z[N - k]) / 2i.
    loadWindowed (first, &second, oldest & (fftSize - 1));
    const float* z = fft.output();
    constexpr float scale = 0.25f * binScale;
    const auto split = [&] (int k)
    {
        const int m = (fftSize - k) & (fftSize - 1);
        const float re = z[2 * k], im = z[2 * k + 1], mirrorRe = z[2 * m], mirrorIm = -z[2 * m + 1];
        const float sumRe = re + mirrorRe, sumIm = im + mirrorIm;
        const float diffRe = re - mirrorRe, diffIm = im - mirrorIm;
        binPower[(size_t) k] = (sumRe * sumRe + sumIm * sumIm) * scale;
        secondPower[(size_t) k] = (diffRe * diffRe + diffIm * diffIm) * scale;
    };
    // The first signal's total and high band are summed as totalAndHigh sums them, bin by bin,
    // here where each bin is made: the chain of adds then runs beside the spectrum's arithmetic
    // rather than after it. (The second signal's are never asked for.) Four bins at a time, with
    // their four mirror bins taken in reverse, lane by lane the arithmetic of split.
    split (0);
    float total = 0.0f, high = 0.0f;
    const auto addUp = [&] (int k)
    {
        const float p = binPower[(size_t) k];
        total += p;
        high += (k >= highFrom && k < highTo) ? p : 0.0f;
    };
    using Four = float __attribute__ ((vector_size (16)));
    int k = 1;
    for (; k + 4 <= fftSize / 2; k += 4)
    {
        Four a, b, c, d;
        std::memcpy (&a, z + 2 * k, sizeof a);
        std::memcpy (&b, z + 2 * k + 4, sizeof b);
        const int m = fftSize - k - 3; // the lowest of the four mirror bins
        std::memcpy (&c, z + 2 * m, sizeof c);
        std::memcpy (&d, z + 2 * m + 4, sizeof d);
        const Four re = __builtin_shufflevector (a, b, 0, 2, 4, 6);
        const Four im = __builtin_shufflevector (a, b, 1, 3, 5, 7);
        const Four mirrorRe = __builtin_shufflevector (c, d, 6, 4, 2, 0);
        const Four mirrorIm = -__builtin_shufflevector (c, d, 7, 5, 3, 1);
        const Four sumRe = re + mirrorRe, sumIm = im + mirrorIm;
        const Four diffRe = re - mirrorRe, diffIm = im - mirrorIm;
        const Four powerFirst = (sumRe * sumRe + sumIm * sumIm) * scale;
        const Four powerSecond = (diffRe * diffRe + diffIm * diffIm) * scale;
        std::memcpy (binPower.data() + k, &powerFirst, sizeof powerFirst);
        std::memcpy (secondPower.data() + k, &powerSecond, sizeof powerSecond);
        for (int j = 0; j < 4; ++j)
            addUp (k + j);
    }
    for (; k < fftSize / 2; ++k)
    {
        split (k);
        addUp (k);
    }
    split (fftSize / 2);
    totalFirst = total;
    highFirst = high;
    mirror (binPower);
    mirror (secondPower);
    bandLevels (binPower, bandsFirst);
    bandLevels (secondPower, bandsSecond);
}

void SpectrumAnalyser::mirror (BinPower& power) noexcept
{
    // Past the middle a real signal's spectrum mirrors.
    for (int k = fftSize / 2 + 1; k <= maxBin; ++k)
        power[(size_t) k] = power[(size_t) (fftSize - k)];
}

void SpectrumAnalyser::totalAndHigh (const BinPower& power, float& total, float& high) const noexcept
{
    // Both in bin order, one add at a time, in one pass: the high band's sum waits on the total's
    // chain of adds rather than running a chain of its own after it. Outside the band it adds
    // +0, which leaves a sum of non-negative powers exactly as it was.
    float t = 0.0f, h = 0.0f;
    for (int k = 1; k < fftSize / 2; ++k)
    {
        const float p = power[(size_t) k];
        t += p;
        h += (k >= highFrom && k < highTo) ? p : 0.0f;
    }
    total = t;
    high = h;
}

void SpectrumAnalyser::bandLevels (const BinPower& power, Levels& bands) const noexcept
{
    Levels means;
    for (int b = 0; b < numBands; ++b)
    {
        const int e0 = edges[(size_t) b], e1 = edges[(size_t) b + 1];
        float sum = 0.0f;
        for (int k = e0; k < e1; ++k)
            sum += power[(size_t) k];
        means[(size_t) b] = sum / (float) (e1 - e0) + 1e-12f;
    }
    // 10 log10, as powerToDb takes it.
    logOfEach (means.data(), bands.data(), numBands);
    for (auto& v : bands)
        v *= tenOverLn10;
}
} // namespace sool
