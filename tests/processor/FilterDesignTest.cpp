/*
 * Checks the band-pass and shelf designs by their frequency response, and the running filter by
 * its impulse response. gainDb evaluates a filter's coefficients directly, without passing audio
 * through it, so a design error and a processing error show up in different tests. The shelf tests
 * cover the table's entries, the mapping from reduction to index, and the blending between
 * entries.
 */
#include "processor/Biquad.h"
#include "processor/ShelfTable.h"
#include <cmath>
#include <complex>
#include <gtest/gtest.h>

using sool::Biquad;
using sool::ShelfTable;

namespace
{
// The filter's gain at a frequency, in dB, from its transfer function.
double gainDb (const Biquad& c, double hz, double sampleRate)
{
    // A point on the unit circle: 0 Hz gives 1 and half the sample rate gives -1.
    const auto z1 = std::polar (1.0, -2.0 * M_PI * hz / sampleRate); // z^-1
    const auto num = (double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z1 * z1;
    // The leading denominator coefficient is taken as 1, and a1 and a2 are added here, which is
    // why the difference equation subtracts them.
    const auto den = 1.0 + (double) c.a1 * z1 + (double) c.a2 * z1 * z1;
    return 20.0 * std::log10 (std::abs (num / den));
}
} // namespace

TEST (BandPass, PeaksAtZeroDbOnTheGeometricCentreAndFallsOutsideTheBand)
{
    struct Case
    {
        float lo, hi;
        double rate;
    };
    for (const auto& c : {Case{5000.0f, 10000.0f, 48000.0}, Case{7938.0f, 9922.5f, 22050.0},
                          Case{1500.0f, 1875.0f, 8000.0}, Case{6063.0f, 10556.0f, 384000.0}})
    {
        SCOPED_TRACE (testing::Message() << c.lo << ".." << c.hi << " Hz at " << c.rate);
        const auto bp = Biquad::bandPass (c.lo, c.hi, c.rate);
        // For 5000 to 10000 Hz this is 7071 Hz, not the arithmetic middle of 7500 Hz.
        const double centre = std::sqrt ((double) c.lo * c.hi);
        EXPECT_NEAR (gainDb (bp, centre, c.rate), 0.0, 0.01);
        // Two octaves below the centre.
        EXPECT_LT (gainDb (bp, centre / 4.0, c.rate), -6.0);
        EXPECT_LT (gainDb (bp, c.lo, c.rate), -1.0);
    }
}

TEST (Biquad, ImpulseResponseFollowsTheDifferenceEquation)
{
    // The first 64 samples of the impulse response against the filter's difference equation
    // worked in double in direct form I: the same filter, computed another way.
    ShelfTable shelves;
    shelves.design (6000.0f, 48000.0);
    struct Case
    {
        const char* name;
        Biquad filter;
    };
    const Case cases[] = {
        {"band-pass 5-10 kHz at 48 kHz", Biquad::bandPass (5000.0f, 10000.0f, 48000.0)},
        {"narrow band-pass at 44.1 kHz", Biquad::bandPass (7000.0f, 7700.0f, 44100.0)},
        {"shelf at -11.5 dB", shelves.entry (23)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& f = c.filter;
        sool::BiquadState state;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        double energy = 0.0;
        for (int n = 0; n < 64; ++n)
        {
            const double x = n == 0 ? 1.0 : 0.0;
            const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
            // The older value is overwritten first; the other way round both would hold the newest
            // sample.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            energy += y * y;
            ASSERT_NEAR (f.process ((float) x, state), y, 1e-6) << "sample " << n;
        }
        EXPECT_GT (energy, 1e-3); // the response is there to compare
    }
}

TEST (ShelfTable, EntryKIsFlatBelowTheCornerAndMinusKHalvesDbAtTheTop)
{
    ShelfTable table;
    table.design (6000.0f, 48000.0);
    // Entry 24, for example, must read 0 dB at 0 Hz, -6 dB at the 6000 Hz corner and -12 dB at
    // 24000 Hz, the Nyquist frequency.
    for (int k : {0, 1, 7, 24, 40, 48})
    {
        SCOPED_TRACE (k);
        EXPECT_NEAR (gainDb (table.entry (k), 0.0, 48000.0), 0.0, 1e-3);
        EXPECT_NEAR (gainDb (table.entry (k), 24000.0, 48000.0), -0.5 * k, 1e-3);
        // Halfway in dB at the corner frequency.
        EXPECT_NEAR (gainDb (table.entry (k), 6000.0, 48000.0), -0.25 * k, 0.02);
    }
}

TEST (ShelfTable, IndexIsTwoPerDbAndNeverLeavesTheTable)
{
    struct Case
    {
        float reductionDb, index;
    };
    // The index is twice the reduction, held between 0 and 47.999: 5 dB gives 10, while 30 dB and
    // infinity give the top. NaN must come out as 0, since it would otherwise end up as a table
    // position.
    for (const auto& c :
         {Case{0.0f, 0.0f}, Case{-3.0f, 0.0f}, Case{0.25f, 0.5f}, Case{5.0f, 10.0f}, Case{20.0f, 40.0f},
          Case{23.9995f, 47.999f}, Case{30.0f, 47.999f}, Case{std::numeric_limits<float>::infinity(), 47.999f},
          Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}})
    {
        SCOPED_TRACE (c.reductionDb);
        EXPECT_FLOAT_EQ (ShelfTable::indexFor (c.reductionDb), c.index);
    }
}

TEST (ShelfTable, InterpolatesCoefficientsBetweenNeighbours)
{
    ShelfTable table;
    table.design (7000.0f, 44100.0);
    const auto& a = table.entry (10);
    const auto& b = table.entry (11);
    // Index 10.5 means entry 10 plus half the difference to entry 11, coefficient by coefficient.
    const auto mid = table.at (10.5f);
    EXPECT_FLOAT_EQ (mid.b0, a.b0 + 0.5f * (b.b0 - a.b0));
    EXPECT_FLOAT_EQ (mid.a2, a.a2 + 0.5f * (b.a2 - a.a2));
    // The top of the index range stays between entries 47 and 48.
    const auto top = table.at (ShelfTable::maxIndex);
    // Entry 48 is -24 dB at Nyquist. At 47.999 the blend falls just short of it, well within the
    // 0.01 dB allowed.
    EXPECT_NEAR (gainDb (top, 22050.0, 44100.0), -24.0, 0.01);
}
