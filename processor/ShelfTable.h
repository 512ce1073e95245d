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

private:
    std::array<Biquad, numEntries> entries{};
};
} // namespace sool
