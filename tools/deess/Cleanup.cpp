#include "Cleanup.h"
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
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

// Up to 256 files rendered at once, each with its audio, ess map and picture.
std::array<Slot, 3 * 256> slots;

static_assert (std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");
} // namespace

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
    for (auto& slot : slots)
        if (slot.state.load() == Slot::ready)
            ::unlink (slot.path);
}
} // namespace deess::cleanup
