#pragma once

#include "processor/SpectrumAnalyser.h"
#include <array>
#include <juce_graphics/juce_graphics.h>

// Everything the spectrum view's picture shows besides the palette and the size: what the editor's
// last tick gathered.
struct SpectrumPicture
{
    static constexpr int numBands = sool::SpectrumAnalyser::numBands;

    std::array<float, numBands> in{}, out{}, weight{}, heat{}; // spectra (dB), ess weights and heat
    float topDb = -60.0f, guideLevel = 1.0f, reductionDb = 0.0f;
    int guideKind = 0; // 0 no guide, 1 text, 2 text and level
    juce::String guideText;
    bool hasSignal = false, autoBand = true, bandMode = false;
    float lowHz = 5000.0f, highHz = 10000.0f; // the band's edges
    float viewLowHz = 2000.0f, viewHighHz = 16000.0f;
    bool operator== (const SpectrumPicture&) const = default;
};

// Where a frequency sits on a log axis from lo to hi that is `width` long. A view whose top is not
// above its bottom (rates below about 4.4 kHz) puts everything at its left end.
float spectrumAxisX (float hz, float lo, float hi, float width) noexcept;

// The shapes of the picture's plot for a picture at a size, in the view's coordinates: what is
// drawn where, without any pixels (the renderer fills them, the view hit-tests with them).
struct SpectrumPlot
{
    static constexpr int numBands = SpectrumPicture::numBands;
    static constexpr float labelRoom = 18.0f; // below the plot: the frequency labels
    static constexpr float corner = 10.0f;    // the plot's rounded corners

    SpectrumPlot (const SpectrumPicture&, float width, float height);

    juce::Rectangle<float> area; // the plot, above the labels
    float bandLeft = 0.0f, bandRight = 0.0f;
    float bandTint = 0.0f; // the band's tint, as an opacity of the accent colour

    // The glow where this voice's esses are and the one of how hot they are: closed outlines over
    // the plot's bottom, rounded, with their heights' top (for their gradients).
    juce::Path glow, heat;
    float glowTop = 0.0f;

    // The spectra's lines, left to right across the plot (the fills lie under them).
    juce::Path in, out;
    // The output line: thicker and dimmed by the guide's level while the guide shows a level.
    float outLineWidth = 1.8f, outLineAlpha = 1.0f;

    // The hottest band's marker, when the esses are strong enough to have one.
    int hottest = -1;
    float hottestX = 0.0f, hottestHz = 0.0f;
    juce::Path marker;

private:
    void placeGlows (const SpectrumPicture&);
    void placeSpectra (const SpectrumPicture&);
};
