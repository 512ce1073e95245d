#pragma once

#include "Delivery.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace deess
{
// How an output was brought to a delivery target, and how it measures against the target's rules.
struct DeliveryReport
{
    DeliveryTarget target;
    GainPlan gain;
    Level deessed;                 // the de-essed audio, before the gain
    std::vector<RuleCheck> checks; // a named target's rules, against the output
    std::optional<Level> album;    // the album's files measured together, in album mode
    // A lossy output's levels are those of the audio before encoding: an encoder may raise the
    // true peak by a few tenths of a dB.
    bool beforeEncoding = false;
    bool passes() const noexcept;
};

// What happened to one input file.
struct FileReport
{
    std::string input, output;
    std::string error; // empty when the file was rendered

    double sampleRate = 0.0;
    int channels = 0;
    std::string sampleFormat;                    // the output's: "24-bit", "32-bit float", "MP3"
    int bitDepth = 0;                            // 0 for a lossy output
    std::int64_t samples = 0;                    // read from the input, and written
    std::optional<std::int64_t> declaredSamples; // the input's header's length, when it gives one
    std::string damage;                          // what was wrong with the input, when it was rendered with --partial
    // Stretches missing inside the input (skipped Ogg pages), in samples of the output: the
    // audio on either side of one is joined in the output.
    struct Hole
    {
        std::int64_t at = 0, missing = 0;
    };
    std::vector<Hole> holes;
    // Bytes of the input that are no audio and were left unread, as a phrase ("128 bytes after
    // the RIFF chunk"); empty when there were none.
    std::string ignored;

    // Input samples that were not numbers (NaN, infinity), rendered as silence.
    std::int64_t nonFiniteSamples = 0;
    // Output samples beyond full scale: clipped (an integer output) or kept (floating point, lossy).
    std::int64_t overSamples = 0;
    float overPeak = 0.0f; // the largest magnitude among them, before any clipping
    bool clipped = false;

    float largestReductionDb = 0.0f, averageReductionDb = 0.0f;
    double secondsReducing = 0.0;
    int frames = 0, sibilantFrames = 0;

    bool autoBand = true;
    float bandLowHz = 0.0f, bandHighHz = 0.0f, centreHz = 0.0f;

    Level in, out; // the output's after any delivery gain
    std::optional<DeliveryReport> delivery;
    std::string essMap, plot; // empty when not asked for
    // What the input said about itself (tags, cover art, bext, iXML) that the output holds, and
    // what the output's kind could not hold.
    std::vector<std::string> metadataKept, metadataNotKept;
    double renderSeconds = 0.0;

    bool ok() const noexcept { return error.empty(); }
    bool complete() const noexcept { return damage.empty(); }
    double seconds() const noexcept { return sampleRate > 0.0 ? (double) samples / sampleRate : 0.0; }
};

// The line that says how many samples passed full scale and what became of them.
std::string overText (const FileReport& report);

// What of the input's metadata the output does not carry: "bext, iXML from the input (the .flac
// output does not carry them)".
std::string notKeptText (const FileReport& report);

// The report as a person reads it, a few lines per file.
std::string formatText (const FileReport& report);

// What a delivery came to over all files: the album's measurement and gain (in album mode), and
// how many outputs passed and failed the target's check.
struct DeliverySummary
{
    const DeliveryReport* album = nullptr; // any delivered file's: they all carry the same
    int passed = 0, failed = 0;
    size_t delivered = 0, files = 0;
};
DeliverySummary summarise (const std::vector<FileReport>& reports);
// The lines printed after the files: the album's, and the check's count.
std::string formatText (const DeliverySummary& summary, const DeliveryTarget& target, bool measuredOnly);
nlohmann::ordered_json toJson (const DeliverySummary& summary, const DeliveryTarget& target);

// The report as JSON: every file in input order, and the settings in force.
nlohmann::ordered_json toJson (const FileReport& report);
nlohmann::ordered_json toJson (const std::vector<FileReport>& reports, const nlohmann::ordered_json& settings);
} // namespace deess
