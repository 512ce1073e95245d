#include "Cleanup.h"
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace deess::cleanup
{
namespace
{
struct Slot
{
    enum State
    {
        free,
        filling,
        ready
    };
    std::atomic<int> state{free};
    char path[PATH_MAX]{};
};

// Up to 256 files rendered at once, each with its audio, ess map and picture; an album keeps each
// file's de-essed audio, ess map and picture until all are de-essed, so there is room for a
// thousand such files and more. (Slots never used are never touched: zero pages the system does
// not hand out.)
std::array<Slot, 4096> slots;
std::atomic<int> scopesInProgress{0};
std::atomic<bool> removing{false};

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "a signal handler uses them");
} // namespace

// Sequentially consistent on both sides: either the scope sees `removing`, or the handler sees
// the scope in progress and waits for it.
CreationScope::CreationScope() noexcept
    : allowed ((scopesInProgress.fetch_add (1), !removing.load()))
{
}

CreationScope::~CreationScope() { scopesInProgress.fetch_sub (1); }

int remember (const juce::File& file) noexcept
{
    const char* path = file.getFullPathName().toRawUTF8();
    if (std::strlen (path) >= PATH_MAX)
        return -1;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        int expected = Slot::free;
        if (slots[i].state.compare_exchange_strong (expected, Slot::filling))
        {
            std::strcpy (slots[i].path, path);
            slots[i].state.store (Slot::ready);
            return (int) i;
        }
    }
    return -1;
}

void forget (int slot) noexcept
{
    if (slot >= 0 && slot < (int) slots.size())
        slots[(size_t) slot].state.store (Slot::free);
}

void removeAllNow() noexcept
{
    removing.store (true);
    // A file being made right now is made and remembered within a moment; a second at most.
    const timespec millisecond{0, 1000000};
    for (int waited = 0; scopesInProgress.load() > 0 && waited < 1000; ++waited)
        ::nanosleep (&millisecond, nullptr);
    for (auto& slot : slots)
        if (slot.state.load() == Slot::ready)
            ::unlink (slot.path);
}
} // namespace deess::cleanup
