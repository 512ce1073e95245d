// The family's palette, colour ids, fonts and drawing, checked on painted pixels.
#include "kit/ui/FamilyLookAndFeel.h"
#include "UiTestSupport.h"
#include "kit/ui/IoStrip.h"
#include <gtest/gtest.h>

using za::test::colourNear;
using za::test::paintToImage;

namespace
{
// The pointer to member lets one loop check the same field in whichever palette it is given; the
// name is there for the failure message.
struct PaletteRow
{
    const char* name;
    juce::Colour FamilyPalette::*field;
    juce::uint32 dark, light;
};

// The family's colour table as the designers wrote it down, 0xAARRGGBB.
const PaletteRow paletteTable[] = {
    {"background", &FamilyPalette::background, 0xFF1F1D1A, 0xFFF8F4EC},
    {"backgroundLow", &FamilyPalette::backgroundLow, 0xFF151412, 0xFFEEE9DF},
    {"panel", &FamilyPalette::panel, 0xFF2A2724, 0xFFFDFBF6},
    {"sheen", &FamilyPalette::sheen, 0x0FFFFFFF, 0x00000000},
    {"text", &FamilyPalette::text, 0xFFEFECE6, 0xFF26231E},
    {"textDim", &FamilyPalette::textDim, 0xFF958E83, 0xFF8F897E},
    {"track", &FamilyPalette::track, 0xFF3B3833, 0xFFE6E0D4},
    {"accent", &FamilyPalette::accent, 0xFFFF9447, 0xFFEF7D2D},
    {"alert", &FamilyPalette::alert, 0xFFFF6B7A, 0xFFD8444F},
    {"onAccent", &FamilyPalette::onAccent, 0xFF1F1005, 0xFFFFFFFF},
    {"thumb", &FamilyPalette::thumb, 0xFFF2F3F5, 0xFFFFFFFF},
    {"well", &FamilyPalette::well, 0xFF1B1A17, 0xFFEDE8DE},
    {"raised", &FamilyPalette::raised, 0xFF403C36, 0xFFFFFFFF},
    {"green", &FamilyPalette::green, 0xFF86C065, 0xFF5F9A48},
};

// Compares a whole palette with one column of the table. A colour added to FamilyPalette is
// checked only once it has a row there.
void expectSet (const FamilyPalette& p, bool dark)
{
    for (const auto& row : paletteTable)
        EXPECT_EQ ((p.*row.field).getARGB(), dark ? row.dark : row.light) << row.name << (dark ? " dark" : " light");
    EXPECT_EQ (p.shadowStrength, dark ? 3.2f : 1.0f);
}

// A component with a family look set on it, sized and painted as a host would show it.
template <typename ComponentType>
struct Themed
{
    // The theme is chosen before the look is attached, because attaching it tells the component
    // its look has changed, and anything it reads then should already be in the right theme.
    explicit Themed (bool dark, int w, int h)
    {
        look.setDark (dark);
        component.setLookAndFeel (&look);
        component.setBounds (0, 0, w, h);
    }
    // Detaches the look while both members are still alive. The look is declared first, so it also
    // outlives the component.
    ~Themed() { component.setLookAndFeel (nullptr); }

    FamilyLookAndFeel look;
    ComponentType component;
};

// What JUCE's Colour::darker(0.2) and brighter(0.1) are meant to give, worked per channel.
juce::Colour darkenedByHand (juce::Colour c)
{
    // Divides by 1 + 0.2 and drops the fraction instead of rounding: 239 gives 199.17, so 199, and
    // 45 gives 37.5, so 37. The button test compares with no tolerance, so rounding up here would
    // fail it.
    auto ch = [] (juce::uint8 v) { return (juce::uint8) (int) (v / 1.2); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

// Shrinks each channel's distance from 255 by 1.1 and drops the fraction: 239 is 16 away, which
// becomes 14.55, giving 240. A channel already at 255 stays there, and alpha is passed through.
juce::Colour brightenedByHand (juce::Colour c)
{
    auto ch = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255 - v) / 1.1); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}
} // namespace

// A palette nobody has filled in must be fully transparent black, while its shadow strength is 1
// and not 0.
TEST (FamilyPalette, DefaultIsTransparentWithUnitShadow)
{
    const FamilyPalette p;
    for (const auto& row : paletteTable)
        EXPECT_EQ ((p.*row.field).getARGB(), 0x00000000u) << row.name;
    EXPECT_EQ (p.shadowStrength, 1.0f);
}

// Goes light, dark and light again, checking the full set each time, so a field that setDark fails
// to switch in either direction shows up by name.
TEST (FamilyPalette, LookStartsLightAndSwitchesBothWays)
{
    FamilyLookAndFeel look;
    EXPECT_FALSE (look.isDark());
    expectSet (look.getPalette(), false);
    expectSet (FamilyPalette::light(), false);

    look.setDark (true);
    EXPECT_TRUE (look.isDark());
    expectSet (look.getPalette(), true);

    look.setDark (false);
    expectSet (look.getPalette(), false);
}

// The expected values are built from the look's own palette, so this checks only which colour each
// id gets; the values themselves are checked by expectSet. Where an id is translucent, the mask
// keeps the accent's RGB and puts in a new alpha: light accent 0xFFEF7D2D with 0x40 becomes
// 0x40EF7D2D.
TEST (FamilyPalette, ColourIdsFollowTheTheme)
{
    for (bool dark : {false, true})
    {
        FamilyLookAndFeel look;
        look.setDark (dark);
        const auto& p = look.getPalette();
        const struct
        {
            int id;
            juce::uint32 argb;
        } ids[] = {
            {0x1001400, p.textDim.getARGB()}, {0x1001700, 0x00000000},
            {0x1001500, 0x00000000},          {0x1001600, (p.accent.getARGB() & 0x00FFFFFF) | 0x40000000},
            {0x1000281, p.textDim.getARGB()}, {0x1000201, p.text.getARGB()},
            {0x1000200, p.track.getARGB()},   {0x1000202, (p.accent.getARGB() & 0x00FFFFFF) | 0x4C000000},
            {0x1000204, p.accent.getARGB()},
        };
        for (const auto& row : ids)
            EXPECT_EQ (look.findColour (row.id).getARGB(), row.argb)
                << "id 0x" << std::hex << row.id << (dark ? " dark" : " light");
    }
}

// Covers three ways a component can get its look: set on it directly, inherited through its
// parent, and JUCE's default when neither applies.
TEST (FamilyPalette, ComponentsFindThePaletteThatAppliesToThem)
{
    FamilyLookAndFeel look;
    look.setDark (true);
    juce::Component parent, child, stranger;
    parent.addAndMakeVisible (child);
    parent.setLookAndFeel (&look);

    EXPECT_EQ (familyPalette (parent).background.getARGB(), 0xFF1F1D1Au);
    EXPECT_EQ (familyPalette (child).background.getARGB(), 0xFF1F1D1Au); // inherited from the parent
    // JUCE's own look: the light set, whatever theme is in force elsewhere.
    EXPECT_EQ (familyPalette (stranger).background.getARGB(), 0xFFF8F4ECu);
    expectSet (familyPalette (stranger), false);

    // JUCE expects no component to be using a look when that look is destroyed, so it is detached
    // here and not left to the order in which the locals go.
    parent.setLookAndFeel (nullptr);
}

// Checks names and styles first, then measured widths, since a typeface could carry the right
// style name and still draw the other weight's glyphs. The last check finds the same typeface
// object at 10.5 and 40, so one face serves different heights.
TEST (FamilyFont, LightAndRegularAreBothInterAndMeasureDifferently)
{
    const auto light = familyFont (40.0f, true);
    const auto regular = familyFont (40.0f, false);

    EXPECT_EQ (light.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ (regular.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ (light.getTypefacePtr()->getStyle(), "Light");
    EXPECT_EQ (regular.getTypefacePtr()->getStyle(), "Regular");
    EXPECT_FLOAT_EQ (light.getHeight(), 40.0f);
    EXPECT_EQ (light.getExtraKerningFactor(), 0.0f);
    EXPECT_EQ (light.getHorizontalScale(), 1.0f);

    const juce::String sample ("Sibilance 0123456789");
    EXPECT_NE (light.getStringWidthFloat (sample), regular.getStringWidthFloat (sample));

    // Not JUCE's fallback face: that one measures differently again.
    const juce::Font fallback (juce::Font::getDefaultSansSerifFontName(), 40.0f, juce::Font::plain);
    EXPECT_NE (fallback.getTypefacePtr().get(), regular.getTypefacePtr().get());

    // A height change or kerning keeps the face.
    EXPECT_EQ (familyFont (10.5f, false).withExtraKerningFactor (0.12f).getTypefacePtr().get(),
               regular.getTypefacePtr().get());
}

// The label asks for bold 30 precisely so that the result shows the look disregarding the label's
// own font.
TEST (FamilyFont, EveryLabelGetsLightTwelve)
{
    FamilyLookAndFeel look;
    juce::Label label;
    label.setFont (juce::Font (30.0f, juce::Font::bold));
    const auto font = look.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Light");
}

// Both accents are opaque, so the pill's pixels must match exactly, with a tolerance of 0. On the
// light accent's red channel, 239, hovering gives 240 and pressing gives 199.
TEST (FamilyDrawing, FilledButtonPillTakesItsColourFromTheState)
{
    for (bool dark : {false, true})
    {
        Themed<juce::TextButton> b (dark, 80, 28);
        b.component.setButtonText ("Go");
        const auto accent = b.look.getPalette().accent;
        // Probed at the pill's left end, clear of the text.
        const struct
        {
            juce::Button::ButtonState state;
            juce::Colour expected;
        } rows[] = {
            {juce::Button::buttonNormal, accent},
            {juce::Button::buttonOver, brightenedByHand (accent)},
            {juce::Button::buttonDown, darkenedByHand (accent)},
        };
        for (const auto& row : rows)
        {
            // Sets the state directly, so no mouse events are needed before painting.
            b.component.setState (row.state);
            const auto image = paintToImage (b.component);
            EXPECT_TRUE (colourNear (image.getPixelAt (16, 14), row.expected, 0)) << "state " << row.state;
            // Outside the pill's rounded corner nothing is painted.
            EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
        }
    }
}

TEST (FamilyDrawing, DisabledAndQuietButtons)
{
    // Only the parent has the look; the button inherits it, and is declared later so that it is
    // destroyed before the parent and the look.
    Themed<juce::Component> parent (true, 200, 100);
    juce::TextButton button ("Go");
    parent.component.addAndMakeVisible (button);
    button.setBounds (0, 0, 80, 28);
    const auto& p = parent.look.getPalette();

    // A quiet button is an outline; pressed it is tinted at 0.25 (alpha 64), hovered at 0.15 (38).
    button.getProperties().set ("quiet", true);
    // The quiet outline leaves its inside unpainted, so alpha 0 at the probe tells it from a
    // filled pill.
    button.setState (juce::Button::buttonNormal);
    EXPECT_EQ (paintToImage (button).getPixelAt (16, 14).getAlpha(), 0);
    button.setState (juce::Button::buttonDown);
    EXPECT_TRUE (colourNear (paintToImage (button).getPixelAt (16, 14), p.accent.withAlpha ((juce::uint8) 64)));
    button.setState (juce::Button::buttonOver);
    EXPECT_TRUE (colourNear (paintToImage (button).getPixelAt (16, 14), p.accent.withAlpha ((juce::uint8) 38)));

    // Disabled through its parent: a track pill, quiet or not.
    parent.component.setEnabled (false);
    // The button's own enabled flag was never changed: isEnabled() is false because its parent is
    // disabled. The second pass sets quiet to false without removing it, so the property's value
    // has to count, not its presence.
    for (bool quiet : {true, false})
    {
        button.getProperties().set ("quiet", quiet);
        EXPECT_TRUE (colourNear (paintToImage (button).getPixelAt (16, 14), p.track, 0)) << "quiet " << quiet;
    }
}

// Has no expectations: it passes if painting finishes. At these sizes, insets for outlines and
// corners can leave empty or negative rectangles.
TEST (FamilyDrawing, TinyButtonsDrawWithoutFailing)
{
    for (int size : {0, 1, 2})
    {
        Themed<juce::TextButton> b (false, size, size);
        b.component.setButtonText ("Go");
        paintToImage (b.component);
        Themed<juce::ToggleButton> t (true, size, size);
        paintToImage (t.component);
    }
}

TEST (FamilyDrawing, ToggleOnIsATintedPillOffIsAnOutline)
{
    Themed<juce::ToggleButton> t (false, 80, 28);
    t.component.setButtonText ("Match");
    const auto& p = t.look.getPalette();

    t.component.setToggleState (true, juce::dontSendNotification);
    auto image = paintToImage (t.component);
    // Probed left of the text and inside the outline, where only the tint shows: alpha 0x2B is 43
    // of 255, about 0.17.
    EXPECT_TRUE (colourNear (image.getPixelAt (8, 14), p.accent.withAlpha ((juce::uint8) 0x2B)));
    // The outline pill's straight top edge: a 1.3 line centred on y = 1.5.
    EXPECT_GT (image.getPixelAt (40, 1).getAlpha(), 0x80);

    t.component.setToggleState (false, juce::dontSendNotification);
    image = paintToImage (t.component);
    EXPECT_EQ (image.getPixelAt (8, 14).getAlpha(), 0);
    // Alpha is forced to 255 so that only the outline's colour is compared. The tolerance of 2
    // leaves room for rounding.
    EXPECT_TRUE (colourNear (image.getPixelAt (40, 1).withAlpha ((juce::uint8) 255), p.track, 2));
}

// The travel is 200 - 2 x 14 = 172 wide, so at 0.75 the thumb's centre is at 143 and its face
// spans 129 to 157. The other probes, at 80 and 172, lie outside that span but within the track,
// which ends at 186.
TEST (FamilyDrawing, LinearSliderThumbCentreIsAccent)
{
    for (bool dark : {false, true})
    {
        Themed<juce::Slider> s (dark, 200, 40);
        s.component.setSliderStyle (juce::Slider::LinearHorizontal);
        s.component.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.component.setRange (0.0, 1.0);
        s.component.setValue (0.75);
        const auto& p = s.look.getPalette();
        const auto image = paintToImage (s.component);
        za::test::writeSnapshot (image, dark ? "linear-slider-dark" : "linear-slider-light");

        // JUCE indents the travel by the thumb radius (14): the thumb sits at 14 + 0.75 x 172.
        EXPECT_TRUE (colourNear (image.getPixelAt (143, 20), p.accent, 0));
        // Eight pixels above the centre: still within the radius of 14, but beyond the accent dot.
        EXPECT_TRUE (colourNear (image.getPixelAt (143, 12), p.thumb, 0)); // the white face around it
        // Value bar over the track, left of the thumb; the bare track right of it.
        const auto bar = p.accent.withAlpha ((juce::uint8) (dark ? 0xB2 : 0x8C));
        // The bar is translucent, so the expected colour is the accent blended over the track. In
        // the light theme alpha 0x8C is 0.549, which takes green from the track's 224 towards the
        // accent's 125, to about 170.
        EXPECT_TRUE (colourNear (image.getPixelAt (80, 20), za::test::over (p.track, bar), 2));
        EXPECT_TRUE (colourNear (image.getPixelAt (172, 20), p.track, 0));
        EXPECT_EQ (s.look.getSliderThumbRadius (s.component), 14);
    }
}

// Runs once plain and once with the leaf property, which must change only the value colour, from
// accent to green.
TEST (FamilyDrawing, RotaryThumbAndArcs)
{
    for (bool leaf : {false, true})
    {
        Themed<juce::Slider> s (false, 60, 60);
        s.component.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s.component.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.component.setRange (0.0, 1.0);
        s.component.getProperties().set ("leaf", leaf);
        const auto& p = s.look.getPalette();
        const auto valueColour = leaf ? p.green : p.accent;
        const auto params = s.component.getRotaryParameters();
        // Centre (30, 30), radius min(48, 48) / 2 - 2 = 22.
        auto onArc = [&] (float proportion)
        {
            // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y.
            // JUCE's default sweep is 1.2 pi to 2.8 pi, so 0.25 gives 1.6 pi and the pixel (9,
            // 23).
            const float a = params.startAngleRadians + proportion * (params.endAngleRadians - params.startAngleRadians);
            return juce::Point<int> ((int) (30.0f + 22.0f * std::sin (a)), (int) (30.0f - 22.0f * std::cos (a)));
        };

        // At its origin: no value arc, the top of the arc is bare track, the thumb at the start.
        s.component.setValue (0.0);
        auto image = paintToImage (s.component);
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 8), p.track, 0));
        // The thumb's centre has the value colour too, so at zero this pixel is coloured although
        // there is no value arc.
        EXPECT_TRUE (colourNear (image.getPixelAt (onArc (0.0f).x, onArc (0.0f).y), valueColour, 0));

        // Half way: the value arc covers the lower left, the thumb centre is at the top.
        s.component.setValue (0.5);
        image = paintToImage (s.component);
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 8), valueColour, 0));
        const auto quarter = onArc (0.25f);
        EXPECT_TRUE (colourNear (image.getPixelAt (quarter.x, quarter.y), valueColour, 2));
        // At 0.8 the point is (51, 28), past the value and well clear of the thumb of radius 12 at
        // the top.
        const auto threeQuarters = onArc (0.8f);
        EXPECT_TRUE (colourNear (image.getPixelAt (threeQuarters.x, threeQuarters.y), p.track, 2));
        EXPECT_EQ (s.look.getSliderThumbRadius (s.component), 12);
    }
}

TEST (FamilyDrawing, ThumbShadowsKeptBetweenPaintsShowEachSliderInTheThemeInForce)
{
    // A look keeps the shadow under each slider's thumb from one paint to the next: two sliders
    // at different values painted in turn, and again after the theme changes, must each look as
    // they do painted by a look that has kept nothing.
    using Make = std::function<std::unique_ptr<FamilyLookAndFeel>()>;
    const Make family = [] { return std::make_unique<FamilyLookAndFeel>(); };
    // The local variable family does not get in the way here: a name before :: is looked up only
    // among namespaces and types.
    const Make strip = [] { return std::make_unique<family::StripLook>(); };
    const struct
    {
        const char* name;
        // A reference, so the two factories above must outlive the rows.
        const Make& make;
        juce::Slider::SliderStyle style;
    } rows[] = {{"family look, linear", family, juce::Slider::LinearHorizontal},
                {"family look, rotary", family, juce::Slider::RotaryHorizontalVerticalDrag},
                {"strip look, linear", strip, juce::Slider::LinearHorizontal}};
    // The range is set before the value, because setValue limits the value to the range in force.
    auto setUp = [] (juce::Slider& slider, juce::LookAndFeel& look, juce::Slider::SliderStyle style, double value)
    {
        slider.setLookAndFeel (&look);
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setValue (value);
        slider.setBounds (0, 0, 120, 60);
    };
    for (const auto& row : rows)
    {
        const auto kept = row.make();
        juce::Slider low, high;
        setUp (low, *kept, row.style, 0.2);
        setUp (high, *kept, row.style, 0.7);
        // The order matters. Coming back to low after high catches a kept shadow that one slider
        // overwrote for the other, and the two dark paints catch one left over from the light
        // theme.
        for (const auto& [slider, dark] : {std::pair{&low, false}, std::pair{&high, false}, std::pair{&low, false},
                                           std::pair{&low, true}, std::pair{&high, true}})
        {
            kept->setDark (dark);
            const auto image = paintToImage (*slider);

            // A new look for each comparison, with the same theme, style, value and size, so that
            // what was kept is the only possible difference.
            const auto fresh = row.make();
            fresh->setDark (dark);
            juce::Slider alone;
            setUp (alone, *fresh, row.style, slider->getValue());
            const auto expected = paintToImage (alone);
            alone.setLookAndFeel (nullptr);

            // Counts pixels that differ at all, with no tolerance, since both images should come
            // from identical drawing.
            int differing = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    differing += image.getPixelAt (x, y) != expected.getPixelAt (x, y);
            EXPECT_EQ (differing, 0) << row.name << ", value " << slider->getValue() << (dark ? ", dark" : ", light");
        }
        low.setLookAndFeel (nullptr);
        high.setLookAndFeel (nullptr);
    }
}

// Worked through, 0.18 x 3.2 = 0.576, and 255 x 0.576 = 146.88 rounds to 147, which is 0x93; in
// light, 255 x 0.18 = 45.9 gives 46, or 0x2E. The largest product, 0.576, stays below the 0.6 cap,
// so these rows check the scaling and not the limit.
TEST (FamilyDrawing, ShadowOpacityFollowsTheStrength)
{
    // alpha = round(255 x min(factor x strength, 0.6)), dark strength 3.2, light 1.0.
    const struct
    {
        float factor;
        bool dark;
        juce::uint8 alpha;
    } rows[] = {{0.18f, true, 0x93}, {0.18f, false, 0x2E}, {0.16f, true, 0x83}, {0.16f, false, 0x29}};
    for (const auto& row : rows)
    {
        const auto c =
            family::shadowColour (row.dark ? FamilyPalette::dark() : FamilyPalette::light(), row.factor, 0.6f);
        EXPECT_EQ (c.getAlpha(), row.alpha) << row.factor << " dark " << row.dark;
        // The shadow is pure black in both themes; only its alpha varies.
        EXPECT_EQ (c.getARGB() & 0x00FFFFFFu, 0u);
    }
}

// The horizontal styles get 14 even though the slider is only 18 wide, while vertical and rotary
// get half the width, 9. One slider is reused, so the radius must be worked out from its current
// style and size at each call.
TEST (FamilyDrawing, ThumbRadiusByStyle)
{
    FamilyLookAndFeel look;
    juce::Slider s;
    s.setSize (18, 100);
    const struct
    {
        juce::Slider::SliderStyle style;
        int radius;
    } rows[] = {{juce::Slider::LinearHorizontal, 14},   {juce::Slider::LinearBar, 14},
                {juce::Slider::TwoValueHorizontal, 14}, {juce::Slider::ThreeValueHorizontal, 14},
                {juce::Slider::LinearVertical, 9},      {juce::Slider::Rotary, 9}};
    for (const auto& row : rows)
    {
        s.setSliderStyle (row.style);
        EXPECT_EQ (look.getSliderThumbRadius (s), row.radius) << "style " << row.style;
    }
    s.setSize (31, 100); // half of 31 truncates to 15, capped at 12
    s.setSliderStyle (juce::Slider::Rotary);
    EXPECT_EQ (look.getSliderThumbRadius (s), 12);
}

TEST (FamilyDrawing, CaptionSitsInTheTopFourteenPixels)
{
    FamilyLookAndFeel look;
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        // The inner scope ends the Graphics before any pixel is read, so its drawing is finished
        // by then.
        juce::Graphics g (image);
        family::drawCaption (g, look, "width", {0, 0, 120, 30});
    }
    za::test::writeSnapshot (image, "caption-light");
    // Both start outside the picture's rows. If nothing is drawn, lowestInk stays at -1 and the
    // ASSERT_GE stops the test, where the later check for less than 14 would have passed on a
    // blank image. As y grows downwards, the lowest ink is the largest y.
    int lowestInk = -1, highestInk = 30;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                lowestInk = juce::jmax (lowestInk, y);
                highestInk = juce::jmin (highestInk, y);
            }
    ASSERT_GE (lowestInk, 0);
    EXPECT_LT (lowestInk, 14);
    // Row 0 must stay empty, which shows that the tops of the letters are not cut off by the
    // picture's edge.
    EXPECT_GT (highestInk, 0);
}
