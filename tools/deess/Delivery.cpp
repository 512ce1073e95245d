#include "Delivery.h"
#include <algorithm>
#include <array>
#include <cstdio>

namespace deess
{
namespace
{
std::string decibels (double value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.1f", value);
    return text;
}

// Where each platform's numbers come from (README lists the sources):
// - podcast: -16 LUFS integrated within 1 LU, true peak at most -1 dBTP: Apple Podcasts' audio
//   requirements, which most podcast hosts recommend for stereo.
// - broadcast: EBU R128 (2020): -23.0 LUFS, at most 0.5 LU off, true peak at most -1 dBTP.
// - audiobook: ACX's audio submission requirements: RMS between -23 and -18 dBFS, peaks at most
//   -3 dBFS, noise floor at most -60 dBFS RMS. The gain aims at -20 dBFS RMS, inside that window,
//   with the true peak kept to -3 dBTP (which keeps every sample peak there too).
const std::array<DeliveryTarget, 3> targets{{
    {"podcast", DeliveryTarget::Aim::loudness, -16.0, -1.0, false},
    {"broadcast", DeliveryTarget::Aim::loudness, -23.0, -1.0, false},
    {"audiobook", DeliveryTarget::Aim::rms, -20.0, -3.0, false},
}};

RuleCheck within (const std::string& rule, const std::optional<double>& value, const std::string& unit, double low,
                  double high)
{
    return {rule, value, unit, decibels (low) + " to " + decibels (high),
            value.has_value() && *value >= low - 1.0e-9 && *value <= high + 1.0e-9};
}

RuleCheck atMost (const std::string& rule, const std::optional<double>& value, const std::string& unit, double high,
                  bool emptyPasses)
{
    return {rule, value, unit, "at most " + decibels (high), value ? *value <= high + 1.0e-9 : emptyPasses};
}
} // namespace

Level Level::withGain (double gainDb) const
{
    Level m = *this;
    for (auto* level : {&m.lufs, &m.dbtp, &m.rmsDbfs, &m.peakDbfs, &m.noiseFloorDbfs})
        if (level->has_value())
            **level += gainDb;
    return m;
}

std::string DeliveryTarget::levelText() const
{
    if (!level)
        return {};
    return decibels (*level) + (aim == Aim::loudness ? " LUFS" : " dBFS RMS");
}

const DeliveryTarget* namedTarget (const std::string& name)
{
    for (const auto& target : targets)
        if (target.name == name)
            return &target;
    return nullptr;
}

std::string namedTargetNames() { return "podcast, broadcast or audiobook"; }

GainPlan planGain (const DeliveryTarget& target, const Level& deessed)
{
    GainPlan plan;
    if (target.level)
    {
        const auto& measured = target.aim == DeliveryTarget::Aim::loudness ? deessed.lufs : deessed.rmsDbfs;
        // Silence, or a sound too short or too quiet for the loudness gate, has no level to bring
        // anywhere; the ceiling below still holds for its peaks.
        plan.silent = !measured.has_value();
        plan.reached = measured.has_value();
        if (measured)
            plan.gainDb = *target.level - *measured;
    }
    if (target.ceilingDbtp && deessed.dbtp)
    {
        const double room = *target.ceilingDbtp - truePeakMargin - *deessed.dbtp;
        if (plan.gainDb > room)
        {
            plan.shortDb = target.level && !plan.silent ? plan.gainDb - room : 0.0;
            plan.reached = !target.level.has_value();
            plan.gainDb = room;
        }
    }
    return plan;
}

std::vector<RuleCheck> checkRules (const DeliveryTarget& target, const Level& d)
{
    const auto& name = target.name;
    if (name == "podcast" || name == "broadcast")
    {
        const double width = name == "podcast" ? 1.0 : 0.5;
        const double level = target.level.value_or (name == "podcast" ? -16.0 : -23.0);
        return {within ("loudness", d.lufs, "LUFS", level - width, level + width),
                atMost ("true peak", d.dbtp, "dBTP", target.ceilingDbtp.value_or (-1.0), true)};
    }
    if (name == "audiobook")
        // A file too short to have a quiet half second has no noise floor to hold against it.
        return {within ("RMS", d.rmsDbfs, "dBFS", -23.0, -18.0), atMost ("peak", d.peakDbfs, "dBFS", -3.0, true),
                atMost ("noise floor", d.noiseFloorDbfs, "dBFS", -60.0, true)};
    return {};
}

} // namespace deess
