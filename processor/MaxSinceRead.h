#pragma once

#include <atomic>
#include <limits>
#include <optional>

// The largest of the values one thread offers between two reads by another. The audio thread
// offers a value per block and the editor takes the largest once per tick, starting again each
// time: a short peak shows whatever the host's block size, where a value overwritten every block
// would show the window only the last block before each tick. Lock-free on both sides.
class MaxSinceRead
{
public:
    // Keeps the value if it is the largest since the last take. A NaN is never kept.
    void offer (float value) noexcept
    {
        float held = largest.load (std::memory_order_relaxed);
        while (held < value && !largest.compare_exchange_weak (held, value, std::memory_order_relaxed))
        {
        }
    }

    // The largest value offered since the last take, or nothing when none was.
    std::optional<float> take() noexcept
    {
        const float held = largest.exchange (none, std::memory_order_relaxed);
        if (held == none)
            return std::nullopt;
        return held;
    }

private:
    static constexpr float none = -std::numeric_limits<float>::infinity();
    std::atomic<float> largest{none};
    static_assert (std::atomic<float>::is_always_lock_free);
};
