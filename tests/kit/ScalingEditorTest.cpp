// The family's editor window: base size, limits, aspect ratio, the scale from and to the file.
#include "kit/ui/ScalingEditor.h"
#include "FakeIoHost.h"
#include "TestHome.h"
#include "UiTestSupport.h"
#include "kit/prefs/SharedPreferences.h"
#include <gtest/gtest.h>

using za::test::FakeIoHost;
using za::test::ScopedHome;

namespace
{
// Stands in for a plug-in's content, a bare component that paints nothing. The size is set before
// the editor takes it over, because the editor's base size is worked out from it.
std::unique_ptr<juce::Component> contentOfSize (int w, int h)
{
    auto c = std::make_unique<juce::Component>();
    c->setSize (w, h);
    return c;
}

// Puts the scale in the settings as text, so a test can store something that is not a number. Call
// it before the editor is made: the stored scale decides the size the editor opens at.
void storeScale (const juce::String& text)
{
    auto file = family::openSettings (family::helpSettingsOptions());
    file->setValue ("scale", text);
    file->saveIfNeeded();
}

// Opens the settings afresh for each reading, so it sees what an editor has stored. The fallback
// of -1 shows that no scale is there, which no scale within the limits could be mistaken for.
double storedScale() { return family::openSettings (family::helpSettingsOptions())->getDoubleValue ("scale", -1.0); }

// Looks through the editor's direct children, so a corner nested deeper, in the holder for
// example, would not be found. The result is null when there is none, and the editor keeps
// ownership.
juce::ResizableCornerComponent* cornerOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child))
            return corner;
    return nullptr;
}
} // namespace

TEST (ScalingEditor, BaseSizeAndLayoutAroundTheContent)
{
    // Declared before the editor and so destroyed after it: closing the editor stores its scale,
    // and that has to happen while this home is still in place.
    ScopedHome home;
    FakeIoHost host;
    family::ScalingEditor editor (host, contentOfSize (700, 520));

    // A meter 64 wide stands on each side of the content and a strip 78 high runs below: 64 + 700
    // + 64 = 828 and 520 + 78 = 598.
    EXPECT_EQ (editor.getBaseWidth(), 828);
    EXPECT_EQ (editor.getBaseHeight(), 598);
    EXPECT_EQ (editor.getWidth(), 828); // no "scale" in the file
    EXPECT_EQ (editor.getHeight(), 598);
    EXPECT_EQ (editor.getContent()->getBounds(), juce::Rectangle<int> (64, 0, 700, 520));
    EXPECT_EQ (editor.getInputMeter()->getBounds(), juce::Rectangle<int> (0, 0, 64, 520));
    EXPECT_EQ (editor.getOutputMeter()->getBounds(), juce::Rectangle<int> (764, 0, 64, 520));
    EXPECT_EQ (editor.getStrip()->getBounds(), juce::Rectangle<int> (0, 520, 828, 78));
    EXPECT_FALSE (editor.getInputMeter()->metersOutput());
    EXPECT_TRUE (editor.getOutputMeter()->metersOutput());
    EXPECT_EQ (editor.getHolder().getBounds(), juce::Rectangle<int> (0, 0, 828, 598));
    EXPECT_EQ (editor.getContent()->getParentComponent(), &editor.getHolder());

    const auto image = za::test::paintToImage (editor);
    za::test::writeSnapshot (image, "scaling-editor-light");
    EXPECT_EQ (image.getPixelAt (400, 560), FamilyPalette::light().backgroundLow); // the strip
}

TEST (ScalingEditor, LimitsAndAspectRatio)
{
    ScopedHome home;
    FakeIoHost host;
    family::ScalingEditor editor (host, contentOfSize (700, 520));
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are 0.7 and 2.5 times the base, with fractions dropped: 579.6 becomes 579 and
    // 418.6 becomes 418. An editor opened at scale 0.7 rounds to 580 x 419 instead, which still
    // lies within them.
    EXPECT_EQ (constrainer->getMinimumWidth(), 579);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2070);
    EXPECT_EQ (constrainer->getMinimumHeight(), 418);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1495);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 828.0 / 598.0);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_NE (cornerOf (editor), nullptr);

    // What a host asks for is held inside the limits, at the aspect ratio.
    for (auto [w, h] : {std::pair{100, 100}, std::pair{5000, 5000}, std::pair{1000, 300}})
    {
        auto bounds = juce::Rectangle<int> (0, 0, w, h);
        // Changes the bounds in place. The empty rectangle sets no outer area to stay in, and the
        // last four flags are top, left, bottom and right, so this acts as a pull on the bottom
        // right corner.
        constrainer->checkBounds (bounds, editor.getBounds(), {}, false, false, true, true);
        EXPECT_GE (bounds.getWidth(), 579);
        EXPECT_LE (bounds.getWidth(), 2070);
        EXPECT_GE (bounds.getHeight(), 418);
        EXPECT_LE (bounds.getHeight(), 1495);
        // Sizes are whole pixels, so the ratio can't be exact. One pixel of height at the smallest
        // size shifts it by about 0.0033, which the tolerance allows.
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 828.0 / 598.0, 0.005) << w << "x" << h;
    }
}

TEST (ScalingEditor, StoredScaleIsClampedWhenReadAndAnythingButANumberGivesTheDefault)
{
    // Sizes worked by hand from the base 828 x 598: scale 0.7 gives 579.6 x 418.6, 2.5 gives
    // 2070 x 1495, 1.5 gives 1242 x 897.
    const struct
    {
        const char* stored;
        int width, height;
    } rows[] = {
        {"0.5", 580, 419},
        {"0.7", 580, 419},
        {"3", 2070, 1495},
        {"2.5", 2070, 1495},
        {"1.5", 1242, 897},
        {"1", 828, 598},
        {"-1", 580, 419},
        {"0", 580, 419},
        {"2e0", 1656, 1196},
        {" 1.5 ", 1242, 897}, // white space around a number, as a hand edit may leave it
        // Not a number: the default scale, not the smallest window.
        {"big", 828, 598},
        {"nonsense", 828, 598},
        {"", 828, 598},
        {"1.5 times", 828, 598},
        {"x2", 828, 598},
        {"1,5", 828, 598},
        {"nan", 828, 598},
        {"inf", 828, 598},
        {"-inf", 828, 598},
    };
    for (const auto& row : rows)
    {
        // A new home for each row, so that the scale stored when one row's editor closes can't
        // reach the next.
        ScopedHome home;
        storeScale (row.stored);
        FakeIoHost host;
        family::ScalingEditor editor (host, contentOfSize (700, 520));
        // The quotes in the message make the empty and the padded text recognisable when a row
        // fails.
        EXPECT_EQ (editor.getWidth(), row.width) << "\"" << row.stored << "\"";
        EXPECT_EQ (editor.getHeight(), row.height) << "\"" << row.stored << "\"";
    }
}

TEST (ScalingEditor, DraggingTheCornerScalesTheHolderAndClosingStoresTheScale)
{
    ScopedHome home;
    {
        // This block ends the editor's life before the stored scale is read below, while the home
        // outside it lives on.
        FakeIoHost host;
        family::ScalingEditor editor (host, contentOfSize (700, 520));
        auto* corner = cornerOf (editor);
        ASSERT_NE (corner, nullptr);
        juce::Component& asComponent = *corner; // its mouse handlers are public as a component's

        // From 828 wide to 1242: the height follows the aspect ratio.
        const juce::Point<float> start (5.0f, 5.0f);
        asComponent.mouseDown (za::test::mouseAt (*corner, start));
        // The 414 across is 1242 - 828. The 100 down would alone give a height of 698, so the
        // expected 897 shows that the width decides and the height is derived from it.
        asComponent.mouseDrag (za::test::dragEvent (*corner, start, start + juce::Point<float> (414.0f, 100.0f)));
        asComponent.mouseUp (za::test::dragEvent (*corner, start, start + juce::Point<float> (414.0f, 100.0f)));
        EXPECT_EQ (editor.getWidth(), 1242);
        EXPECT_NEAR (editor.getHeight(), 897, 1);

        // Content, meters and strip keep their base bounds; the holder takes the transform.
        EXPECT_EQ (editor.getHolder().getBounds(), juce::Rectangle<int> (0, 0, 828, 598));
        EXPECT_EQ (editor.getContent()->getBounds(), juce::Rectangle<int> (64, 0, 700, 520));
        const auto t = editor.getHolder().getTransform();
        EXPECT_FLOAT_EQ (t.mat00, 1.5f);
        EXPECT_FLOAT_EQ (t.mat11, 1.5f);
        EXPECT_EQ (t.mat02, 0.0f);
        EXPECT_EQ (t.mat12, 0.0f);
        // The strip's top-left corner lands where 1.5 times its base place says.
        EXPECT_EQ (editor.getLocalArea (editor.getStrip(), editor.getStrip()->getLocalBounds()).getY(), 780);
    }
    EXPECT_DOUBLE_EQ (storedScale(), 1.5);

    // The next editor, of any plug-in of the family, opens at that scale.
    FakeIoHost other;
    family::ScalingEditor next (other, contentOfSize (700, 520));
    EXPECT_EQ (next.getWidth(), 1242);
    // The scale comes from the width: 1035 / 828 is exactly 1.25, whereas 747 / 598 is about 1.249
    // and would fail the check.
    next.setSize (1035, 747);
    EXPECT_FLOAT_EQ (next.currentScale(), 1.25f);
}

TEST (ScalingEditor, WithoutIoHostTheContentStandsAlone)
{
    ScopedHome home;
    za::test::TestProcessor processor;
    family::ScalingEditor editor (processor, contentOfSize (700, 520));
    EXPECT_EQ (editor.getStrip(), nullptr);
    EXPECT_EQ (editor.getInputMeter(), nullptr);
    EXPECT_EQ (editor.getOutputMeter(), nullptr);
    // With no meters or strip the base is the content's own size, and the limits below are the
    // same 0.7 and 2.5 times it, such as 490 and 1750 for the width.
    EXPECT_EQ (editor.getBaseWidth(), 700);
    EXPECT_EQ (editor.getBaseHeight(), 520);
    EXPECT_EQ (editor.getContent()->getBounds(), juce::Rectangle<int> (0, 0, 700, 520));
    auto* constrainer = editor.getConstrainer();
    EXPECT_EQ (constrainer->getMinimumWidth(), 490);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1750);
    EXPECT_EQ (constrainer->getMinimumHeight(), 364);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1300);
}

TEST (ScalingEditor, ContentWithoutASizeCountsAsOnePixel)
{
    ScopedHome home;
    za::test::TestProcessor processor;
    family::ScalingEditor bare (processor, std::make_unique<juce::Component>());
    // A component starts out 0 x 0. Counting it as 1 x 1 keeps the aspect ratio, width over
    // height, from dividing by zero.
    EXPECT_EQ (bare.getBaseWidth(), 1);
    EXPECT_EQ (bare.getBaseHeight(), 1);

    FakeIoHost host;
    family::ScalingEditor framed (host, std::make_unique<juce::Component>());
    // The frame is added to that one pixel: 1 + 2 * 64 = 129 and 1 + 78 = 79.
    EXPECT_EQ (framed.getBaseWidth(), 129);
    EXPECT_EQ (framed.getBaseHeight(), 79);
}

TEST (ScalingEditor, EveryPartFollowsADarkThemeWithinOneTick)
{
    ScopedHome home;
    FakeIoHost host;
    family::ScalingEditor editor (host, contentOfSize (700, 520));
    host.dark = true;
    // The ticks are called by hand, so the test doesn't wait for timers. The strip and both meters
    // each get their own, after the host has turned dark.
    editor.getStrip()->timerCallback();
    editor.getInputMeter()->timerCallback();
    editor.getOutputMeter()->timerCallback();

    const auto image = za::test::paintToImage (editor);
    za::test::writeSnapshot (image, "scaling-editor-dark");
    const auto dark = FamilyPalette::dark();
    EXPECT_EQ (image.getPixelAt (400, 560), dark.backgroundLow);
    // x = 5 lies in the input meter (0 to 63) and x = 823 in the output meter (764 to 827), so
    // both meters are checked as well as the strip.
    EXPECT_EQ (image.getPixelAt (5, 0), dark.background);
    EXPECT_EQ (image.getPixelAt (823, 0), dark.background);
}
