// The whole window as a user sees it after a voice has played: snapshots in both themes at the
// smallest-but-one and the largest scale, with the colours the design fixes checked at chosen points.
#include "EditorTestSupport.h"
#include "TestHome.h"
#include "UiTestSupport.h"

using namespace za::test;

namespace
{
struct Shot
{
    bool dark;
    float scale;
    const char* name;
};

// Everything a user sees after three seconds of voice with the editor open, in one picture.
juce::Image pictureAfterVoice (SoolAudioProcessor& p, Window& window, float scale)
{
    play (p, voiceWithEsses (3.0), &window);
    auto& editor = *window.editor;
    editor.setSize (juce::roundToInt ((float) editor.getBaseWidth() * scale),
                    juce::roundToInt ((float) editor.getBaseHeight() * scale));
    return paintToImage (editor);
}

// Where a point of the content lands in the window at a scale.
juce::Point<int> inWindow (juce::Point<float> content, float scale)
{
    return ((content + juce::Point<float> ((float) family::ScalingEditor::meterWidth, 0.0f)) * scale).roundToInt();
}

juce::Colour gradientAt (const FamilyPalette& p, float y)
{
    return p.background.interpolatedWith (p.backgroundLow, y / (float) SoolAudioProcessorEditor::designHeight);
}
} // namespace

TEST (EditorPicture, WholeWindowInBothThemesAfterAVoice)
{
    for (const auto& shot : {Shot{false, 1.0f, "editor-light-1.0"}, Shot{true, 1.0f, "editor-dark-1.0"},
                             Shot{false, 2.5f, "editor-light-2.5"}, Shot{true, 2.5f, "editor-dark-2.5"},
                             Shot{false, 0.7f, "editor-light-0.7"}, Shot{true, 1.25f, "editor-dark-1.25"}})
    {
        SCOPED_TRACE (shot.name);
        ScopedHome home;
        SoolAudioProcessor p;
        p.parameters.state.setProperty ("darkMode", shot.dark, nullptr);
        prepare (p);
        Window window (p);
        const auto image = pictureAfterVoice (p, window, shot.scale);
        writeSnapshot (image, shot.name);

        const auto palette = shot.dark ? FamilyPalette::dark() : FamilyPalette::light();
        const auto& editor = window.content();

        // The voice showed: something was taken out, the esses glow and have a hottest band.
        EXPECT_GT (p.dsp.reductionDb.load(), 0.5f);
        EXPECT_GT (editor.shownReductionDb(), 0.5f);
        EXPECT_GT (editor.spectrumView.hottestHz, 5000.0f);
        EXPECT_LT (editor.spectrumView.hottestHz, 10500.0f);
        EXPECT_TRUE (editor.spectrumView.hasSignal);

        // The background gradient: `background` at the top, nearly `backgroundLow` at the bottom.
        EXPECT_TRUE (colourNear (image.getPixelAt (inWindow ({4.0f, 0.2f}, shot.scale).x, 0), palette.background, 2));
        const float bottomY = 519.2f; // the last row of the content at either scale
        const auto bottom = inWindow ({4.0f, bottomY}, shot.scale);
        EXPECT_TRUE (colourNear (image.getPixelAt (bottom.x, bottom.y), gradientAt (palette, bottomY), 2));

        // The outer card, left of the control card: `panel` at 0x8c over the gradient.
        const auto inCard = inWindow ({29.0f, 300.0f}, shot.scale);
        EXPECT_TRUE (colourNear (image.getPixelAt (inCard.x, inCard.y),
                                 over (gradientAt (palette, 300.0f), palette.panel.withAlpha ((juce::uint8) 0x8c)), 3));

        // The threshold dot at -4 dB sits 10/14 of the way along the 556-pixel track, in `accent`.
        const float dotX = 58.0f + 14.0f + 556.0f * 10.0f / 14.0f;
        const auto dot = inWindow ({dotX, 322.0f + 12.0f}, shot.scale);
        EXPECT_TRUE (colourNear (image.getPixelAt (dot.x, dot.y), palette.accent, 2));
    }
}

TEST (EditorPicture, NoHairlineWhereTheCardsRimMeetsItsMiddle)
{
    // The outer card's middle is filled within the background's bands, its rounded ends on top: at
    // fractional scales the row where they meet must be neither lighter nor darker than the rows
    // around it (the card is one colour over a slow gradient), at the top and at the bottom.
    for (const auto& [scale, dark] : {std::pair{0.7f, false}, std::pair{1.25f, true}, std::pair{0.7f, true},
                                      std::pair{1.25f, false}, std::pair{1.0f, false}})
    {
        ScopedHome home;
        SoolAudioProcessor p;
        p.parameters.state.setProperty ("darkMode", dark, nullptr);
        Window window (p);
        auto& editor = *window.editor;
        editor.setSize (juce::roundToInt ((float) editor.getBaseWidth() * scale),
                        juce::roundToInt ((float) editor.getBaseHeight() * scale));
        const auto image = paintToImage (editor);
        const int x = inWindow ({29.0f, 0.0f}, scale).x;
        for (const float boundary : {68.0f, 486.0f}) // the outer card's top + 10 and bottom - 10
        {
            const int middle = juce::roundToInt (boundary * scale);
            for (int y = middle - 3; y <= middle + 3; ++y)
            {
                const auto above = image.getPixelAt (x, y - 1), here = image.getPixelAt (x, y),
                           below = image.getPixelAt (x, y + 1);
                for (const auto& channel : {&juce::Colour::getRed, &juce::Colour::getGreen, &juce::Colour::getBlue})
                {
                    const int a = (above.*channel)(), h = (here.*channel)(), b = (below.*channel)();
                    EXPECT_LE (std::abs (2 * h - a - b), 2)
                        << "row " << y << " at scale " << scale << (dark ? ", dark" : ", light") << ": " << a << " "
                        << h << " " << b;
                }
            }
        }
    }
}

TEST (EditorPicture, ThresholdDotIsDimWhenTheThresholdIsOff)
{
    ScopedHome home;
    SoolAudioProcessor p;
    prepare (p);
    automate (p, ParamId::threshold, 0.0f);
    Window window (p);
    const auto image = pictureAfterVoice (p, window, 1.0f);
    writeSnapshot (image, "editor-threshold-off");

    // At 0 dB the thumb sits at the right end of the track and nothing is taken out.
    const auto dot = inWindow ({58.0f + 14.0f + 556.0f, 322.0f + 12.0f}, 1.0f);
    EXPECT_TRUE (colourNear (image.getPixelAt (dot.x, dot.y), FamilyPalette::light().textDim, 2));
    EXPECT_FLOAT_EQ (p.dsp.reductionDb.load(), 0.0f);
}

TEST (EditorPicture, TheTopPaintedInBandsLooksAsPaintedWhole)
{
    // The brand mark, the title and the maker's name are skipped by a paint that does not reach
    // them: every band of rows across the top, painted alone, must come out as those rows of the
    // window painted whole.
    ScopedHome home;
    SoolAudioProcessor p;
    Window window (p);
    auto& editor = *window.editor;
    const auto whole = paintToImage (editor);
    constexpr int bandHeight = 4;
    for (int top = 0; top < 60; top += bandHeight)
    {
        const juce::Rectangle<int> band (0, top, editor.getWidth(), bandHeight);
        juce::Image alone (juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true);
        {
            juce::Graphics g (alone);
            g.reduceClipRegion (band);
            editor.paintEntireComponent (g, false);
        }
        int differing = 0;
        for (int y = band.getY(); y < band.getBottom(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += alone.getPixelAt (x, y) != whole.getPixelAt (x, y);
        EXPECT_EQ (differing, 0) << "rows " << band.getY() << " to " << band.getBottom();
    }
}
