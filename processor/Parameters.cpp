/*
 * Declares the parameters the host sees, with their ranges, steps, defaults and units. Two helpers
 * wrap JUCE's parameter classes, and createLayout() calls them in turn to fill one layout. The
 * processor's constructor hands that layout to its parameter tree, then looks up each raw value by
 * the same ids.
 */
#include "FactoryPresets.h"
#include "PluginProcessor.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// A skew of 1 spreads the range evenly over the control; below 1 the low end gets more travel.
void addFloat (Layout& layout, const char* id, const char* name, float start, float end, float step, float skew,
               float defaultValue, const char* label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float> (start, end, step, skew), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label)));
}

// The raw value is 0 or 1, which the processor's isOn() tests against 0.5.
void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{id, 1}, name, defaultValue));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout SoolAudioProcessor::createLayout()
{
    // The defaults are the "Default" preset's settings: one place for both.
    constexpr PresetSettings d{};
    Layout layout;
    // The order of these calls must match ParamId::all, from threshold at index 0 to bypass at 13.
    addFloat (layout, ParamId::threshold, "Threshold", -14.0f, 0.0f, 0.1f, 1.0f, d.threshold, "dB");
    addFloat (layout, ParamId::lookahead, "Look-ahead", 0.0f, 15.0f, 0.1f, 1.0f, d.lookahead, "ms");
    addBool (layout, ParamId::autoBand, "Auto", d.autoBand);
    addFloat (layout, ParamId::width, "Auto Width", 0.3f, 2.0f, 0.01f, 1.0f, d.width, "oct");
    // Skew 0.7 gives the lower frequencies more of the control's travel.
    addFloat (layout, ParamId::lowFreq, "Band Low", 2000.0f, 12000.0f, 1.0f, 0.7f, d.lowFreq, "Hz");
    addFloat (layout, ParamId::highFreq, "Band High", 3000.0f, 16000.0f, 1.0f, 0.7f, d.highFreq, "Hz");
    addFloat (layout, ParamId::range, "Range", 0.0f, 20.0f, 0.1f, 1.0f, d.range, "dB");
    // The names follow DeEssMode's numbers: index 0 is band, 1 is highs, and readSettings() takes
    // a raw value above 0.5 as highs.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ParamId::mode, 1}, "Mode",
                                                              juce::StringArray{"Band", "Highs"}, (int) d.mode));
    addBool (layout, ParamId::listen, "Listen", d.listen);
    addBool (layout, ParamId::live, "Live", d.live);
    addFloat (layout, ParamId::inGain, "Input Gain", -24.0f, 24.0f, 0.1f, 1.0f, d.inGain, "dB");
    addFloat (layout, ParamId::outGain, "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, d.outGain, "dB");
    addBool (layout, ParamId::gainMatch, "Gain Match", d.gainMatch);
    // PresetSettings has no bypass member, so this default is written out here.
    addBool (layout, ParamId::bypass, "Bypass", false);
    return layout;
}
