#pragma once

#include "Biquad.h"
#include <algorithm>
#include <array>

namespace sool
{
// High shelves at one corner frequency in half-decibel steps, from 0 dB (entry 0) down to
// -24 dB (entry 48). Any reduction in between is a linear blend of two neighbours, so the
// gain can move every sample without a redesign.
class ShelfTable
{
public:
    static constexpr int numEntries = 49;
    // Keeps entry j + 1 in the table for every index.
    static constexpr float maxIndex = 47.999f;

    // Designs all entries for a corner frequency (Hz).
    void design (float cornerHz, double sampleRate) noexcept;

    // The table position for a reduction in dB, two entries per dB. NaN maps to 0, since an
    // index made from it would read outside the table.
    static inline float indexFor (float reductionDb) noexcept
    {
        return std::min (std::max (0.0f, 2.0f * reductionDb), maxIndex);
    }

    // The coefficients at a fractional position, 0 <= index <= maxIndex.
    inline Biquad at (float index) const noexcept
    {
        const int j = (int) index;
        const float f = index - (float) j;
        const Biquad& lo = entries[(size_t) j];
        const Biquad& hi = entries[(size_t) j + 1];
        return {lo.b0 + f * (hi.b0 - lo.b0), lo.b1 + f * (hi.b1 - lo.b1), lo.b2 + f * (hi.b2 - lo.b2),
                lo.a1 + f * (hi.a1 - lo.a1), lo.a2 + f * (hi.a2 - lo.a2)};
    }

    const Biquad& entry (int k) const noexcept { return entries[(size_t) k]; }

    // One entry's coefficients laid out for two channels side by side, each pair at the start of
    // a group of four lanes (the rest zeros): b0 b0 . . b1 b1 . . b2 b2 . . a1 a1 . . in a row,
    // a2 a2 . . in its tail. A row blends in a few vector operations, lane by lane the very
    // arithmetic of at(), and each group is one register of two channels' values.
    using Row = float __attribute__ ((vector_size (64)));
    using Tail = float __attribute__ ((vector_size (16)));

    // What at() gives, as a row and its tail (written out: a vector as wide as a row is returned
    // differently with and without AVX-512).
    inline void pairedAt (float index, Row& row, Tail& tail) const noexcept
    {
        const int j = (int) index;
        const float f = index - (float) j;
        const Row& lo = rows[(size_t) j];
        const Row& hi = rows[(size_t) j + 1];
        row = lo + f * (hi - lo);
        const Tail& loTail = tails[(size_t) j];
        const Tail& hiTail = tails[(size_t) j + 1];
        tail = loTail + f * (hiTail - loTail);
    }

private:
    std::array<Biquad, numEntries> entries{};
    alignas (64) std::array<Row, numEntries> rows{};
    std::array<Tail, numEntries> tails{};
};
} // namespace sool
