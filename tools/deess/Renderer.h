#pragma once

#include "Delivery.h"
#include "Report.h"
#include "SampleFormat.h"
#include "Settings.h"
#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>
#include <optional>

namespace deess
{
// One input to de-ess and where its results go.
struct RenderJob
{
    juce::File input, output; // no output: measured only, no audio written
    std::optional<juce::File> essMap, plot;
    std::optional<SampleFormat> sampleFormat; // none keeps the input's where the output format allows
    bool partial = false;                     // a damaged input renders what is readable instead of failing
    bool force = false;                       // read-only outputs are replaced
    std::optional<DeliveryTarget> delivery;   // brought to a loudness by one gain, and checked

    bool writesAudio() const { return output != juce::File(); }
};

// Samples in a render block: one analysis hop, so that every block ends with exactly one
// analysis frame and the ess map can read the de-esser's published values frame by frame.
inline constexpr int renderBlockSize = 1024;

// Runs one file through its own processor, block by block in fixed memory. The output has the
// input's length and lines up with it sample for sample: the look-ahead delay is skipped at the
// start and its tail flushed at the end. The input is read to its end, whatever its header
// says; one that ends before its header says, or fails to decode, is a failure unless the job
// renders what is readable. `progress` hears of the input's bytes as they are read; a set
// `cancel` stops the render. Files appear only when complete; a failure is in the report.
//
// With a delivery target the de-essed audio is kept as float beside the output until its level
// is known, and written through the gain that brings it to the target.
FileReport render (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                   const std::function<void (std::int64_t)>& progress);

// The same in two steps, for one gain chosen for several files together (an album): every file
// de-essed first, then each delivered with the gain. Between the two, each holds its de-essed
// audio in a temporary file beside its output.
class DeessedFile;
struct Deessing
{
    FileReport report; // with the error, when de-essing failed
    std::unique_ptr<DeessedFile> file;
    Deessing();
    Deessing (Deessing&&) noexcept;
    Deessing& operator= (Deessing&&) noexcept;
    ~Deessing();
};
Deessing deess (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                const std::function<void (std::int64_t)>& progress);
// The de-essed output's levels before any gain, as a meter that measures files together.
class LevelMeter;
LevelMeter& deessedMeter (DeessedFile& file);
// Writes the output through the gain and completes the report (the delivery's check included);
// `album` is what the files measured together, when the gain was chosen for them all.
FileReport deliver (Deessing&& deessed, const GainPlan& gain, const std::atomic<bool>& cancel,
                    const std::optional<Level>& album = std::nullopt);
} // namespace deess