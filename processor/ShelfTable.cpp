/*
 * Fills the table with one high shelf per half decibel for a given corner, storing each as plain
 * coefficients and as two-channel vectors holding the same floats, so both lookups blend identical
 * values.
 */
#include "ShelfTable.h"
#include <cmath>
#include <numbers>

namespace sool
{
void ShelfTable::design (float cornerHz, double sampleRate) noexcept
{
    const double w = 2.0 * std::numbers::pi * (double) cornerHz / sampleRate;
    const double cosW = std::cos (w);
    // Shelf slope 1.
    const double alpha = std::sin (w) / 1.41421356;

    for (int k = 0; k < numEntries; ++k)
    {
        // -k/2 dB, as an amplitude A = 10^(gain / 40).
        const double A = std::pow (10.0, -(double) k / 80.0);
        const double r = 2.0 * std::sqrt (A) * alpha;
        const double a0 = (A + 1.0) - (A - 1.0) * cosW + r;

        auto& c = entries[(size_t) k];
        // Dividing by a0 normalises the filter. At k = 0, A is 1 and b equals a, so the signal
        // passes unchanged; at k = 48, A is about 0.251 and the top gain A * A about 0.063, or -24
        // dB.
        c.b0 = (float) (A * ((A + 1.0) + (A - 1.0) * cosW + r) / a0);
        c.b1 = (float) (-2.0 * A * ((A - 1.0) + (A + 1.0) * cosW) / a0);
        c.b2 = (float) (A * ((A + 1.0) + (A - 1.0) * cosW - r) / a0);
        c.a1 = (float) (2.0 * ((A - 1.0) - (A + 1.0) * cosW) / a0);
        c.a2 = (float) (((A + 1.0) - (A - 1.0) * cosW - r) / a0);

        Row row{};
        const float grouped[] = {c.b0, c.b1, c.b2, c.a1};
        // Lanes 4g + 2 and 4g + 3 keep the zeros from Row{}.
        for (int g = 0; g < 4; ++g)
            row[4 * g] = row[4 * g + 1] = grouped[g];
        rows[(size_t) k] = row;
        tails[(size_t) k] = Tail{c.a2, c.a2, 0.0f, 0.0f};
    }
}
} // namespace sool
