#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <string>
#include <vector>

class SoolAudioProcessor;

namespace deess
{
// What a render sets on its processor: a saved state first, then each parameter given on the
// command line, so that an option overrides the state.
struct Settings
{
    std::optional<juce::MemoryBlock> state;
    std::vector<std::pair<std::string, float>> values; // parameter id, raw value

    void applyTo (SoolAudioProcessor& processor) const;
};

// A saved plug-in state from a file: the binary block a host stores, or the XML document it
// holds (handy to write by hand). Returns the block, or throws Failure naming the file when
// the plug-in (`probe`, whose settings it changes) does not take it.
juce::MemoryBlock readStateFile (const juce::File& file, SoolAudioProcessor& probe);
} // namespace deess
