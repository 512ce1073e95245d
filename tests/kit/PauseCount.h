#pragma once

namespace za::test
{
// While it lives, counts the pauses (nanosleep, which juce::Thread::sleep calls) that this thread
// takes; other threads' pauses are not counted. The pauses are still taken.
class ScopedPauseCount
{
public:
    ScopedPauseCount();
    ~ScopedPauseCount();

    int pauses() const noexcept;

    // False in builds whose sanitizer runtime intercepts nanosleep itself; tests skip there.
    static bool isAvailable() noexcept;
};
} // namespace za::test
