// The mode switch and the theme button: which segment a point picks, what a release outside does,
// hover, and the colours each draws in.
#include "EditorTestSupport.h"
#include "TestHome.h"
#include "UiTestSupport.h"

using namespace za::test;

namespace
{
// The switch as the editor lays it out (156 x 30), recording what it reports.
struct SwitchOnItsOwn
{
    SwitchOnItsOwn()
    {
        modeSwitch.setSize (156, 30);
        modeSwitch.onPick = [this] (int index) { picks.push_back (index); };
    }
    void click (int x, int releaseX)
    {
        modeSwitch.mouseDown (mouseAt (modeSwitch, {(float) x, 15.0f}));
        modeSwitch.mouseUp (mouseAt (modeSwitch, {(float) releaseX, 15.0f}));
    }
    SegmentedSwitch modeSwitch{juce::StringArray{"Band", "Highs"}};
    std::vector<int> picks;
};
} // namespace

TEST (SegmentedSwitch, SegmentUnderAPoint)
{
    // Two items on 156 pixels: 2 x 77 / 156 is 0, 2 x 78 / 156 is 1.
    const struct
    {
        int x, segment;
    } rows[] = {{0, 0}, {77, 0}, {78, 1}, {155, 1}, {-20, 0}, {400, 1}};
    for (const auto& row : rows)
    {
        SwitchOnItsOwn s;
        EXPECT_EQ (s.modeSwitch.segmentAt (row.x), row.segment) << "x = " << row.x;
        if (row.x < 0 || row.x >= 156)
            continue;
        s.click (row.x, row.x);
        EXPECT_EQ (s.picks, std::vector<int> ({row.segment})) << "x = " << row.x;
        EXPECT_EQ (s.modeSwitch.selected, row.segment);
    }
}

TEST (SegmentedSwitch, ReleaseDecidesAndOutsidePicksNothing)
{
    SwitchOnItsOwn s;
    s.modeSwitch.mouseDown (mouseAt (s.modeSwitch, {30.0f, 15.0f}));
    EXPECT_TRUE (s.picks.empty()) << "a press alone picks nothing";
    s.modeSwitch.mouseUp (mouseAt (s.modeSwitch, {120.0f, 15.0f}));
    EXPECT_EQ (s.picks, std::vector<int> ({1}));

    for (const auto& outside : {juce::Point<float> (170.0f, 15.0f), juce::Point<float> (60.0f, 31.0f),
                                juce::Point<float> (-1.0f, 15.0f), juce::Point<float> (60.0f, -2.0f)})
    {
        s.modeSwitch.mouseDown (mouseAt (s.modeSwitch, {30.0f, 15.0f}));
        s.modeSwitch.mouseUp (mouseAt (s.modeSwitch, outside));
    }
    EXPECT_EQ (s.picks, std::vector<int> ({1}));
    EXPECT_EQ (s.modeSwitch.selected, 1);
}

TEST (SegmentedSwitch, HoverAndSelectionAsDrawn)
{
    const auto light = FamilyPalette::light();
    SwitchOnItsOwn s;
    s.modeSwitch.selected = 1;
    // The well is (1, 1, 154, 28); "Band" is (3, 3, 73, 24), "Highs" (80, 3, 73, 24).
    auto image = paintToImage (s.modeSwitch);
    EXPECT_TRUE (colourNear (image.getPixelAt (140, 6), light.raised, 1)) << "the selected segment is raised";
    EXPECT_TRUE (colourNear (image.getPixelAt (60, 6), light.well.withAlpha ((juce::uint8) 0x73), 2));

    s.modeSwitch.mouseMove (mouseAt (s.modeSwitch, {20.0f, 15.0f}));
    EXPECT_EQ (s.modeSwitch.hover, 0);
    image = paintToImage (s.modeSwitch);
    writeSnapshot (image, "mode-switch-hover");
    EXPECT_TRUE (
        colourNear (image.getPixelAt (60, 6),
                    over (light.well.withAlpha ((juce::uint8) 0x73), light.raised.withAlpha ((juce::uint8) 0x8c)), 3));

    s.modeSwitch.mouseExit (mouseAt (s.modeSwitch, {200.0f, 15.0f}));
    EXPECT_EQ (s.modeSwitch.hover, -1);
}

TEST (SegmentedSwitch, NoItemsPaintsOnlyTheWell)
{
    SegmentedSwitch empty{juce::StringArray()};
    empty.setSize (1, 30);
    EXPECT_EQ (empty.segmentAt (10), 0);
    empty.userPicked (3);
    EXPECT_EQ (empty.selected, 0);
    paintToImage (empty); // a switch one pixel wide has no room even for its well

    // Wide enough to see: the well and nothing raised in it, even with a selection and a hover set.
    const auto light = FamilyPalette::light();
    empty.setSize (60, 30);
    empty.selected = 0;
    empty.hover = 0;
    const auto image = paintToImage (empty);
    for (int x = 16; x < 44; ++x)
        for (const int y : {6, 15, 24})
            ASSERT_TRUE (colourNear (image.getPixelAt (x, y), light.well.withAlpha ((juce::uint8) 0x73), 2))
                << "(" << x << ", " << y << ") is " << image.getPixelAt (x, y).toDisplayString (true);
}

TEST (ThemeButton, DimAtRestBrightUnderTheMouse)
{
    ThemeButton button;
    button.setSize (28, 28);
    FamilyLookAndFeel look;
    button.setLookAndFeel (&look);
    // The filled right half of the icon: the box is (6, 6, 16, 16), the disc (8.5, 8.5, 11, 11).
    const juce::Point<int> inHalfDisc (17, 14);
    for (const bool dark : {false, true})
    {
        look.setDark (dark);
        const auto& palette = look.getPalette();
        auto paint = [&] (bool highlighted, bool down)
        {
            juce::Image image (juce::Image::ARGB, 28, 28, true);
            juce::Graphics g (image);
            button.paintButton (g, highlighted, down);
            return image.getPixelAt (inHalfDisc.x, inHalfDisc.y);
        };
        EXPECT_TRUE (colourNear (paint (false, false), palette.textDim, 1)) << dark;
        EXPECT_TRUE (colourNear (paint (true, false), palette.text, 1)) << dark;
        EXPECT_TRUE (colourNear (paint (false, true), palette.text, 1)) << dark;
    }
    EXPECT_EQ (button.getName(), "theme");
    EXPECT_EQ (button.getTooltip(), "Switch light / dark");
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_FALSE (button.getClickingTogglesState());
    button.setLookAndFeel (nullptr);
}
