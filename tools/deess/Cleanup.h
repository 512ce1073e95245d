#pragma once

#include <juce_core/juce_core.h>

namespace deess
{
// The temporary files being written, for a signal handler to remove before the program ends at
// once. A handler may only call async-signal-safe functions, so the names wait in fixed slots,
// ready for unlink(2); nothing here allocates or locks.
namespace cleanup
{
// Adds a file; returns its slot, or -1 when every slot is taken (the file is then removed only
// the ordinary way).
int remember (const juce::File& file) noexcept;
// Takes the file of `slot` off the list (nothing for -1).
void forget (int slot) noexcept;
// Unlinks every file on the list; async-signal-safe.
void removeAllNow() noexcept;
} // namespace cleanup
} // namespace deess
