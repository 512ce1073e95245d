#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's settings as a host keeps them in its project: the parameter tree as an XML
// document inside JUCE's binary envelope (magic "VC2!", the text's length, the text, a zero
// byte). A host hands back whatever its project holds, damaged or hand-edited files included,
// so a block is read with suspicion: one that is not a state of ours changes nothing.
namespace PluginState
{
// A state is two levels deep (STATE, then one PARAM per parameter). JUCE reads, converts, writes
// and frees XML recursively, one stack frame per level, so deeper text is refused unparsed.
inline constexpr int maxNesting = 32;

// Writes the envelope around the tree's state, with every parameter's current value.
void save (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

// Restores the tree from a block, or leaves everything as it is when the block does not qualify.
void restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);

// The XML document a block holds, or null when the block does not qualify: too short, wrong
// magic, no length, text that is not UTF-8, not safe to parse (see isSafeToParse) or not XML.
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

// Whether JUCE's XML reader can be given this text (up to n bytes) without hanging, overrunning
// or running out of stack. Refused: a processing instruction after the leading declaration, a
// reference not closed by ';', a document type declaration, a comment, CDATA section or quoted
// value left open, and nesting deeper than maxNesting. What comments and CDATA sections hold is
// not markup and is not looked at.
bool isSafeToParse (const char* text, int n) noexcept;
} // namespace PluginState
