#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
// A slider attached to a parameter tells the host a gesture began when a drag starts and ended on
// mouse-up. A window closed in the middle of a drag sends no mouse-up, and the attachment's
// destructor does not end the gesture, so the host would keep the parameter touched and go on
// writing automation over it. This ends such a gesture when it goes. Declare it after the slider.
class DragGestureCloser : private juce::Slider::Listener
{
public:
    DragGestureCloser (juce::Slider& s, juce::RangedAudioParameter* p)
        : slider (s)
        , parameter (p)
    {
        slider.addListener (this);
    }

    ~DragGestureCloser() override
    {
        slider.removeListener (this);
        if (dragging && parameter != nullptr)
            parameter->endChangeGesture();
    }

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { dragging = true; }
    void sliderDragEnded (juce::Slider*) override { dragging = false; }

    juce::Slider& slider;
    juce::RangedAudioParameter* parameter;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE (DragGestureCloser)
};
} // namespace family
