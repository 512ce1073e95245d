/*
 * Defines nanosleep for glibc builds without those sanitizers, so that calls reaching it add to a
 * per-thread tally while a ScopedPauseCount lives on that thread, and then go on to glibc's own
 * wait. In other builds the class still compiles, but its tally stays at zero.
 */
#include "PauseCount.h"
#include <ctime>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZA_PAUSE_WATCH 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZA_PAUSE_WATCH 0
#endif
#endif
#if !defined(ZA_PAUSE_WATCH) && defined(__GLIBC__)
#define ZA_PAUSE_WATCH 1
#endif
#ifndef ZA_PAUSE_WATCH
#define ZA_PAUSE_WATCH 0
#endif

namespace
{
thread_local int watchers = 0;
thread_local int counted = 0;
} // namespace

#if ZA_PAUSE_WATCH
// Every pause of the program comes through here; glibc's own does the waiting.
extern "C" int __nanosleep (const struct timespec* requested, struct timespec* remaining) noexcept;

extern "C" int nanosleep (const struct timespec* requested, struct timespec* remaining) noexcept
{
    if (watchers > 0)
        ++counted;
    return __nanosleep (requested, remaining);
}
#endif

namespace za::test
{
ScopedPauseCount::ScopedPauseCount()
{
    // Only the outermost scope on a thread clears the tally; a nested one carries it on, so its
    // pauses() includes earlier ones.
    if (watchers++ == 0)
        counted = 0;
}

ScopedPauseCount::~ScopedPauseCount() { --watchers; }

int ScopedPauseCount::pauses() const noexcept { return counted; }

bool ScopedPauseCount::isAvailable() noexcept { return ZA_PAUSE_WATCH != 0; }
} // namespace za::test
