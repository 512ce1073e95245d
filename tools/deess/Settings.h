#pragma once

#include <cstdint>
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

struct ParameterOption;

// A saved state is a few kilobytes; more is not a state, and is refused unread.
inline constexpr std::int64_t largestStateBytes = 1024 * 1024;

// A saved plug-in state from a file: the binary block a host stores, or the XML document it
// holds (handy to write by hand, with or without a UTF-8 byte order mark). Only a regular file
// of at most largestStateBytes is read. Returns the block, or throws Failure naming the file
// when it is not one or the plug-in (`probe`, whose settings it changes) does not take it.
// Each value the plug-in plays otherwise than written (outside its range, between its steps)
// adds a line to `warnings`.
juce::MemoryBlock readStateFile (const juce::File& file, SoolAudioProcessor& probe,
                                 const std::vector<ParameterOption>& parameters, std::vector<std::string>& warnings);

// A manual band (Auto off) whose low edge is not below its high edge. The processor keeps the
// low edge and raises the high one to 1.25 times it, so the render would quietly use another
// band than the one written. Asked for on the command line (any of auto, lowFreq or highFreq
// given there) it is a mistake to refuse; a saved state alone is played as a host plays it, with
// a warning. `processor` holds the settings in force; `given` are the command line's values.
struct BandCheck
{
    std::string error, warning; // both empty when the band is in order
};
BandCheck checkManualBand (SoolAudioProcessor& processor, const std::vector<std::pair<std::string, float>>& given,
                           const std::string& stateName);

// The command line's options that the render will not use, each with why: the band's edges while
// Auto finds the band, its width while the edges are set by hand. `processor` holds the settings
// in force; `given` are the command line's values.
std::vector<std::string> optionsNotInUse (SoolAudioProcessor& processor,
                                          const std::vector<std::pair<std::string, float>>& given);
// Why the render does not use the parameter `id` with these settings, or nothing.
std::optional<std::string> whyNotInUse (SoolAudioProcessor& processor, const std::string& id);
// The manual band's high edge as the plug-in plays it: at least 1.25 times the low edge.
float highEdgeAsPlayed (SoolAudioProcessor& processor);
} // namespace deess
