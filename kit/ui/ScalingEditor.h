#pragma once

#include "IoStrip.h"
#include "LevelMeter.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
// The window every plug-in of the family gives the host: the plug-in's own content with the
// level meters on either side and the input/output strip below, all drawn at one scale. Resizing
// only changes a transform; nothing is laid out again. The last scale is remembered for the family.
class ScalingEditor : public juce::AudioProcessorEditor
{
public:
    // The content must already have its design size; the editor owns it from here on.
    ScalingEditor (juce::AudioProcessor&, std::unique_ptr<juce::Component> content);
    // Stores the scale for the next editor of any plug-in of the family.
    ~ScalingEditor() override;

    void resized() override;
    // What the scaled window leaves uncovered: at fractional scales the last column and row of
    // pixels (see the constructor).
    void paint (juce::Graphics&) override;

    // The family's shared preferences file, opened (and read) now.
    std::unique_ptr<juce::PropertiesFile> sharedOptions() const;

    int getBaseWidth() const noexcept { return baseWidth; }
    int getBaseHeight() const noexcept { return baseHeight; }
    float currentScale() const noexcept { return (float) getWidth() / (float) baseWidth; }

    juce::Component& getHolder() noexcept { return holder; }
    juce::Component* getContent() const noexcept { return content.get(); }
    IoStrip* getStrip() const noexcept { return strip.get(); }
    LevelMeter* getInputMeter() const noexcept { return inMeter.get(); }
    LevelMeter* getOutputMeter() const noexcept { return outMeter.get(); }

    static constexpr int meterWidth = 64;
    static constexpr int stripHeight = 78;
    static constexpr double minScale = 0.7, maxScale = 2.5;

private:
    juce::Component holder; // carries everything at base size and takes the scale transform
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<IoStrip> strip;
    std::unique_ptr<LevelMeter> inMeter, outMeter;
    int baseWidth = 1, baseHeight = 1;
    juce::Colour edge{juce::Colours::black}; // the strip's colour, for what the window leaves uncovered

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingEditor)
};
} // namespace family
