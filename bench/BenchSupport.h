#pragma once

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <juce_core/juce_core.h>
#include <vector>

namespace za::bench
{
// Preferences are read while the programs run (by the processor and the editor): the run gets a
// home of its own, never the user's, for as long as this lives.
struct TemporaryHome
{
    TemporaryHome()
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome() { home.deleteRecursively(); }

    const juce::File home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("za-bench-home", "", false);
};

// This thread's CPU time in seconds: being descheduled in favour of another process (build
// machines are shared) does not pass for slow code; a cache miss or a page fault of our own
// still counts.
inline double threadSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// What reading that clock twice costs by itself (seconds, the median of many tries). Reading it
// is a system call here, over a microsecond: as much as a whole 32-sample block of ours, so
// every timed interval has it taken off.
inline double timerOverhead()
{
    static const double overhead = []
    {
        std::vector<double> tries (2001);
        for (auto& t : tries)
        {
            const double start = threadSeconds();
            t = threadSeconds() - start;
        }
        std::nth_element (tries.begin(), tries.begin() + 1000, tries.end());
        return tries[1000];
    }();
    return overhead;
}

// The CPU time of `step` alone.
template <typename Step>
double timed (Step&& step)
{
    const double start = threadSeconds();
    step();
    return std::max (0.0, threadSeconds() - start - timerOverhead());
}

// Two seconds of something like speech at a rate: a vowel on a gliding 150 Hz fundamental with
// harmonics falling 6 dB per octave, and 80 ms bursts of bright noise (esses) every 300 ms.
std::vector<float> voiceLike (double rate);

void registerProcessorBenchmarks();
void registerStageBenchmarks();
void registerHostedComparison();
} // namespace za::bench
