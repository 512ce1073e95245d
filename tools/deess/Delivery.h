#pragma once

#include <optional>
#include <string>
#include <vector>

namespace deess
{
// What a stream of audio measures: integrated loudness (LUFS), true peak (dBTP), and the plain
// levels an audiobook platform checks: RMS and sample peak over the whole file, and the noise
// floor (the RMS of the quietest half second that is not digital silence), all in dBFS. Empty
// where there is nothing to measure (silence; a file shorter than half a second has no floor).
struct Level
{
    std::optional<double> lufs, dbtp, rmsDbfs, peakDbfs, noiseFloorDbfs;

    // The same audio turned up or down by `gainDb`: every one of these moves by exactly the gain.
    Level withGain (double gainDb) const;
};

// Where the output is brought by one constant gain, and what it is then checked against.
struct DeliveryTarget
{
    enum class Aim
    {
        loudness, // the integrated loudness, in LUFS
        rms       // the RMS level, in dBFS
    };

    std::string name; // a named target ("podcast"...), or empty for --loudness / --true-peak alone
    Aim aim = Aim::loudness;
    std::optional<double> level;       // LUFS or dBFS as `aim` says; none: only the ceiling
    std::optional<double> ceilingDbtp; // the true peak the gain may not push past
    bool album = false;                // one gain for all files, chosen for them as one programme

    // "-16.0 LUFS", "-20.0 dB RMS": the level aimed at, for the report.
    std::string levelText() const;
};

// The platforms' targets by name: podcast, broadcast, audiobook. Null for another name.
const DeliveryTarget* namedTarget (const std::string& name);
// "podcast, broadcast or audiobook", for help and messages.
std::string namedTargetNames();

// How far below the ceiling the gain keeps the true peak. Two 4x oversampling true-peak meters
// differ by thousandths of a dB on voices and tones (libebur128 reads a voice held at the ceiling
// here 0.003 dB above it): with this margin any such meter finds the output under the ceiling.
inline constexpr double truePeakMargin = 0.05;

// The gain a file (or an album) gets: the one that reaches the level, lowered where it would push
// the true peak past the ceiling (less the margin). Without a level, only a true peak above that
// lowers it.
struct GainPlan
{
    double gainDb = 0.0;
    bool reached = true;   // the level aimed at is what the output measures
    double shortDb = 0.0;  // how far below the level the ceiling kept it
    bool silent = false;   // no level to measure (silence, or too short for the gate): no gain up
};
GainPlan planGain (const DeliveryTarget& target, const Level& deessed);

// One rule of a named target and how the delivered file measures against it.
struct RuleCheck
{
    std::string rule;   // "loudness", "true peak", "RMS", "peak", "noise floor"
    std::optional<double> value;
    std::string unit;   // "LUFS", "dBTP", "dBFS"
    std::string limit;  // "-17.0 to -15.0", "at most -1.0"
    bool pass = false;
};
// The rules of a named target (none for a target without a name), against what the delivered
// audio measures. A level or ceiling given beside the name moves the podcast and broadcast checks
// with it (the loudness window keeps its width); the audiobook's rules are the platform's own.
std::vector<RuleCheck> checkRules (const DeliveryTarget& target, const Level& delivered);
} // namespace deess
