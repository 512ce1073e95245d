#include "BandTracker.h"
#include "Decibels.h"
#include "VectorLog.h"
#include <algorithm>
#include <cmath>

namespace sool
{
namespace
{
float clamp01 (float v) noexcept { return std::clamp (v, 0.0f, 1.0f); }
} // namespace

void BandTracker::prepare (float viewLowHz, float viewHighHz) noexcept
{
    clearAverages();
    esseFrames = 0;
    centre = startLogCentre;

    // The same band centres the spectrum view draws.
    firstEsseBand = firstCentreBand = numBands;
    for (int k = numBands - 1; k >= 0; --k)
    {
        const float hz = SpectrumAnalyser::bandCentreHz (k, viewLowHz, viewHighHz);
        logBandHz[(size_t) k] = std::log ((double) hz);
        if (hz >= 4000.0f)
            firstEsseBand = k;
        if (hz >= 5500.0f)
            firstCentreBand = k;
    }
}

void BandTracker::clearAverages() noexcept
{
    esseSpectrum.fill (0.0f);
    restSpectrum.fill (0.0f);
    heatState.fill (0.0f);
    highBandPeak = 0.0f;
}

BandTracker::Outcome BandTracker::analyseFrame (const Levels& levelsIn, float totalIn, float highIn,
                                                Published& esseWeight, Published& esseHeat) noexcept
{
    // The peak decays by about 2 % per second at 48 kHz: it remembers how loud esses get.
    highBandPeak = std::max (highBandPeak * 0.9995f, highIn);

    // Sibilant: most of the energy lies above 5 kHz, and the high band is not just a faint
    // residue of earlier, louder esses.
    Outcome out;
    out.sibilant =
        powerToDb ((highIn + 1e-12f) / (totalIn + 1e-12f)) > -8.0f && highIn > 1e-9f && highIn > 0.01f * highBandPeak;

    // Esses change fast, so their average follows quicker than the voice's.
    const float alpha = out.sibilant ? 0.92f : 0.985f;
    auto& average = out.sibilant ? esseSpectrum : restSpectrum;
    for (int k = 0; k < numBands; ++k)
    {
        const float p = std::pow (10.0f, 0.1f * levelsIn[(size_t) k]);
        float& v = average[(size_t) k];
        v = v > 0.0f ? alpha * v + (1.0f - alpha) * p : p;
    }

    // The logarithms this frame needs, all at once (each what logf gives): the esses' level, the
    // contrast between esses and the rest, and the rest's level; 1 stands in where none is taken.
    constexpr size_t bands = numBands;
    std::array<float, 3 * bands> logs;
    for (size_t k = 0; k < bands; ++k)
    {
        const float S = esseSpectrum[k];
        const float N = restSpectrum[k];
        logs[k] = S > 0.0f ? S : 1.0f;
        logs[bands + k] = (S > 0.0f && N > 0.0f) ? (S + 1e-18f) / (N + 1e-18f) : 1.0f;
        logs[2 * bands + k] = N > 0.0f ? N : 1.0f;
    }
    logOfEach (logs.data(), logs.data(), (int) logs.size());

    std::array<float, numBands> esseDb;
    float peakS = -200.0f;
    for (int k = 0; k < numBands; ++k)
    {
        const float S = esseSpectrum[(size_t) k];
        esseDb[(size_t) k] = S > 0.0f ? tenOverLn10 * logs[(size_t) k] : -200.0f;
        if (S > 0.0f && k >= firstEsseBand)
            peakS = std::max (peakS, esseDb[(size_t) k]);
    }

    double sumW = 0.0, sumWL = 0.0;
    for (int k = 0; k < numBands; ++k)
    {
        const float S = esseSpectrum[(size_t) k];
        const float N = restSpectrum[(size_t) k];
        // A band not yet heard in both kinds of frame has no contrast.
        const float contrast = (S > 0.0f && N > 0.0f) ? tenOverLn10 * logs[bands + (size_t) k] : 0.0f;
        const float level = esseDb[(size_t) k];

        // Full weight at 18 dB of contrast, fading out over the 10 dB below 16 dB under the peak.
        esseWeight[(size_t) k].store (clamp01 (contrast / 18.0f) * clamp01 ((level - (peakS - 16.0f)) / 10.0f),
                                      std::memory_order_relaxed);

        if (k >= firstCentreBand)
        {
            // Squared power favours the loudest ess bands; contrast from 3 dB keeps steady
            // bright instruments out.
            const float e = clamp01 ((contrast - 3.0f) / 10.0f);
            const double weight = (double) e * (double) S * (double) S;
            sumW += weight;
            sumWL += weight * logBandHz[(size_t) k];
        }

        const float level_k = levelsIn[(size_t) k];
        const float reference = N > 0.0f ? tenOverLn10 * logs[2 * bands + (size_t) k] : level_k;
        const float a = clamp01 ((level_k - (peakS - 18.0f)) / 10.0f);
        const float b = clamp01 ((level_k - reference) / 18.0f);
        const float v = (out.sibilant && k >= firstEsseBand) ? a * b : 0.0f;
        float& heat = heatState[(size_t) k];
        // Jumps up at once, then fades by 0.84 per frame (about 0.1 s to half at 48 kHz).
        heat = heat < v ? v : 0.84f * heat;
        esseHeat[(size_t) k].store (heat, std::memory_order_relaxed);
    }

    if (!out.sibilant)
        return out;

    ++esseFrames;
    if (sumW > 0.0)
    {
        // Few esses heard so far: lean towards 8500 Hz (ln 8500 as a float), a typical ess.
        const float trust = (float) esseFrames / (float) (esseFrames + 20);
        const float target = trust * (float) (sumWL / sumW) + (1.0f - trust) * 9.047821044921875f;
        // At most 0.03 in ln-frequency (about 3 %) per frame, so one odd frame cannot throw
        // the band around.
        centre += std::clamp (0.1f * (target - centre), -0.03f, 0.03f);
        out.centreMoved = true;
        // Written so that a NaN centre publishes 5000 Hz rather than NaN.
        out.centreHz = std::min (std::max (5000.0f, std::exp (centre)), 12000.0f);
    }
    return out;
}
} // namespace sool
