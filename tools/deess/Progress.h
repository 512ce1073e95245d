#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace deess
{
// A progress bar on standard error, redrawn a few times a second from its own thread, and
// the one place that prints the report while it runs, so the two never tangle on a terminal.
class Progress
{
public:
    // Draws nothing unless `enabled`; `totalSamples` is 100 %.
    Progress (bool enabled, std::int64_t totalSamples, int files);
    ~Progress();

    void advance (std::int64_t samples) noexcept { done.fetch_add (samples, std::memory_order_relaxed); }
    void fileFinished() noexcept { finished.fetch_add (1, std::memory_order_relaxed); }

    // Prints text on standard output (or `stream`), clearing the bar first and drawing it again
    // after. False when the text could not be written (the reader of a pipe has gone).
    bool print (const std::string& text, std::FILE* stream = stdout);

private:
    void run();
    void draw();
    void clearLine();

    const bool enabled;
    const std::int64_t total;
    const int fileCount;
    std::atomic<std::int64_t> done{0};
    std::atomic<int> finished{0};
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread drawer;
};
} // namespace deess
