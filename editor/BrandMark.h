#pragma once

#include <juce_graphics/juce_graphics.h>

// The brand mark: a round fruit with a leaf and a stem, at the left of the window's title and, drawn
// larger, the app's icon. Its coordinates are the window's (the design size, 700 x 520).
struct BrandMark
{
    static constexpr float stemWidth = 1.0f;
    const juce::Rectangle<float> fruit{30.0f, 23.93f, 15.71f, 20.07f};
    const juce::Line<float> stem{37.85f, 24.15f, 37.42f, 21.75f};
    juce::Path leaf;

    BrandMark();

    // Every pixel the mark can touch (a path's bounds take in its control points).
    juce::Rectangle<int> area() const;

    // The fruit in the theme's accent; the leaf and stem are green in both themes, a lighter green
    // in the dark one (fixed colours, not palette roles).
    void paint (juce::Graphics&, juce::Colour accent, bool dark) const;
};
