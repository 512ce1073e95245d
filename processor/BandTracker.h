#pragma once

#include "SpectrumAnalyser.h"
#include <array>
#include <atomic>

namespace sool
{
// Learns where this voice's esses are. Each analysed frame is judged sibilant or not; long-term
// band averages are kept for both kinds, and their contrast gives the ess weight per band, the
// heat of the latest esses and the tracked band centre.
class BandTracker
{
public:
    static constexpr int numBands = SpectrumAnalyser::numBands;
    using Levels = SpectrumAnalyser::Levels;
    using Published = std::array<std::atomic<float>, numBands>;

    // ln 8000 as a float: where the centre starts before any ess has been heard.
    static constexpr float startLogCentre = 8.987196922302246f;

    // Clears what was learnt and places the band centres of the view (Hz).
    void prepare (float viewLowHz, float viewHighHz) noexcept;

    struct Outcome
    {
        bool sibilant = false;
        bool centreMoved = false;
        float centreHz = 8000.0f; // valid when centreMoved
    };

    // One non-silent frame: input band levels (dB), total and high-band power of the input.
    // Writes the ess weights and heat element by element.
    Outcome analyseFrame (const Levels& levelsIn, float totalIn, float highIn, Published& esseWeight,
                          Published& esseHeat) noexcept;

    // Clears the running values a non-finite input may have reached; keeps the frame count.
    void clearAverages() noexcept;

    float logCentre() const noexcept { return centre; }
    void setLogCentre (float v) noexcept { centre = v; }
    int sibilantFrameCount() const noexcept { return esseFrames; }

private:
    std::array<float, numBands> esseSpectrum{}, restSpectrum{}, heatState{};
    std::array<double, numBands> logBandHz{};
    // First bands at or above 4000 Hz (ess levels and heat) and 5500 Hz (centre weighting).
    int firstEsseBand = 0, firstCentreBand = 0;
    float highBandPeak = 0.0f;
    float centre = startLogCentre;
    int esseFrames = 0;
};
} // namespace sool
