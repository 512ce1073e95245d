/*
 * Redraws one line on standard error every 200 ms from a thread of its own. That thread, print and
 * the destructor share a lock, which the thread gives up while it waits, so printed text never
 * lands inside a half-drawn bar.
 */
#include "Progress.h"
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace deess
{
// A total of at least 1 keeps draw() from dividing by zero.
Progress::Progress (bool isEnabled, std::int64_t totalAmount, int files)
    : enabled (isEnabled)
    , total (std::max<std::int64_t> (totalAmount, 1))
    , fileCount (files)
{
    if (enabled)
        drawer = std::thread ([this] { run(); });
}

Progress::~Progress()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock, so the drawer cannot miss the wake-up between its test and its wait.
        stopping = true;
    }
    wake.notify_all();
    if (drawer.joinable())
        drawer.join();
    const std::lock_guard<std::mutex> guard (lock);
    clearLine();
}

void Progress::run()
{
    std::unique_lock<std::mutex> guard (lock);
    while (!stopping)
    {
        draw();
        wake.wait_for (guard, std::chrono::milliseconds (200));
    }
}

void Progress::draw()
{
    if (!enabled)
        return;
    constexpr int barWidth = 40;
    // Held at 100 % should more be counted than announced; 50 of 200 fills 10 of the 40 places.
    const double share = std::min (1.0, (double) done.load (std::memory_order_relaxed) / (double) total);
    const int filled = (int) (share * barWidth);
    std::string bar (barWidth, ' ');
    std::fill_n (bar.begin(), filled, '#');
    std::fprintf (stderr, "\r[%s] %3d %%  %d of %d files done", bar.c_str(), (int) (share * 100.0),
                  finished.load (std::memory_order_relaxed), fileCount);
    std::fflush (stderr);
}

void Progress::clearLine()
{
    if (!enabled)
        return;
    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
}

bool Progress::print (const std::string& text, std::FILE* stream)
{
    const std::lock_guard<std::mutex> guard (lock);
    clearLine();
    const bool written = std::fputs (text.c_str(), stream) >= 0 && std::fflush (stream) == 0;
    if (!stopping)
        draw();
    return written;
}
} // namespace deess
