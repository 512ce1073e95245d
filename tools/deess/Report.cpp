/*
 * Turns finished file reports into the text a person reads and the ordered JSON a program reads.
 * For one file, formatText and toJson each walk the report in order and hand its delivery part to
 * their own helpers. For a batch, summarise first reduces the reports to a DeliverySummary, which
 * has a text and a JSON form too. Nothing is measured and no state is kept between calls: the
 * values come from the report and are rounded, labelled and worded here. An empty output path
 * means the file was measured without writing audio. The summary points into the reports it was
 * made from, so they must stay in place while it is used.
 */
#include "Report.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace deess
{
namespace
{
// The format must hold exactly one floating-point conversion, since one double is passed, and a
// literal percent sign must be doubled. Text beyond 63 characters is cut.
std::string printf1 (const char* format, double value)
{
    char text[64];
    std::snprintf (text, sizeof text, format, value);
    return text;
}

// Each half falls back on its own, so a file with a peak but no measurable loudness still shows
// its peak.
std::string levelText (const Level& level)
{
    return (level.lufs ? printf1 ("%.1f LUFS", *level.lufs) : std::string ("silent")) + " / " +
           (level.dbtp ? printf1 ("%.1f dBTP", *level.dbtp) : std::string ("-inf dBTP"));
}

std::string dbfs (float magnitude) { return printf1 ("%+.1f dBFS", 20.0 * std::log10 ((double) magnitude)); }

// A missing value becomes JSON null, so the key stays in the object. With 2 decimals, -14.237 is
// scaled to -1423.7, rounded to -1424 and stored as -14.24.
nlohmann::ordered_json optionalNumber (const std::optional<double>& value, int decimals)
{
    if (!value)
        return nullptr;
    const double scale = std::pow (10.0, decimals);
    return std::round (*value * scale) / scale;
}

// The separator goes in front of a name once there is text before it. An empty list gives an empty
// string.
std::string joined (const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

// For values that are present in every report. Halves round away from zero: 0.125 with 2 decimals
// becomes 0.13.
double rounded (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale;
}
} // namespace

// True for an empty list of checks. Callers here test for that first, so that a delivery without
// rules is not reported as having passed any.
bool DeliveryReport::passes() const noexcept
{
    return std::all_of (checks.begin(), checks.end(), [] (const RuleCheck& c) { return c.pass; });
}

namespace
{
std::string signedDb (double value) { return printf1 ("%+.1f dB", value); }

// A rule without a value prints "none" and no unit. The verdict is the stored one, not worked out
// again from the printed number, so a value that rounds onto its limit can still read FAIL.
std::string checkText (const RuleCheck& c)
{
    return c.rule + " " + (c.value ? printf1 ("%.1f ", *c.value) + c.unit : std::string ("none")) + " (" + c.limit +
           ") " + (c.pass ? "pass" : "FAIL");
}

// Two lines: the gain and where it brought the output; the named target's rules, one by one.
std::string deliveryText (const FileReport& r)
{
    // The report must have a delivery; formatText checks that before calling.
    const auto& d = *r.delivery;
    const bool measuredOnly = r.output.empty();
    std::string text = "  delivery   " + (d.target.name.empty() ? std::string() : d.target.name + ", ") +
                       (d.target.album ? "album" : "file") + ": ";
    // Silent here means that no loudness could be measured, not that there is no signal. The gain
    // can still differ from zero then, so both conditions are needed before saying there was none.
    if (d.gain.silent && d.gain.gainDb == 0.0)
        text += "no level to measure (silent, or too short for the loudness gate), no gain";
    else
    {
        text += (measuredOnly ? "gain would be " : "gain ") + signedDb (d.gain.gainDb);
        if (d.target.level && d.gain.reached)
            text += " to " + d.target.levelText();
        if (d.target.ceilingDbtp)
            text += printf1 (", true peak at most %.1f dBTP", *d.target.ceilingDbtp);
        // Takes the place of the "to" wording above when the ceiling stopped the gain early. A
        // gain of 4.5 dB under a ceiling of -1 that lacks 1.5 dB reads "gain +4.5 dB, true peak at
        // most -1.0 dBTP; held by the ceiling 1.5 dB short of" and then the target level.
        if (!d.gain.reached && !d.gain.silent)
            text += printf1 ("; held by the ceiling %.1f dB short of ", d.gain.shortDb) + d.target.levelText();
        if (d.gain.silent)
            text += "; no level to measure, only the ceiling held";
    }
    text += "\n";
    if (!d.checks.empty())
    {
        // Both labels have the same width, so the column holds; the capitals make a failed check
        // stand out.
        text += "  " + std::string (d.passes() ? "check      " : "CHECK      ") + d.target.name + ": ";
        for (size_t i = 0; i < d.checks.size(); ++i)
            text += (i > 0 ? ", " : "") + checkText (d.checks[i]);
        // Four wordings from two facts: whether the checks pass, and whether audio was written or
        // the result is a forecast.
        text += std::string (": ") +
                (d.passes() ? (measuredOnly ? "would pass" : "passes") : (measuredOnly ? "would FAIL" : "FAILS")) +
                (d.beforeEncoding ? " (as measured before the lossy encoding)" : "") + "\n";
    }
    return text;
}

// The full set of levels, used for the delivery; the file's own loudness entry in toJson carries
// just the first two.
nlohmann::ordered_json levelsJson (const Level& l)
{
    return {{"integratedLufs", optionalNumber (l.lufs, 2)},
            {"truePeakDbtp", optionalNumber (l.dbtp, 2)},
            {"rmsDbfs", optionalNumber (l.rmsDbfs, 2)},
            {"peakDbfs", optionalNumber (l.peakDbfs, 2)},
            {"noiseFloorDbfs", optionalNumber (l.noiseFloorDbfs, 2)}};
}

// Like deliveryText, needs a report that has a delivery.
nlohmann::ordered_json deliveryJson (const FileReport& r)
{
    const auto& d = *r.delivery;
    // Made an array up front, so that no checks gives [] rather than null.
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const auto& c : d.checks)
        checks.push_back ({{"rule", c.rule},
                           {"value", optionalNumber (c.value, 2)},
                           {"unit", c.unit},
                           {"limit", c.limit},
                           {"pass", c.pass}});
    // Both branches of each conditional are wrapped in the JSON type because nullptr and a string
    // share no common type. The verdict at the end is null without checks, where passes() alone
    // would say true.
    return {{"target", d.target.name.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (d.target.name)},
            {"mode", d.target.album ? "album" : "file"},
            {"aim", d.target.aim == DeliveryTarget::Aim::loudness ? "loudness" : "rms"},
            {"level", optionalNumber (d.target.level, 2)},
            {"truePeakCeilingDbtp", optionalNumber (d.target.ceilingDbtp, 2)},
            {"applied", !r.output.empty()},
            {"gainDb", rounded (d.gain.gainDb, 2)},
            {"reached", d.gain.reached},
            {"shortDb", rounded (d.gain.shortDb, 2)},
            {"silent", d.gain.silent},
            {"deessed", levelsJson (d.deessed)},
            {"delivered", levelsJson (r.out)},
            {"checks", checks},
            {"levelsBeforeEncoding", d.beforeEncoding},
            {"passes", d.checks.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (d.passes())}};
}
} // namespace

// The extension is taken with its dot, so an output ending in ".mp3" is named as ".mp3". The
// caller makes sure that the list of names is not empty.
std::string notKeptText (const FileReport& r)
{
    const auto dot = r.output.find_last_of ('.');
    const auto extension = dot == std::string::npos ? std::string ("this kind of file") : r.output.substr (dot);
    return joined (r.metadataNotKept) + " from the input (the " + extension + " output does not carry " +
           (r.metadataNotKept.size() == 1 ? "it" : "them") + ")";
}

// Meant for a report with samples over full scale. The measured case comes first because no file
// exists yet whose format could clip or keep them; after that, clipped decides between samples
// lost and samples kept.
std::string overText (const FileReport& r)
{
    const auto count = std::to_string (r.overSamples) + (r.overSamples == 1 ? " sample" : " samples");
    if (r.output.empty())
        return count + " over full scale, up to " + dbfs (r.overPeak) + "; a file in an integer format would clip them";
    if (r.clipped)
        return count + " clipped at full scale (peak before clipping " + dbfs (r.overPeak) +
               "); lower --outGain to keep them";
    return count + " over full scale, up to " + dbfs (r.overPeak) + ", kept (" + r.sampleFormat +
           "); a player may clip them";
}

std::string formatText (const FileReport& r)
{
    // A failed file gets this single line, so the rest of the function may rely on the fields of a
    // finished render.
    if (!r.ok())
        return r.input + ": FAILED: " + r.error + "\n";

    std::string text = r.input + (r.output.empty() ? " (measured; no audio written)" : " -> " + r.output) + "\n";
    text += "  " + printf1 ("%.1f s, ", r.seconds()) + printf1 ("%.0f Hz, ", r.sampleRate) +
            (r.channels == 1 ? "mono" : "stereo") + ", " + r.sampleFormat + "\n";
    if (!r.complete())
        text += "  DAMAGED    " + r.damage + "; rendered what was readable (--partial)\n";
    // Times are rounded to a millisecond, which at 48000 Hz spans 48 samples, so the exact sample
    // numbers stand beside them. A hole at sample 96000 with 24000 missing reads 2.000 s and 0.500
    // s.
    for (const auto& hole : r.holes)
        text += "  hole       at " + printf1 ("%.3f s", (double) hole.at / r.sampleRate) + " (sample " +
                std::to_string (hole.at) + "): " + printf1 ("%.3f s", (double) hole.missing / r.sampleRate) + " (" +
                std::to_string (hole.missing) + " samples) missing\n";
    if (!r.ignored.empty())
        text += "  ignored    " + r.ignored + "\n";
    if (r.nonFiniteSamples > 0)
        text += "  non-finite " + std::to_string (r.nonFiniteSamples) +
                " input samples (NaN or infinity) replaced by silence\n";
    if (r.overSamples > 0)
        text += (r.clipped ? "  CLIPPED    " : "  over 0 dB  ") + overText (r) + "\n";
    // Reducing for 3 s of a 60 s file gives 5 %. An empty file gives 0 instead of a division by
    // zero.
    const double share = r.seconds() > 0.0 ? 100.0 * r.secondsReducing / r.seconds() : 0.0;
    text += "  reduction  largest " + printf1 ("%.1f dB", r.largestReductionDb) + ", average " +
            printf1 ("%.1f dB", r.averageReductionDb) + " while reducing, for " +
            printf1 ("%.1f s", r.secondsReducing) + printf1 (" (%.0f %% of the file)\n", share);
    text +=
        "  esses      " + std::to_string (r.sibilantFrames) + " sibilant frames of " + std::to_string (r.frames) + "\n";
    text += "  band       " + printf1 ("%.0f", r.bandLowHz) + printf1 (" to %.0f Hz", r.bandHighHz) +
            (r.autoBand ? printf1 (" (auto, centre %.0f Hz)", r.centreHz) : std::string (" (set by hand)")) + "\n";
    text += "  loudness   in " + levelText (r.in) + ", out " + levelText (r.out) + "\n";
    if (r.delivery)
        text += deliveryText (r);
    if (!r.metadataKept.empty())
        text += "  metadata   kept: " + joined (r.metadataKept) + "\n";
    if (!r.metadataNotKept.empty())
        text += "  NOT KEPT   " + notKeptText (r) + "\n";
    if (!r.essMap.empty())
        text += "  ess map    " + r.essMap + "\n";
    if (!r.plot.empty())
        text += "  plot       " + r.plot + "\n";
    // Seconds of audio per second of work: 120 s rendered in 2 s is 60 x real time. A render time
    // of zero prints 0 rather than infinity.
    const double speed = r.renderSeconds > 0.0 ? r.seconds() / r.renderSeconds : 0.0;
    text += (r.output.empty() ? "  measured in " : "  rendered in ") + printf1 ("%.2f s", r.renderSeconds) +
            printf1 (" (%.0f x real time)\n", speed);
    return text;
}

// Keys come out in the order they are set here. A failed file stops after input, ok and error, so
// a reader must look at ok before expecting the others; for a finished file the keys are the same
// each time, with null where there is no value.
nlohmann::ordered_json toJson (const FileReport& r)
{
    nlohmann::ordered_json j;
    j["input"] = r.input;
    j["ok"] = r.ok();
    if (!r.ok())
    {
        j["error"] = r.error;
        return j;
    }
    j["output"] = r.output.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (r.output);
    j["sampleRate"] = r.sampleRate;
    j["channels"] = r.channels;
    j["sampleFormat"] = r.sampleFormat;
    j["bitDepth"] = r.bitDepth > 0 ? nlohmann::ordered_json (r.bitDepth) : nlohmann::ordered_json (nullptr);
    j["samples"] = r.samples;
    // Null means no length was declared, which stays distinct from a declared length of zero.
    j["declaredSamples"] =
        r.declaredSamples ? nlohmann::ordered_json (*r.declaredSamples) : nlohmann::ordered_json (nullptr);
    j["complete"] = r.complete();
    j["damage"] = r.complete() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (r.damage);
    j["seconds"] = rounded (r.seconds(), 4);
    // Set before the loop so that a file without holes still has the key, with an empty array.
    j["holes"] = nlohmann::ordered_json::array();
    for (const auto& hole : r.holes)
        j["holes"].push_back ({{"atSample", hole.at},
                               {"atSeconds", rounded ((double) hole.at / r.sampleRate, 4)},
                               {"missingSamples", hole.missing},
                               {"missingSeconds", rounded ((double) hole.missing / r.sampleRate, 4)}});
    j["ignored"] = r.ignored.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (r.ignored);
    j["nonFiniteSamples"] = r.nonFiniteSamples;
    // The clipped flag counts only together with samples that were over. The peak is left null
    // without them, since its logarithm would then describe nothing that was over full scale.
    j["overFullScale"] = {
        {"samples", r.overSamples},
        {"clipped", r.clipped && r.overSamples > 0},
        {"peakDbfs", r.overSamples > 0 ? nlohmann::ordered_json (rounded (20.0 * std::log10 ((double) r.overPeak), 2))
                                       : nlohmann::ordered_json (nullptr)}};
    j["reduction"] = {{"largestDb", rounded (r.largestReductionDb, 2)},
                      {"averageDb", rounded (r.averageReductionDb, 2)},
                      {"secondsReducing", rounded (r.secondsReducing, 3)}};
    j["frames"] = r.frames;
    j["sibilantFrames"] = r.sibilantFrames;
    j["band"] = {{"auto", r.autoBand},
                 {"lowHz", rounded (r.bandLowHz, 1)},
                 {"highHz", rounded (r.bandHighHz, 1)},
                 {"centreHz", rounded (r.centreHz, 1)}};
    const auto level = [] (const Level& l)
    {
        return nlohmann::ordered_json{{"integratedLufs", optionalNumber (l.lufs, 2)},
                                      {"truePeakDbtp", optionalNumber (l.dbtp, 2)}};
    };
    j["loudness"] = {{"input", level (r.in)}, {"output", level (r.out)}};
    j["delivery"] = r.delivery ? deliveryJson (r) : nlohmann::ordered_json (nullptr);
    j["essMap"] = r.essMap.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (r.essMap);
    j["plot"] = r.plot.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (r.plot);
    j["renderSeconds"] = rounded (r.renderSeconds, 4);
    j["metadataKept"] = r.metadataKept;
    j["metadataNotKept"] = r.metadataNotKept;
    return j;
}

// Failed files count in files but not in delivered. Files delivered without rules count in neither
// passed nor failed, so those two can add up to less than delivered.
DeliverySummary summarise (const std::vector<FileReport>& reports)
{
    DeliverySummary summary;
    summary.files = reports.size();
    for (const auto& report : reports)
        if (report.ok() && report.delivery)
        {
            ++summary.delivered;
            // Each match overwrites the one before, so the last file with an album measurement
            // stands for the album. This keeps a pointer into the reports, not a copy.
            if (report.delivery->album)
                summary.album = &*report.delivery;
            // The conditional picks the counter itself, so the increment changes the chosen member
            // of the summary.
            if (!report.delivery->checks.empty())
                ++(report.delivery->passes() ? summary.passed : summary.failed);
        }
    return summary;
}

// Gives an empty string when there is neither an album measurement nor a named target.
std::string formatText (const DeliverySummary& summary, const DeliveryTarget& target, bool measuredOnly)
{
    std::string text;
    if (const auto* album = summary.album)
    {
        // Can be read without a test, because summarise sets the pointer only for a delivery that
        // holds an album measurement.
        const auto& together = *album->album;
        text += "album: the " + std::to_string (summary.delivered) + " files de-essed measure " +
                (together.lufs ? printf1 ("%.1f", *together.lufs) : std::string ("silent")) +
                " LUFS together (true peak up to " +
                (together.dbtp ? printf1 ("%.1f", *together.dbtp) : std::string ("-inf")) + " dBTP): gain " +
                printf1 ("%+.1f dB for all", album->gain.gainDb) +
                (album->gain.reached || album->gain.silent ? "" : " (held by the true-peak ceiling)") +
                (summary.delivered < summary.files ? " (the files that failed are not counted)" : "") + "\n";
    }
    // The pass and fail counts belong to a named target's rules, so a target without a name gets
    // no such line.
    if (!target.name.empty())
        text += "delivery check (" + target.name + "): " + std::to_string (summary.passed) +
                (measuredOnly ? " would pass, " : " pass, ") + std::to_string (summary.failed) +
                (measuredOnly ? " would fail\n" : " fail\n");
    return text;
}

nlohmann::ordered_json toJson (const DeliverySummary& summary, const DeliveryTarget& target)
{
    // Stays null unless files were measured together, even when the mode below says album.
    nlohmann::ordered_json album = nullptr;
    if (summary.album != nullptr)
        album = {{"integratedLufs", optionalNumber (summary.album->album->lufs, 2)},
                 {"truePeakDbtp", optionalNumber (summary.album->album->dbtp, 2)},
                 {"gainDb", rounded (summary.album->gain.gainDb, 2)},
                 {"reached", summary.album->gain.reached}};
    return {{"target", target.name.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (target.name)},
            {"mode", target.album ? "album" : "file"},
            {"album", album},
            {"passed", summary.passed},
            {"failed", summary.failed}};
}

// The whole run as one document. Failed files are included and the order of the reports is kept,
// so entries can be matched to them by position.
nlohmann::ordered_json toJson (const std::vector<FileReport>& reports, const nlohmann::ordered_json& settings)
{
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& r : reports)
        files.push_back (toJson (r));
    return {{"settings", settings}, {"files", files}};
}
} // namespace deess
