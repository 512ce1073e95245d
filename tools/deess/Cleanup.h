#pragma once

#include <juce_core/juce_core.h>

namespace deess
{
// The temporary files being written, for a signal handler to remove before the program ends at
// once. A handler may only call async-signal-safe functions, so the names wait in fixed slots,
// ready for unlink(2); nothing here allocates or locks.
namespace cleanup
{
// Brackets the making of one temporary file: the handler waits (briefly) for every scope in
// progress to end before it removes the files, so that no file is made and remembered behind
// its back. `allowed` is false once the handler has begun: no file may be made then.
class CreationScope
{
public:
    CreationScope() noexcept;
    ~CreationScope();

    const bool allowed;

    JUCE_DECLARE_NON_COPYABLE (CreationScope)
};

// Adds a file made within a CreationScope; returns its slot, or -1 when every slot is taken (the
// file is then removed only the ordinary way).
int remember (const juce::File& file) noexcept;
// Takes the file of `slot` off the list (nothing for -1).
void forget (int slot) noexcept;
// From the signal handler: unlinks every file on the list. Async-signal-safe, and only for a
// thread that never makes files (the files' makers block the stop signals).
void removeAllNow() noexcept;
} // namespace cleanup
} // namespace deess
