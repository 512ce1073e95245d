#pragma once

#include "AlignedFft.h"
#include <array>

namespace sool
{
// Measures the last 2048 samples of a ring in 56 log-spaced bands between 2000 Hz and the top
// of the view, plus the power of the high band in which esses live (5000 Hz up to 14 kHz).
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = 56;
    using Ring = std::array<float, fftSize>;
    using Levels = std::array<float, numBands>;
    using Edges = std::array<int, numBands + 1>;

    SpectrumAnalyser();

    // Builds the bin table and the high band for a sample rate and the view's top (Hz).
    void prepare (double sampleRate, float viewHighHz) noexcept;

    // Levels of the ring's 2048 samples, oldest at `oldest`: mean power per bin of each band in
    // dB into `bands`, the high band's power into `highPower`. Returns the total power.
    float analyseRing (const Ring& ring, int oldest, Levels& bands, float& highPower) noexcept;

    // Both rings at once, in one transform: the levels of each, and the total and high-band
    // power of the first.
    void analyseRings (const Ring& first, const Ring& second, int oldest, Levels& bandsFirst, Levels& bandsSecond,
                       float& totalFirst, float& highFirst) noexcept;

    // Where band `band` is centred (Hz): the bands divide the view's range into equal steps of
    // log frequency, and each is placed at the middle of its step.
    static float bandCentreHz (int band, float viewLowHz, float viewHighHz) noexcept;

    // The nearest FFT bin to a frequency, 1..1023.
    static int binFor (float hz, float sampleRate) noexcept;

    const Edges& binEdges() const noexcept { return edges; }
    int highBandFromBin() const noexcept { return highFrom; }
    int highBandToBin() const noexcept { return highTo; }

private:
    // At rates below about 4 kHz the table keeps rising one bin per band past the middle of
    // the spectrum, up to bin 1079.
    static constexpr int maxBin = 1023 + numBands;

    using BinPower = std::array<float, maxBin + 1>;

    void loadWindowed (const Ring& re, const Ring* im, int oldest) noexcept;
    static void mirror (BinPower& power) noexcept;
    // Mean power per bin of each band, in dB.
    void bandLevels (const BinPower& power, Levels& bands) const noexcept;
    // The total power (bins 1 .. 1023) and the high band's.
    void totalAndHigh (const BinPower& power, float& total, float& high) const noexcept;

    AlignedFft fft;
    std::array<float, fftSize> windowTable{};
    BinPower binPower{}, secondPower{};
    Edges edges{};
    int highFrom = 1, highTo = 1;
};
} // namespace sool
