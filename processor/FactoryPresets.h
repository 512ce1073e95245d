#pragma once

#include "ParameterIds.h"
#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>

// The factory presets: what hosts list as the plug-in's programs (VST3) and presets (LV2), and
// what za-deess offers with --preset. This table is the only place they are written down.
//
// A preset sets every parameter but bypass, which stays as the host has it (a preset that
// switched the host's bypass button would surprise). Each one below names only what it moves
// away from the defaults; the defaults themselves are the members' initial values, which the
// parameter layout reads too, so that "Default" is the parameters' defaults by construction.
//
// The values were chosen by measuring two voices through each candidate (tools/PresetTable.cpp,
// the table in README.md): how far the esses come down and how little changes elsewhere.

enum class DeEssMode
{
    band = 0, // the band alone, a bell: the air above it stays
    highs = 1 // everything above the band's lower edge, a shelf
};

// Raw values, in each parameter's own unit (dB, ms, octaves, Hz).
struct PresetSettings
{
    float threshold = -4.0f;
    float lookahead = 8.0f;
    bool autoBand = true;
    float width = 0.8f;
    float lowFreq = 5000.0f;
    float highFreq = 10000.0f;
    float range = 12.0f;
    DeEssMode mode = DeEssMode::highs;
    bool listen = false;
    bool live = false;
    float inGain = 0.0f;
    float outGain = 0.0f;
    bool gainMatch = false;

    // Calls fn (id, raw value) for each parameter a preset sets, in the host's order.
    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        fn (ParamId::threshold, threshold);
        fn (ParamId::lookahead, lookahead);
        fn (ParamId::autoBand, autoBand ? 1.0f : 0.0f);
        fn (ParamId::width, width);
        fn (ParamId::lowFreq, lowFreq);
        fn (ParamId::highFreq, highFreq);
        fn (ParamId::range, range);
        fn (ParamId::mode, (float) mode);
        fn (ParamId::listen, listen ? 1.0f : 0.0f);
        fn (ParamId::live, live ? 1.0f : 0.0f);
        fn (ParamId::inGain, inGain);
        fn (ParamId::outGain, outGain);
        fn (ParamId::gainMatch, gainMatch ? 1.0f : 0.0f);
    }
};

struct FactoryPreset
{
    const char* name; // short, says what it is for; shown in host menus, so plain ASCII
    PresetSettings settings;
};

inline constexpr FactoryPreset factoryPresets[] = {
    {"Default", {}},
    // Less taken out, and least changed between the esses.
    {"Gentle", {.threshold = -3.0f, .range = 6.0f}},
    // Harsh esses: twice Default's cut, at the price of some brightness nearby.
    {"Strong", {.threshold = -8.0f, .range = 18.0f}},
    // Esses spread over a bright top: a wider band takes more out of them for no more loss of
    // brightness between them than Default on a brightened voice.
    {"Bright Voice", {.threshold = -5.0f, .width = 1.2f}},
    // The band alone comes down; whatever lies above it stays.
    {"Keep the Air", {.threshold = -5.0f, .mode = DeEssMode::band}},
    // No look-ahead and no delay, for playing through; cuts as much as Default.
    {"Live", {.live = true}},
    // Spoken word: a little more than Default, with the loudness kept where it was.
    {"Podcast", {.threshold = -5.0f, .range = 10.0f, .gainMatch = true}},
};

inline constexpr int numFactoryPresets = (int) std::size (factoryPresets);

// The index of the preset with this name, letters compared without regard to case.
inline std::optional<int> findFactoryPreset (std::string_view name)
{
    const auto sameLetters = [] (std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
                return false;
        return true;
    };
    for (int i = 0; i < numFactoryPresets; ++i)
        if (sameLetters (name, factoryPresets[i].name))
            return i;
    return std::nullopt;
}
