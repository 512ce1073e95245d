#pragma once

// The one place where the parameter ids live. Everything that reaches a parameter (the layout,
// the processor's cached pointers, the editor's attachments, the tests) uses these names.
namespace ParamId
{
inline constexpr const char* threshold = "threshold";
inline constexpr const char* lookahead = "lookahead";
inline constexpr const char* autoBand = "auto";
inline constexpr const char* width = "width";
inline constexpr const char* lowFreq = "lowFreq";
inline constexpr const char* highFreq = "highFreq";
inline constexpr const char* range = "range";
inline constexpr const char* mode = "mode";
inline constexpr const char* listen = "listen";
inline constexpr const char* live = "live";
inline constexpr const char* inGain = "inGain";
inline constexpr const char* outGain = "outGain";
inline constexpr const char* gainMatch = "gainMatch";
inline constexpr const char* bypass = "bypass";

// Host order: the index each parameter has in the host's list.
inline constexpr const char* all[] = { threshold, lookahead, autoBand, width, lowFreq, highFreq, range,
                                       mode,      listen,    live,     inGain, outGain, gainMatch, bypass };
inline constexpr int count = 14;
} // namespace ParamId
