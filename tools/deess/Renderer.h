#pragma once

#include "Report.h"
#include "SampleFormat.h"
#include "Settings.h"
#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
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
FileReport render (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                   const std::function<void (std::int64_t)>& progress);
} // namespace deess
