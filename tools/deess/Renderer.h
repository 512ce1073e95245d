#pragma once

#include "Report.h"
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
    juce::File input, output;
    std::optional<juce::File> essMap, plot;
    int bitDepth = 0; // 0 keeps the input's where the output format allows
};

// Samples in a render block: one analysis hop, so that every block ends with exactly one
// analysis frame and the ess map can read the de-esser's published values frame by frame.
inline constexpr int renderBlockSize = 1024;

// Runs one file through its own processor, block by block in fixed memory. The output has the
// input's length and lines up with it sample for sample: the look-ahead delay is skipped at the
// start and its tail flushed at the end. `progress` hears of each block's input samples; a set
// `cancel` stops the render. Files appear only when complete; a failure is in the report.
FileReport render (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                   const std::function<void (std::int64_t)>& progress);
} // namespace deess
