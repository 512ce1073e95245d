#include "processor/BandTracker.h"
#include <cmath>
#include <gtest/gtest.h>

using sool::BandTracker;

namespace
{
struct Tracker
{
    Tracker() { tracker.prepare (2000.0f, 16000.0f); }

    // A frame with every band at `floorDb` except band `loud` at `loudDb`.
    BandTracker::Outcome frame (bool sibilant, int loud = -1, float loudDb = -10.0f, float floorDb = -60.0f)
    {
        BandTracker::Levels levels;
        levels.fill (floorDb);
        if (loud >= 0)
            levels[(size_t) loud] = loudDb;
        // Sibilant: 90 % of the power above 5 kHz; otherwise 0.1 %.
        return tracker.analyseFrame (levels, 1.0f, sibilant ? 0.9f : 0.001f, weight, heat);
    }

    BandTracker tracker;
    BandTracker::Published weight, heat;
};

float bandHz (int k) { return 2000.0f * std::pow (8.0f, ((float) k + 0.5f) / 56.0f); }
} // namespace

TEST (BandTracker, JudgesFramesByTheirHighBandShare)
{
    struct Case
    {
        float total, high;
        bool sibilant;
    };
    // More than -8 dB of the power in the high band, above 1e-9, and not a faint echo of a
    // far louder earlier ess (the peak memory below is 1.0).
    for (const auto& c : {Case{1.0f, 0.2f, true}, Case{1.0f, 0.15f, false}, Case{1e-10f, 1e-10f, false},
                          Case{0.005f, 0.004f, false}, Case{0.05f, 0.04f, true}})
    {
        SCOPED_TRACE (testing::Message() << c.high << " of " << c.total);
        Tracker t;
        BandTracker::Levels levels;
        levels.fill (-60.0f);
        t.tracker.analyseFrame (levels, 1.0f, 1.0f, t.weight, t.heat);
        EXPECT_EQ (t.tracker.analyseFrame (levels, c.total, c.high, t.weight, t.heat).sibilant, c.sibilant);
    }
}

TEST (BandTracker, MovesTheCentreOnlyOnContrastAndAtMostThreePercentPerFrame)
{
    const int k = 48; // centred at 2000 x 8^(48.5 / 56) = 12110.7 Hz
    const float start = std::log (8000.0f);

    struct Case
    {
        const char* name;
        float startLogCentre;
        bool quietFrameFirst;
        float expectedHz;
    };
    const Case cases[] = {
        // Without a non-sibilant frame there is no contrast: nothing moves.
        {"no contrast yet", start, false, 8000.0f},
        // After one ess the trust is 1/21, so the target is 12110.7^(1/21) x 8500^(20/21)
        // = 8644.5 Hz; a tenth of the way there from 8000 Hz, in log, is 8062.2 Hz.
        {"first ess", start, true, 8062.2f},
        // Far below the target the step is capped at 0.03 in log: 5000 x e^0.03 = 5152.3 Hz.
        {"capped", std::log (5000.0f), true, 5152.3f},
        // The published centre is clamped to 5000 Hz, wherever the log centre is.
        {"clamped", std::log (3000.0f), true, 5000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tracker t;
        t.tracker.setLogCentre (c.startLogCentre);
        if (c.quietFrameFirst)
            t.frame (false);
        const auto out = t.frame (true, k);
        EXPECT_TRUE (out.sibilant);
        EXPECT_EQ (t.tracker.sibilantFrameCount(), 1);
        const float centre = out.centreMoved ? out.centreHz : std::exp (t.tracker.logCentre());
        EXPECT_NEAR (centre, c.expectedHz, 0.2f);
    }
}

TEST (BandTracker, WeightsAndHeatMarkTheEssBand)
{
    Tracker t;
    const int k = 44;
    t.frame (false);
    t.frame (true, k);
    for (int b = 0; b < 56; ++b)
    {
        SCOPED_TRACE (b);
        // 50 dB of contrast in band k only.
        EXPECT_FLOAT_EQ (t.weight[(size_t) b].load(), b == k ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (t.heat[(size_t) b].load(), b == k ? 1.0f : 0.0f);
    }

    // Heat fades by 0.84 per frame without new esses; the weights stay.
    t.frame (false);
    t.frame (false);
    EXPECT_NEAR (t.heat[(size_t) k].load(), 0.84f * 0.84f, 1e-6f);
    EXPECT_GT (t.weight[(size_t) k].load(), 0.9f);

    // Esses below 4 kHz never heat up.
    Tracker low;
    low.frame (false);
    low.frame (true, 10);
    ASSERT_LT (bandHz (10), 4000.0f);
    EXPECT_EQ (low.heat[10].load(), 0.0f);
}

TEST (BandTracker, ClearingKeepsTheCentreAndTheFrameCount)
{
    Tracker t;
    t.frame (false);
    t.frame (true, 48);
    const float centre = t.tracker.logCentre();
    t.tracker.clearAverages();
    EXPECT_EQ (t.tracker.logCentre(), centre);
    EXPECT_EQ (t.tracker.sibilantFrameCount(), 1);
    // With the averages gone a sibilant frame has no contrast again.
    EXPECT_FALSE (t.frame (true, 48).centreMoved);
}
