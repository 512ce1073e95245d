#pragma once

#include "SpectrumPlot.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/pixels/SoftShadow.h"

// The spectrum view's whole picture in the screen's pixels: the card under it, the plot's tint and
// frequency labels (kept while the theme, size and range stay), the band, the glows, the spectra
// and their lines, and over them the edges with their pills, the hottest esses and the guide.
//
// The plot's fills are filled a pixel column at a time (family::ColumnFill); lines, the marker and
// text are drawn by JUCE into the same picture. The picture depends only on what is shown, the
// palette, the size and where the view falls on the screen's pixels, never on the part of the
// window being painted: a view repainted in parts shows what it shows repainted whole.
class SpectrumRenderer
{
public:
    // The picture of `view` (whose owner's painting lies under it) at `scale`, its top left
    // `offset` (0 ... 1 of a pixel) into its first pixel; made anew only when something it shows
    // changed.
    const juce::Image& pictureOf (const juce::Component& view, const SpectrumPicture&, const SpectrumPlot&,
                                  const FamilyPalette&, float scale, juce::Point<float> offset);

private:
    void paintBackdrop (juce::Graphics&, const juce::Component& view, const SpectrumPicture&, const SpectrumPlot&,
                        const FamilyPalette&);
    void paintPlot (const SpectrumPlot&, const SpectrumPicture&, const FamilyPalette&);
    void paintOverlays (juce::Graphics&, const SpectrumPlot&, const SpectrumPicture&, const FamilyPalette&);
    void cutCorners (const SpectrumPlot&);

    juce::AffineTransform toPixels;
    juce::Image backdrop, plotMask, roundedMask, frame;
    juce::int64 backdropKey = 0, maskKey = 0, frameKey = 0;
    SpectrumPicture framed;
    // One per pill, so that each keeps its blurred shadow while its pill stands still.
    SoftShadow lowerPillShadow{juce::Colours::transparentBlack, 5, {0, 1}},
        upperPillShadow{juce::Colours::transparentBlack, 5, {0, 1}};
};
