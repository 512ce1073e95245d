#pragma once

#include "ScreenPixels.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>
#include <vector>

// A drop shadow that looks like juce::DropShadow's (the same mask, blurred by the same passes of a
// three-tap average, rounded the same way), drawn several times faster: the passes run along rows
// where the compiler can vectorise them, and the result is blended as a premultiplied image
// instead of through an alpha clip, which JUCE turns into one edge per pixel. The two blends round
// differently: on the screen the shadow comes within one level per channel of juce::DropShadow's
// at a scale of 1, and within three where the picture is resampled (at a scale such as 2.5).
//
// Unlike juce::DropShadow it blurs the whole shadow whatever part of it is being painted (a blur
// cut at the edge of the part would come out lighter there, so a window repainted in parts would
// differ from one painted whole), and it keeps the blurred shadow while the path and colour stay
// the same: a shadow under a control that does not move is worked out once. The owner keeps one
// per shadow it paints.
class SoftShadow
{
public:
    SoftShadow (juce::Colour colour, int radius, juce::Point<int> offset);

    void setColour (juce::Colour newColour) noexcept { colour = newColour; }
    void drawForPath (juce::Graphics&, const juce::Path&);

    // Whether a shadow drawn again at a whole scale of 2 or more uses the screen picture it kept
    // (as it does unless told otherwise, to compare with resampling it each time).
    void keepScreenPictures (bool keep) noexcept { keepsScreenPictures = keep; }

private:
    // Blurs the shadow of the path into `shade` over `area`, and finds its flat middle.
    void render (const juce::Path&);
    // The whole scale at which drawing as `device` says may use the kept screen picture, or 0.
    int screenPictureScale (const std::optional<family::DeviceDrawing>& device) const;
    // Blends `shade` in: resampled by JUCE, or (at a `scale` of 2 or more) the picture kept as
    // resampled with `quality`.
    void drawShade (juce::Graphics&, int scale, juce::Graphics::ResamplingQuality quality);

    juce::Colour colour;
    int radius;
    juce::Point<int> offset;
    juce::Image mask, shade;
    std::vector<juce::uint8> pixels, turned, previous, current;

    // What `shade` holds: the shadow of this path in this colour, over this area.
    juce::Path shadedPath;
    juce::Colour shadedColour;
    bool shaded = false;
    juce::Rectangle<int> area, flat;

    // `shade` as JUCE resamples it onto the screen's pixels at a whole scale, once it is drawn a
    // second time there (a shadow that is drawn once, under a control being dragged, is not kept).
    juce::Image onScreen;
    int onScreenScale = 0, drawsAtScale = 0;
    juce::Graphics::ResamplingQuality onScreenQuality = juce::Graphics::mediumResamplingQuality;
    bool keepsScreenPictures = true;
};

// The shadows of one kind (one radius and offset) that a look-and-feel draws under many
// components: a shadow per component, so that each keeps the picture of its own path (one shared
// by knobs at different values would blur a new shadow for every knob it draws). The shadows of
// components that are gone are let go when the next new component is drawn for.
class SoftShadowPerComponent
{
public:
    SoftShadowPerComponent (int radius, juce::Point<int> offset);

    // The shadow kept for this component, in this colour.
    SoftShadow& of (juce::Component&, juce::Colour);

private:
    int radius;
    juce::Point<int> offset;
    std::vector<std::pair<juce::WeakReference<juce::Component>, std::unique_ptr<SoftShadow>>> shadows;
};
