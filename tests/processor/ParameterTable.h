#pragma once

// The fourteen parameters in the order a host lists them: id, the name and unit label it shows,
// the default (raw and normalised) and the text it shows for the default. The processor's own
// tests and the tests through a host both read this one table.
namespace za::test
{
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* label;
    float defaultValue;
    float normalisedDefault;
    const char* defaultText;
};

inline constexpr ParameterRow parameterTable[] = {
    {"threshold", "Threshold", "dB", -4.0f, 0.7143f, "-4.0"},
    {"lookahead", "Look-ahead", "ms", 8.0f, 0.5333f, "8.0"},
    {"auto", "Auto", "", 1.0f, 1.0f, "On"},
    {"width", "Auto Width", "oct", 0.8f, 0.2941f, "0.80"},
    {"lowFreq", "Band Low", "Hz", 5000.0f, 0.4305f, "5000"},
    {"highFreq", "Band High", "Hz", 10000.0f, 0.6483f, "10000"},
    {"range", "Range", "dB", 12.0f, 0.6f, "12.0"},
    {"mode", "Mode", "", 1.0f, 1.0f, "Highs"},
    {"listen", "Listen", "", 0.0f, 0.0f, "Off"},
    {"live", "Live", "", 0.0f, 0.0f, "Off"},
    {"inGain", "Input Gain", "dB", 0.0f, 0.5f, "0.0"},
    {"outGain", "Output Gain", "dB", 0.0f, 0.5f, "0.0"},
    {"gainMatch", "Gain Match", "", 0.0f, 0.0f, "Off"},
    {"bypass", "Bypass", "", 0.0f, 0.0f, "Off"},
};
} // namespace za::test
