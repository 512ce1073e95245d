/*
 * Holds the light and dark palettes and paints buttons, switches, sliders and captions from the
 * current one. setDark() picks the palette and copies part of it into JUCE's own colour table, so
 * what JUCE draws changes along with what is drawn here. The drawing methods read the palette on
 * each call and keep no colours of their own. Slider thumbs take their shadow from a store with
 * one entry per slider, which blurs again only when the thumb's path or the shadow's colour
 * changes. Free functions share the palette, the switch pill and the caption with code outside the
 * look-and-feel.
 */
#include "FamilyLookAndFeel.h"
#include <cstring>

// Colours are 0xAARRGGBB, so a leading FF is opaque. This and dark() set the same fields; one
// added to a single theme would keep its initial value in the other.
FamilyPalette FamilyPalette::light()
{
    FamilyPalette p;
    p.background = juce::Colour (0xFFF8F4EC);
    p.backgroundLow = juce::Colour (0xFFEEE9DF);
    p.panel = juce::Colour (0xFFFDFBF6);
    // Zero alpha: the sheen is invisible in the light theme, where dark() gives it white at 15 of
    // 255.
    p.sheen = juce::Colour (0x00000000);
    p.text = juce::Colour (0xFF26231E);
    p.textDim = juce::Colour (0xFF8F897E);
    p.track = juce::Colour (0xFFE6E0D4);
    p.accent = juce::Colour (0xFFEF7D2D);
    p.alert = juce::Colour (0xFFD8444F);
    p.onAccent = juce::Colour (0xFFFFFFFF);
    p.thumb = juce::Colour (0xFFFFFFFF);
    p.well = juce::Colour (0xFFEDE8DE);
    p.raised = juce::Colour (0xFFFFFFFF);
    p.green = juce::Colour (0xFF5F9A48);
    // The neutral strength: shadowColour() multiplies by it, so its factors apply unchanged here.
    p.shadowStrength = 1.0f;
    return p;
}

FamilyPalette FamilyPalette::dark()
{
    FamilyPalette p;
    p.background = juce::Colour (0xFF1F1D1A);
    p.backgroundLow = juce::Colour (0xFF151412);
    p.panel = juce::Colour (0xFF2A2724);
    p.sheen = juce::Colour (0x0FFFFFFF);
    p.text = juce::Colour (0xFFEFECE6);
    p.textDim = juce::Colour (0xFF958E83);
    p.track = juce::Colour (0xFF3B3833);
    p.accent = juce::Colour (0xFFFF9447);
    p.alert = juce::Colour (0xFFFF6B7A);
    p.onAccent = juce::Colour (0xFF1F1005);
    p.thumb = juce::Colour (0xFFF2F3F5);
    p.well = juce::Colour (0xFF1B1A17);
    p.raised = juce::Colour (0xFF403C36);
    p.green = juce::Colour (0xFF86C065);
    // Shadows disappear against a dark background unless they are much denser.
    p.shadowStrength = 3.2f;
    return p;
}

juce::int64 FamilyPalette::key() const noexcept
{
    // FNV-1a over each colour's ARGB and the strength's bits.
    juce::uint64 hash = 14695981039346656037ull;
    auto add = [&hash] (juce::uint32 value)
    {
        // Low byte first, taken by shifting, so the result does not depend on the machine's byte
        // order: 0xFFF8F4EC goes in as EC, F4, F8, FF.
        for (int byte = 0; byte < 4; ++byte)
            hash = (hash ^ ((value >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    };
    // The order is part of the key, so two colours that trade places give a different hash. A
    // colour added to the palette has to join this list, or palettes that differ only there would
    // share a key.
    for (const auto& colour : {background, backgroundLow, panel, sheen, text, textDim, track, accent, alert, onAccent,
                               thumb, well, raised, green})
        add (colour.getARGB());
    juce::uint32 strength = 0;
    // The bits are copied rather than the number converted: as integers, strengths of 3.2 and 3.0
    // would both become 3.
    std::memcpy (&strength, &shadowStrength, sizeof (strength));
    add (strength);
    return (juce::int64) hash;
}

// Sets the palette and JUCE's colour table before anything can be drawn.
FamilyLookAndFeel::FamilyLookAndFeel() { setDark (false); }

FamilyLookAndFeel::~FamilyLookAndFeel() = default;

// Repaints nothing itself: components already on screen keep their old look until they are next
// painted. The colour table stores copies, so the entries below have to be set again whenever the
// palette changes.
void FamilyLookAndFeel::setDark (bool shouldBeDark)
{
    dark = shouldBeDark;
    palette = dark ? FamilyPalette::dark() : FamilyPalette::light();

    // What JUCE itself draws in the family's controls: slider text boxes, labels, text editors.
    setColour (juce::Slider::textBoxTextColourId, palette.textDim);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    // The cast picks the withAlpha() overload that takes a byte; 0x40 is 64 of 255, about a
    // quarter opaque.
    setColour (juce::Slider::textBoxHighlightColourId, palette.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::Label::textColourId, palette.textDim);
    setColour (juce::TextEditor::textColourId, palette.text);
    setColour (juce::TextEditor::backgroundColourId, palette.track);
    setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha ((juce::uint8) 0x4C));
    setColour (juce::CaretComponent::caretColourId, palette.accent);
}

void FamilyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // One pixel is left free on each side. The jmax keeps a button under two pixels wide or high
    // from giving a negative size.
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

    // isEnabled() is false when any parent is disabled too.
    if (!button.isEnabled())
    {
        g.setColour (palette.track);
        g.fillRoundedRectangle (r, family::pillCorner (r));
        return;
    }

    // A button without this property yields an empty var, which converts to false, so buttons are
    // filled unless marked.
    if (button.getProperties()["quiet"])
    {
        // Down is tested first because JUCE reports a pressed button as highlighted too. 0.25
        // becomes alpha 64 and 0.15 becomes 38; at rest the plate is skipped and only the outline
        // shows.
        const float opacity = down ? 0.25f : (highlighted ? 0.15f : 0.0f);
        if (opacity > 0.0f)
        {
            g.setColour (palette.accent.withAlpha ((juce::uint8) juce::roundToInt (255.0f * opacity)));
            g.fillRoundedRectangle (r, family::pillCorner (r));
        }
        // A stroke is centred on its path: at 1.5 pixels in and 1.2 wide it reaches out to 0.9, so
        // the button's bounds do not cut it.
        const juce::Rectangle<float> outline (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f));
        g.setColour (palette.accent.withAlpha ((juce::uint8) 0xB2));
        g.drawRoundedRectangle (outline, family::pillCorner (outline), 1.2f);
        return;
    }

    // In the light palette the accent's 239, 125, 45 becomes 199, 104, 37 when pressed and 240,
    // 136, 64 when highlighted.
    auto fill = palette.accent;
    if (down)
        fill = fill.darker (0.2f); // each channel times 1 / 1.2, truncated
    else if (highlighted)
        fill = fill.brighter (0.1f); // each channel 255 - (255 - v) / 1.1, truncated
    g.setColour (fill);
    g.fillRoundedRectangle (r, family::pillCorner (r));
}

void FamilyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool quiet = button.getProperties()["quiet"];
    // Disabled comes before quiet, in the same order as drawButtonBackground(), so the text always
    // suits the plate beneath it.
    g.setColour (!button.isEnabled() ? palette.textDim : (quiet ? palette.accent : palette.onAccent));
    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void FamilyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    family::drawSwitchPill (g, button, palette, highlighted, palette.accent, family::PillWhenOn::ringed);
}

// JUCE draws labels in the font returned here, so one set on the label itself has no effect.
// Slider text boxes are labels and follow it too.
juce::Font FamilyLookAndFeel::getLabelFont (juce::Label&) { return familyFont (12.0f, true); }

void FamilyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Every linear slider of the family is horizontal, whatever its style says.
    const float cy = (float) y + (float) height * 0.5f;
    const float left = (float) x + 14.0f, right = (float) (x + width) - 14.0f;
    const bool bipolar = family::isBipolar (slider);
    const float origin = bipolar ? (left + right) * 0.5f : left;

    g.setColour (palette.track);
    g.fillRoundedRectangle (left - 6.0f, cy - 3.0f, right - left + 12.0f, 6.0f, 3.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xB2 : 0x8C)));
    // Taking the smaller end and the absolute distance lets the bar grow either way: with the
    // origin at 100 and the thumb at 70 it starts at 70 and is 30 wide.
    g.fillRoundedRectangle (juce::jmin (sliderPos, origin), cy - 3.0f, std::abs (sliderPos - origin), 6.0f, 3.0f);

    if (bipolar)
    {
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
        // Drawn before the thumb, which hides the mark when it sits over the origin.
        g.fillRoundedRectangle (origin - 0.75f, cy - 9.0f, 1.5f, 18.0f, 0.75f);
    }

    juce::Path thumb;
    thumb.addEllipse (sliderPos - 13.0f, cy - 13.0f, 26.0f, 26.0f);
    // The shadow is blurred from the whole ellipse, so it also darkens the area under the thumb
    // and must be painted first. Keying it by slider lets a still slider reuse its picture while
    // others move.
    linearThumbShadows.of (slider, family::shadowColour (palette, 0.18f, 0.6f)).drawForPath (g, thumb);
    g.setColour (palette.thumb);
    g.fillPath (thumb);

    g.setColour (palette.accent);
    g.fillEllipse (sliderPos - 4.5f, cy - 4.5f, 9.0f, 9.0f);
}

// JUCE's stock layout insets the track of a horizontal slider that is not a bar by this much at
// each end. At 14 the 13 pixel thumb of drawLinearSlider() has a pixel to spare at the ends of its
// travel.
int FamilyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    switch (slider.getSliderStyle())
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearBar:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::ThreeValueHorizontal:
            return 14;
        default:
            // Half the width limits narrow sliders: one 20 pixels wide gets 10 rather than 12.
            return juce::jmin (12, slider.getWidth() / 2);
    }
}

void FamilyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const bool leaf = slider.getProperties()["leaf"];
    const auto valueColour = leaf ? palette.green : palette.accent;

    const juce::Rectangle<float> area ((float) x + 6.0f, (float) y + 6.0f, (float) juce::jmax (0, width - 12),
                                       (float) juce::jmax (0, height - 12));
    const auto centre = area.getCentre();
    // A knob too small for its margins draws its arcs as a point rather than inside out.
    const float radius = juce::jmax (0.0f, (float) juce::jmin (width - 12, height - 12) * 0.5f - 2.0f);
    // Where zero falls along the arc, with any skew taken into account: an unskewed range of -12
    // to 24 gives 12 / 36, a third of the way. Other ranges fill from the start.
    const float origin = family::isBipolar (slider) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const float span = endAngle - startAngle;
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (palette.track);
    g.strokePath (background, stroke);

    // Sorting the two ends keeps the arc running forwards on either side of the origin: a position
    // of 0.2 with the origin at 0.5 draws from 0.2 to 0.5.
    const float from = startAngle + juce::jmin (sliderPos, origin) * span;
    const float to = startAngle + juce::jmax (sliderPos, origin) * span;
    // A value at its origin has no arc worth stroking, and the thumb covers that spot.
    if (std::abs (to - from) > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.setColour (valueColour);
        g.strokePath (value, stroke);
    }

    const float angle = startAngle + sliderPos * span;
    // Angles run clockwise from twelve o'clock, as in addCentredArc(), so x takes the sine and y
    // subtracts the cosine because y grows downwards. Angle 0 is the top and a quarter turn is the
    // right, which keeps the thumb on the arc.
    const juce::Point<float> thumbCentre (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle));
    juce::Path thumb;
    thumb.addEllipse (thumbCentre.x - 6.0f, thumbCentre.y - 6.0f, 12.0f, 12.0f);
    // Kept apart from the linear thumbs' shadows because each store has one fixed radius and
    // offset.
    rotaryThumbShadows.of (slider, family::shadowColour (palette, 0.16f, 0.6f)).drawForPath (g, thumb);
    g.setColour (palette.thumb);
    g.fillPath (thumb);

    g.setColour (valueColour);
    g.fillEllipse (thumbCentre.x - 2.5f, thumbCentre.y - 2.5f, 5.0f, 5.0f);
}

// A component inherits its look-and-feel from its parents, so one placed outside a family window
// may find another kind; it then gets the light colours.
const FamilyPalette& familyPalette (const juce::Component& component)
{
    if (auto* look = dynamic_cast<const FamilyLookAndFeel*> (&component.getLookAndFeel()))
        return look->getPalette();

    // Static because a reference to it is returned and must outlive the call.
    static const FamilyPalette fallback = FamilyPalette::light();
    return fallback;
}

namespace family
{
juce::Colour shadowColour (const FamilyPalette& palette, float factor, float cap)
{
    // In the dark theme a factor of 0.18 gives 0.576, alpha 147, while 0.2 would give 0.64 and be
    // held by a cap of 0.6, alpha 153. The cap must not exceed 1, or the alpha could overflow its
    // byte.
    const float opacity = juce::jmin (factor * palette.shadowStrength, cap);
    return juce::Colours::black.withAlpha ((juce::uint8) juce::roundToInt (255.0f * opacity));
}

// Each of the three branches ends by setting the colour for the text, which is drawn once after
// them; a new branch must do the same or the text takes the colour of its last shape.
void drawSwitchPill (juce::Graphics& g, const juce::Button& button, const FamilyPalette& palette, bool highlighted,
                     juce::Colour onColour, PillWhenOn whenOn)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));
    const float corner = (h - 2.0f) * 0.5f;

    // The filled form looks the same highlighted or not; the other two states respond to it.
    if (button.getToggleState() && whenOn == PillWhenOn::filled)
    {
        g.setColour (onColour);
        g.fillRoundedRectangle (r, corner);
        g.setColour (palette.onAccent);
    }
    else if (button.getToggleState())
    {
        g.setColour (onColour.withAlpha ((juce::uint8) (highlighted ? 0x3D : 0x2B)));
        g.fillRoundedRectangle (r, corner);
        // Drawn half a pixel inside the fill, so the 1.3 pixel line stays within it.
        const juce::Rectangle<float> outline (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f));
        g.setColour (onColour);
        g.drawRoundedRectangle (outline, pillCorner (outline), 1.3f);
        g.setColour (palette.text);
    }
    else
    {
        g.setColour (highlighted ? palette.textDim : palette.track);
        g.drawRoundedRectangle (r, corner, 1.3f);
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xBF));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), r, juce::Justification::centred, true);
}

// Zero must lie strictly inside the range: 0 to 10 and -10 to 0 both count as one-sided.
bool isBipolar (const juce::Slider& slider) { return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0; }

void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& look, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (look.getPalette().textDim);
    // Extra kerning is a proportion of the font's height, so 0.12 adds about 1.26 pixels after
    // each letter at 10.5.
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.12f));
    // Only the top 14 pixels of the area are used, however tall it is, so the caption stays at the
    // top instead of being centred vertically.
    g.drawText (text.toUpperCase(), area.withHeight (14), juce::Justification::centred, true);
}
} // namespace family
