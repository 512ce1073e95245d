#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace deess
{
struct Level
{
    std::optional<double> lufs, dbtp; // empty for silence
};

// What happened to one input file.
struct FileReport
{
    std::string input, output;
    std::string error; // empty when the file was rendered

    double sampleRate = 0.0;
    int channels = 0, bitDepth = 0;
    std::int64_t samples = 0;

    float largestReductionDb = 0.0f, averageReductionDb = 0.0f;
    double secondsReducing = 0.0;
    int frames = 0, sibilantFrames = 0;

    bool autoBand = true;
    float bandLowHz = 0.0f, bandHighHz = 0.0f, centreHz = 0.0f;

    Level in, out;
    std::string essMap, plot; // empty when not asked for
    double renderSeconds = 0.0;

    bool ok() const noexcept { return error.empty(); }
    double seconds() const noexcept { return sampleRate > 0.0 ? (double) samples / sampleRate : 0.0; }
};

// The report as a person reads it, a few lines per file.
std::string formatText (const FileReport& report);

// The report as JSON: every file in input order, and the settings in force.
nlohmann::ordered_json toJson (const FileReport& report);
nlohmann::ordered_json toJson (const std::vector<FileReport>& reports, const nlohmann::ordered_json& settings);
} // namespace deess
