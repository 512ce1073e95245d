#pragma once

#include "kit/pixels/SoftShadow.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The family's colours: one small set in a dark and a light version. Colours are 0xAARRGGBB; a
// default-constructed palette is all transparent with a shadow strength of 1.
struct FamilyPalette
{
    juce::Colour background;    // window background, top of the background gradients
    juce::Colour backgroundLow; // bottom of those gradients; the input/output strip
    juce::Colour panel;         // cards behind groups of controls
    juce::Colour sheen;         // a faint white tint
    juce::Colour text;
    juce::Colour textDim; // captions, secondary text, outlines of idle controls
    juce::Colour track;   // slider and meter tracks, disabled buttons, text-editor background
    juce::Colour accent;  // value fills, active buttons, thumb centres, selections
    juce::Colour alert;   // bypass engaged, clipping
    juce::Colour onAccent;
    juce::Colour thumb;
    juce::Colour well;           // recessed background of segmented switches
    juce::Colour raised;         // the selected segment of a switch
    juce::Colour green;          // second accent, for rotary sliders marked "leaf"
    float shadowStrength = 1.0f; // multiplies the opacity of drop shadows

    static FamilyPalette light();
    static FamilyPalette dark();

    // One number for every colour and the shadow strength: what a picture kept for one palette
    // is keyed by, so that no change of any colour leaves it standing.
    juce::int64 key() const noexcept;
};

// The family's look: flat, rounded controls coloured from one palette that follows the theme.
class FamilyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FamilyLookAndFeel();
    ~FamilyLookAndFeel() override;

    // Installs the dark or the light palette and the JUCE colour ids drawn from it. Repainting is
    // the owner's job.
    void setDark (bool shouldBeDark);
    bool isDark() const noexcept { return dark; }
    const FamilyPalette& getPalette() const noexcept { return palette; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

private:
    FamilyPalette palette;
    bool dark = false;
    // Kept between paints, so that a thumb that has not moved is not blurred again.
    SoftShadowPerComponent linearThumbShadows{8, {0, 2}}, rotaryThumbShadows{5, {0, 1}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FamilyLookAndFeel)
};

// The palette that applies to a component: its look-and-feel's when that is the family's, else
// the light set.
const FamilyPalette& familyPalette (const juce::Component&);

// The family's typeface (Inter, built into the plug-in so it looks the same on every machine) in
// its Light or Regular weight, at the given height.
juce::Font familyFont (float height, bool light);

namespace family
{
// Black at the opacity a shadow of this strength gets: min(factor x strength, cap).
juce::Colour shadowColour (const FamilyPalette&, float factor, float cap);

// A pill: a rounded rectangle whose corners are half its height.
inline float pillCorner (juce::Rectangle<float> r) { return r.getHeight() * 0.5f; }

// How a switch's pill shows that it is on.
enum class PillWhenOn
{
    ringed, // a faint tint of the colour inside an outline of it; the text stays in the text colour
    filled, // solid in the colour, the text on it in onAccent: for a state that must not be missed
};

// A switch drawn as the family's pill with its text centred in it: outlined in track (textDim
// under the mouse) while off, and in the given colour while on.
void drawSwitchPill (juce::Graphics&, const juce::Button&, const FamilyPalette&, bool highlighted,
                     juce::Colour onColour, PillWhenOn);

// True when a slider's range runs from below 0 to above 0, so that its fill grows from 0.
bool isBipolar (const juce::Slider&);

// The small upper-case caption above a group of controls, in the top 14 pixels of the area.
void drawCaption (juce::Graphics&, const FamilyLookAndFeel&, const juce::String& text, juce::Rectangle<int> area);
} // namespace family
