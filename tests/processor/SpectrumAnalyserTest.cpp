#include "processor/SpectrumAnalyser.h"
#include "SignalHelpers.h"
#include <cmath>
#include <gtest/gtest.h>

using sool::SpectrumAnalyser;

TEST (SpectrumAnalyser, BinTableRisesAtEveryRate)
{
    // First and last edge of the 56 bands, and the high band: bin (5000 Hz) up to
    // bin (min (0.45 x rate, 16000, 14000) Hz), with bin (f) = f x 2048 / rate, rounded and kept
    // within 1..1023. 2 kHz is far below any real rate: the table keeps one bin per band past the
    // middle there.
    struct Case
    {
        double rate;
        int first, last, highFrom, highTo;
    };
    for (const auto& c :
         {Case{2000.0, 1023, 1079, 1023, 922}, Case{8000.0, 512, 922, 1023, 922}, Case{22050.0, 186, 922, 464, 922},
          Case{44100.0, 93, 743, 232, 650}, Case{48000.0, 85, 683, 213, 597}, Case{384000.0, 11, 85, 27, 75}})
    {
        SCOPED_TRACE (c.rate);
        SpectrumAnalyser a;
        const float viewHigh = std::min ((float) (c.rate * 0.45), 16000.0f);
        a.prepare (c.rate, viewHigh);
        const auto& e = a.binEdges();
        EXPECT_EQ (e.front(), c.first);
        EXPECT_EQ (e.back(), c.last);
        for (size_t i = 1; i < e.size(); ++i)
            EXPECT_GT (e[i], e[i - 1]) << i;
        EXPECT_EQ (a.highBandFromBin(), c.highFrom);
        EXPECT_EQ (a.highBandToBin(), c.highTo);
    }
}

// The bands divide the view into equal steps of log frequency; each is centred, on that scale,
// in its own step: at the geometric mean of the step's two edges.
TEST (SpectrumAnalyser, BandCentresLieMidwayInEqualStepsOfLogFrequency)
{
    for (const auto& [low, high] : {std::pair{2000.0, 20000.0}, std::pair{2000.0, 9922.5}})
    {
        const double step = std::pow (high / low, 1.0 / SpectrumAnalyser::numBands);
        for (int k = 0; k < SpectrumAnalyser::numBands; ++k)
        {
            const double lowerEdge = low * std::pow (step, k), upperEdge = lowerEdge * step;
            EXPECT_NEAR (SpectrumAnalyser::bandCentreHz (k, (float) low, (float) high),
                         std::sqrt (lowerEdge * upperEdge), 1e-5 * upperEdge)
                << k << " of " << low << " to " << high;
        }
    }
}

TEST (SpectrumAnalyser, RoundsBinsHalfToEven)
{
    // 2000 Hz at 4096000 / 2.5 Hz lands on 2.5 bins, which rounds to 2; 3.5 rounds to 4.
    EXPECT_EQ (SpectrumAnalyser::binFor (2000.0f, 4096000.0f / 2.5f), 2);
    EXPECT_EQ (SpectrumAnalyser::binFor (2000.0f, 4096000.0f / 3.5f), 4);
    EXPECT_EQ (SpectrumAnalyser::binFor (20.0f, 48000.0f), 1);
    EXPECT_EQ (SpectrumAnalyser::binFor (30000.0f, 48000.0f), 1023);
}

TEST (SpectrumAnalyser, PlacesASineInItsBandAndMeasuresTheHighBand)
{
    SpectrumAnalyser a;
    a.prepare (48000.0, 16000.0f);
    struct Case
    {
        double hz;
        bool high;
    };
    for (const auto& c : {Case{1000.0, false}, Case{3000.0, false}, Case{7000.0, true}, Case{12000.0, true}})
    {
        SCOPED_TRACE (c.hz);
        const auto s = za::test::sine (2048, 48000.0, c.hz, 0.5f);
        SpectrumAnalyser::Ring ring;
        std::copy (s.begin(), s.end(), ring.begin());
        SpectrumAnalyser::Levels bands;
        float high = -1.0f;
        const float total = a.analyseRing (ring, 0, bands, high);

        // A sine of amplitude A reads A^2 in its own bin; the Hann window spreads 1.5 A^2 in all.
        EXPECT_NEAR (10.0f * std::log10 (total), 10.0f * std::log10 (1.5f * 0.25f), 0.05f);
        if (c.high)
            EXPECT_NEAR (high / total, 1.0f, 1e-3f);
        else
            EXPECT_LT (high / total, 1e-6f);

        const auto loudest = std::max_element (bands.begin(), bands.end()) - bands.begin();
        if (c.hz < 2000.0)
            EXPECT_LT (bands[(size_t) loudest], -60.0f);
        else
        {
            const auto& e = a.binEdges();
            const double bin = c.hz * 2048.0 / 48000.0;
            EXPECT_LE (e[(size_t) loudest], bin + 1.0);
            EXPECT_GE (e[(size_t) loudest + 1], bin - 1.0);
        }
    }
}

TEST (SpectrumAnalyser, ReadsTheRingOldestFirst)
{
    SpectrumAnalyser a;
    a.prepare (48000.0, 16000.0f);
    // A decaying burst: its spectrum depends on where the window puts it.
    auto s = za::test::bandNoise (2048, 48000.0, 3000.0, 9000.0, 0.2f);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] *= std::exp (-(float) i / 300.0f);

    SpectrumAnalyser::Ring straight, rotated;
    const int oldest = 700;
    for (int j = 0; j < 2048; ++j)
    {
        straight[(size_t) j] = s[(size_t) j];
        rotated[(size_t) ((oldest + j) & 2047)] = s[(size_t) j];
    }
    SpectrumAnalyser::Levels b1, b2;
    float h1 = 0.0f, h2 = 0.0f;
    const float t1 = a.analyseRing (straight, 0, b1, h1);
    const float t2 = a.analyseRing (rotated, oldest, b2, h2);
    EXPECT_EQ (t1, t2);
    EXPECT_EQ (h1, h2);
    EXPECT_EQ (b1, b2);
}

TEST (SpectrumAnalyser, AnalysesTwoRingsInOneTransformAsEachAlone)
{
    SpectrumAnalyser a;
    a.prepare (48000.0, 16000.0f);
    const auto x = za::test::mix (za::test::sine (2048, 48000.0, 3000.0, 0.5f),
                                  za::test::bandNoise (2048, 48000.0, 2000.0, 12000.0, 0.05f, 2));
    // The second ring much quieter than the first, as when the output is cut hard.
    const auto y = za::test::bandNoise (2048, 48000.0, 5000.0, 16000.0, 0.001f, 3);
    SpectrumAnalyser::Ring first, second;
    std::copy (x.begin(), x.end(), first.begin());
    std::copy (y.begin(), y.end(), second.begin());

    SpectrumAnalyser::Levels aloneFirst, aloneSecond, pairFirst, pairSecond;
    float highAlone = 0.0f, highPair = 0.0f, unused = 0.0f, totalPair = 0.0f;
    const float totalAlone = a.analyseRing (first, 300, aloneFirst, highAlone);
    a.analyseRing (second, 300, aloneSecond, unused);
    a.analyseRings (first, second, 300, pairFirst, pairSecond, totalPair, highPair);

    EXPECT_NEAR (totalPair, totalAlone, 1e-5f * totalAlone);
    EXPECT_NEAR (highPair, highAlone, 1e-5f * highAlone);
    for (size_t b = 0; b < 56; ++b)
    {
        EXPECT_NEAR (pairFirst[b], aloneFirst[b], 0.01f) << b;
        EXPECT_NEAR (pairSecond[b], aloneSecond[b], 0.05f) << b;
    }
}
