#pragma once

#include "CommandLine.h"
#include "Progress.h"
#include "Renderer.h"
#include <atomic>
#include <functional>
#include <vector>

namespace deess
{
// Where each input's results go. Throws Failure for a mistake found before any rendering:
// several inputs without an output folder, an output that is one of the inputs or the saved
// state, two inputs that would be written to the same place, an output kind that cannot be
// written.
std::vector<RenderJob> planJobs (const Command& command, const juce::File& workingFolder);

// Renders the jobs on up to `threads` threads, each file with its own processor. `onReport`
// hears of each file in input order, as soon as it and every file before it are done.
std::vector<FileReport> runJobs (const std::vector<RenderJob>& jobs, const Settings& settings, int threads,
                                 const std::atomic<bool>& cancel, Progress& progress,
                                 const std::function<void (const FileReport&)>& onReport);
} // namespace deess
