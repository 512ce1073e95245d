#include "processor/SibilanceEngine.h"
#include "SignalHelpers.h"
#include "processor/Lookahead.h"
#include <cstring>
#include <gtest/gtest.h>

using namespace za::test;

namespace
{
constexpr double rate48 = 48000.0;
constexpr int latency8ms = 384; // 8 ms at 48 kHz

// The defaults: threshold -4 dB, range 12 dB, "Highs", automatic band, 8 ms look-ahead.
SibilanceSettings defaults (double sampleRate = rate48)
{
    SibilanceSettings s;
    s.lookaheadSamples = sool::lookaheadSamplesFor (sampleRate, 8.0f, false);
    return s;
}

// A voice on a 220 Hz vowel with noise-like esses between 6 and 9 kHz: 150 ms every 500 ms
// from 0.5 s on, each at about the level of the vowel.
struct EssyVoice
{
    static constexpr double first = 0.5, period = 0.5, on = 0.15;

    EssyVoice (double sampleRate, double seconds, double essLowHz = 6000.0, double essHighHz = 9000.0,
               float essRms = 0.15f)
        : rate (sampleRate)
    {
        const int n = (int) (sampleRate * seconds);
        auto ess = bandNoise (n, sampleRate, essLowHz, essHighHz, essRms);
        gateIntoBursts (ess, sampleRate, first, period, on);
        signal = mix (voicedTone (n, sampleRate), ess);
    }

    // Inner stretches of burst b and of the vowel alone after it, away from the ramps and the
    // reduction's release.
    int burstStart (int b) const { return (int) ((first + period * b + 0.02) * rate); }
    int burstLength() const { return (int) ((on - 0.04) * rate); }
    int vowelStart (int b) const { return (int) ((first + period * b + on + 0.2) * rate); }
    int vowelLength() const { return (int) (0.12 * rate); }
    int bursts() const { return (int) (((double) signal.size() / rate - first - on - 0.35) / period) + 1; }

    double rate;
    Samples signal;
};

struct Output
{
    Samples left, right;
};

// Runs a stereo copy of `in` through the engine in blocks; `afterBlock` sees the engine.
template <typename AfterBlock>
Output run (SibilanceEngine& engine, const Samples& in, const SibilanceSettings& settings, int blockSize,
            AfterBlock&& afterBlock)
{
    Output out{in, in};
    runInBlocks (
        out.left, &out.right, blockSize, [&] (auto& block) { engine.process (block, settings); },
        [&] (int start, int n) { afterBlock (start, n); });
    return out;
}

Output run (SibilanceEngine& engine, const Samples& in, const SibilanceSettings& settings, int blockSize = 512)
{
    return run (engine, in, settings, blockSize, [] (int, int) {});
}

float maxAbsDifference (const Samples& a, const Samples& b, int from = 0)
{
    float m = 0.0f;
    for (size_t i = (size_t) from; i < a.size(); ++i)
        m = std::max (m, std::abs (a[i] - b[i]));
    return m;
}

// The centre frequency of analysis band k, as the spectrum view draws it.
float bandCentreHz (const SibilanceEngine& e, int k)
{
    const float lo = e.viewLowHz.load(), hi = e.viewHighHz.load();
    return lo * std::pow (hi / lo, ((float) k + 0.5f) / 56.0f);
}
} // namespace

TEST (SibilanceEngine, StartsAtTheConstructedStateAndPreparesForARate)
{
    SibilanceEngine e;
    EXPECT_EQ (e.reductionDb.load(), 0.0f);
    EXPECT_EQ (e.detectorDb.load(), -60.0f);
    EXPECT_EQ (e.bandLowHz.load(), 5000.0f);
    EXPECT_EQ (e.bandHighHz.load(), 10000.0f);
    EXPECT_EQ (e.autoCentreHz.load(), 6500.0f);
    for (int k = 0; k < 56; ++k)
        EXPECT_EQ (e.spectrumIn[(size_t) k].load(), -100.0f);

    // Each preparation builds the table for its rate (the table's values are the analyser's
    // own test) and the view.
    for (const double rate : {rate48, 22050.0})
    {
        SCOPED_TRACE (rate);
        e.prepare (rate);
        EXPECT_EQ (e.autoCentreHz.load(), 8000.0f);
        EXPECT_EQ (e.viewHighHz.load(), rate == rate48 ? 16000.0f : 9922.5f);
        sool::SpectrumAnalyser forThisRate;
        forThisRate.prepare (rate, e.viewHighHz.load());
        EXPECT_EQ (e.spectrumAnalyser().binEdges(), forThisRate.binEdges());
        EXPECT_EQ (e.spectrumAnalyser().highBandFromBin(), forThisRate.highBandFromBin());
        EXPECT_EQ (e.spectrumAnalyser().highBandToBin(), forThisRate.highBandToBin());
    }
}

TEST (SibilanceEngine, BandInEffectIsClampedToWhatTheFiltersCanDo)
{
    struct Case
    {
        double rate;
        bool autoBand;
        float lowFreq, highFreq, width;
        float lo, hi;
    };
    const float w = std::exp2 (0.4f);
    for (const auto& c : {
             Case{22050.0, false, 12000.0f, 16000.0f, 0.8f, 7938.0f, 9922.5f},
             Case{rate48, false, 5000.0f, 10000.0f, 0.8f, 5000.0f, 10000.0f},
             Case{rate48, false, 1000.0f, 1100.0f, 0.8f, 1500.0f, 1875.0f},   // too low, too narrow
             Case{rate48, false, 8000.0f, 30000.0f, 0.8f, 8000.0f, 21600.0f}, // above 0.45 x rate
             Case{rate48, true, 0.0f, 0.0f, 0.8f, 8000.0f / w, 8000.0f * w},  // centre 8000 Hz
             Case{8000.0, true, 0.0f, 0.0f, 0.8f, 2880.0f, 3600.0f},
         })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, auto " << c.autoBand << ", " << c.lowFreq << ".."
                                         << c.highFreq);
        SibilanceEngine e;
        e.prepare (c.rate);
        SibilanceSettings s;
        s.autoBand = c.autoBand;
        s.lowFreq = c.lowFreq;
        s.highFreq = c.highFreq;
        s.width = c.width;
        juce::AudioBuffer<float> empty (2, 0);
        e.process (empty, s);
        EXPECT_FLOAT_EQ (e.bandLowHz.load(), c.lo);
        EXPECT_FLOAT_EQ (e.bandHighHz.load(), c.hi);
    }
}

TEST (SibilanceEngine, DelaysByExactlyTheLookahead)
{
    // Threshold 0 dB: no reduction, so the output is the input, delayed.
    const auto in = bandNoise (8000, rate48, 100.0, 20000.0, 0.3f);
    struct Case
    {
        int lookahead;
        bool highs;
    };
    for (const auto& c :
         {Case{0, true}, Case{0, false}, Case{latency8ms, true}, Case{latency8ms, false}, Case{2047, true}})
    {
        SCOPED_TRACE (testing::Message() << c.lookahead << " samples, highs " << c.highs);
        SibilanceEngine e;
        e.prepare (rate48);
        auto s = defaults();
        s.threshold = 0.0f;
        s.highsMode = c.highs;
        s.lookaheadSamples = c.lookahead;
        const auto out = run (e, in, s, 300);
        const auto expected = delayed (in, c.lookahead);
        EXPECT_LT (maxAbsDifference (out.left, expected), 1e-6f);
        EXPECT_LT (maxAbsDifference (out.right, expected), 1e-6f);
    }
    EXPECT_EQ (sool::lookaheadSamplesFor (rate48, 8.0f, false), latency8ms);
}

TEST (SibilanceEngine, ThresholdAtZeroOrQuietInputNeverReduces)
{
    // Loud esses with the threshold switched off, and faint esses (peak 0.0003) at the lowest
    // threshold: neither may be touched. Only the audible one shows a detector level.
    EssyVoice loud (rate48, 1.5);
    auto faint = bandNoise ((int) (rate48 * 1.5), rate48, 6000.0, 9000.0, 1.0f);
    const float peak = std::abs (
        *std::max_element (faint.begin(), faint.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    for (auto& v : faint)
        v *= 0.0003f / peak;

    struct Case
    {
        const Samples* in;
        float threshold;
        bool audible;
    };
    for (const auto& c :
         {Case{&loud.signal, 0.0f, true}, Case{&loud.signal, -0.04f, true}, Case{&faint, -14.0f, false}})
    {
        for (bool highs : {true, false})
        {
            SCOPED_TRACE (testing::Message() << "threshold " << c.threshold << ", highs " << highs);
            SibilanceEngine e;
            e.prepare (rate48);
            auto s = defaults();
            s.threshold = c.threshold;
            s.highsMode = highs;
            float maxReduction = 0.0f, maxDetector = -100.0f;
            const auto out = run (e, *c.in, s, 512,
                                  [&] (int, int)
                                  {
                                      maxReduction = std::max (maxReduction, e.reductionDb.load());
                                      maxDetector = std::max (maxDetector, e.detectorDb.load());
                                  });
            EXPECT_EQ (maxReduction, 0.0f);
            EXPECT_LT (maxAbsDifference (out.left, delayed (*c.in, latency8ms)), 1e-6f);
            if (c.audible)
                EXPECT_GT (maxDetector, -10.0f);
            else
                EXPECT_EQ (maxDetector, -60.0f);
        }
    }
}

TEST (SibilanceEngine, EmptyBlocksPublishNoReduction)
{
    SibilanceEngine e;
    e.prepare (rate48);
    EssyVoice voice (rate48, 0.62);
    run (e, voice.signal, defaults());
    ASSERT_GT (e.reductionDb.load(), 1.0f);

    // No channels: nothing happens at all.
    juce::AudioBuffer<float> none (0, 512);
    e.process (none, defaults());
    EXPECT_GT (e.reductionDb.load(), 1.0f);

    juce::AudioBuffer<float> empty (2, 0);
    e.process (empty, defaults());
    EXPECT_EQ (e.reductionDb.load(), 0.0f);
    EXPECT_EQ (e.detectorDb.load(), -60.0f);
}

TEST (SibilanceEngine, CutsTheEssesAndLeavesTheVowel)
{
    for (bool highs : {true, false})
    {
        SCOPED_TRACE (highs ? "Highs" : "Band");
        SibilanceEngine e;
        e.prepare (rate48);
        auto s = defaults();
        s.highsMode = highs;
        EssyVoice voice (rate48, 3.0);
        const auto out = run (e, voice.signal, s);
        const auto in = delayed (voice.signal, latency8ms);

        for (int b = 0; b < voice.bursts(); ++b)
        {
            SCOPED_TRACE (b);
            const float essIn = bandLevelDb (in, voice.burstStart (b), voice.burstLength(), rate48, 6000.0, 9000.0);
            const float essOut =
                bandLevelDb (out.left, voice.burstStart (b), voice.burstLength(), rate48, 6000.0, 9000.0);
            EXPECT_LT (essOut, essIn - 3.0f);
            EXPECT_GT (essOut, essIn - 12.5f); // never beyond the range

            const float vowelIn = bandLevelDb (in, voice.vowelStart (b), voice.vowelLength(), rate48, 50.0, 5000.0);
            const float vowelOut =
                bandLevelDb (out.right, voice.vowelStart (b), voice.vowelLength(), rate48, 50.0, 5000.0);
            EXPECT_NEAR (vowelOut, vowelIn, 0.1f);
            EXPECT_NEAR (rmsDb (out.left, voice.vowelStart (b), voice.vowelLength()),
                         rmsDb (in, voice.vowelStart (b), voice.vowelLength()), 0.1f);
        }
    }
}

TEST (SibilanceEngine, HighsCutsAboveTheBandWhileBandCutsOnlyTheBand)
{
    // Esses reaching up to 15 kHz, above the band (about 6 to 10.5 kHz at the start).
    EssyVoice voice (rate48, 3.0, 6000.0, 15000.0, 0.4f);
    const auto in = delayed (voice.signal, latency8ms);
    float inBandCut[2] = {}, aboveCut[2] = {};
    for (bool highs : {true, false})
    {
        SibilanceEngine e;
        e.prepare (rate48);
        auto s = defaults();
        s.highsMode = highs;
        const auto out = run (e, voice.signal, s);
        for (int b = 1; b < voice.bursts(); ++b)
        {
            const int from = voice.burstStart (b), length = voice.burstLength();
            inBandCut[highs] += bandLevelDb (in, from, length, rate48, 7000.0, 9000.0) -
                                bandLevelDb (out.left, from, length, rate48, 7000.0, 9000.0);
            aboveCut[highs] += bandLevelDb (in, from, length, rate48, 13000.0, 15000.0) -
                               bandLevelDb (out.left, from, length, rate48, 13000.0, 15000.0);
        }
        inBandCut[highs] /= (float) (voice.bursts() - 1);
        aboveCut[highs] /= (float) (voice.bursts() - 1);
    }
    // "Highs": a shelf, deepest above its corner, cuts the top at least as much as the band.
    EXPECT_GT (inBandCut[1], 3.0f);
    EXPECT_GT (aboveCut[1], inBandCut[1] - 0.5f);
    EXPECT_GT (aboveCut[1], aboveCut[0] + 3.0f);
    // "Band": the top keeps most of its level.
    EXPECT_GT (inBandCut[0], 3.0f);
    EXPECT_LT (aboveCut[0], 0.5f * inBandCut[0]);
}

TEST (SibilanceEngine, ListenPlaysWhatIsTakenOut)
{
    EssyVoice voice (rate48, 2.0);
    const auto in = delayed (voice.signal, latency8ms);

    // "Highs": what is taken out is the delayed input minus the processed output.
    {
        SibilanceEngine normal, listening;
        normal.prepare (rate48);
        listening.prepare (rate48);
        auto s = defaults();
        const auto processed = run (normal, voice.signal, s);
        s.listen = true;
        const auto heard = run (listening, voice.signal, s);
        Samples removed (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            removed[i] = in[i] - processed.left[i];
        EXPECT_LT (maxAbsDifference (heard.left, removed), 1e-5f);
        EXPECT_GT (rmsDb (heard.left, voice.burstStart (1), voice.burstLength()), -40.0f);
    }

    // "Band" with a fixed band: the band-passed input, delayed.
    {
        SibilanceEngine e;
        e.prepare (rate48);
        auto s = defaults();
        s.highsMode = false;
        s.autoBand = false;
        s.listen = true;
        const auto heard = run (e, voice.signal, s);
        const auto bp = sool::Biquad::bandPass (5000.0f, 10000.0f, rate48);
        sool::BiquadState state;
        Samples band (voice.signal.size());
        for (size_t i = 0; i < band.size(); ++i)
            band[i] = bp.process (voice.signal[i], state);
        EXPECT_LT (maxAbsDifference (heard.right, delayed (band, latency8ms)), 1e-6f);
    }

    // "Band" with the automatic band: the band signal fades in with the ess likelihood, so the
    // vowel alone is not heard but the esses are.
    {
        SibilanceEngine e;
        e.prepare (rate48);
        auto s = defaults();
        s.highsMode = false;
        s.listen = true;
        const auto heard = run (e, voice.signal, s);
        for (int b = 1; b < voice.bursts(); ++b)
        {
            EXPECT_GT (rmsDb (heard.left, voice.burstStart (b), voice.burstLength()), -30.0f);
            EXPECT_LT (rmsDb (heard.left, voice.vowelStart (b), voice.vowelLength()), -100.0f);
        }
    }
}

TEST (SibilanceEngine, ReductionNeverPassesTheRange)
{
    // Nothing but loud esses, far over the lowest threshold: the shelf settles at the range,
    // entry 40 of the table (-20 dB), never deeper. A faint 22 kHz tone shows the shelf's depth.
    const int n = (int) rate48;
    const auto ess = mix (bandNoise (n, rate48, 6000.0, 10000.0, 0.3f), sine (n, rate48, 22000.0, 0.03f));
    SibilanceEngine e;
    e.prepare (rate48);
    auto s = defaults();
    s.threshold = -14.0f;
    s.range = 20.0f;
    float maxReduction = 0.0f;
    const auto out =
        run (e, ess, s, 512, [&] (int, int) { maxReduction = std::max (maxReduction, e.reductionDb.load()); });
    EXPECT_LE (maxReduction, 20.0f);
    EXPECT_GT (maxReduction, 19.9f);

    const auto in = delayed (ess, latency8ms);
    const int from = (int) (0.5 * rate48), length = (int) (0.4 * rate48);
    // Near the top the shelf has reached its full depth.
    EXPECT_NEAR (bandLevelDb (out.left, from, length, rate48, 21500.0, 22500.0),
                 bandLevelDb (in, from, length, rate48, 21500.0, 22500.0) - 20.0f, 0.3f);
}

TEST (SibilanceEngine, MonoLeavesChannelOneUntouched)
{
    for (bool highs : {true, false})
    {
        SCOPED_TRACE (highs ? "Highs" : "Band");
        SibilanceEngine e;
        e.prepare (rate48);
        auto s = defaults();
        s.highsMode = highs;
        EssyVoice voice (rate48, 0.7);
        run (e, voice.signal, s);
        const auto before = e.channelState (1);

        auto mono = voice.signal;
        runInBlocks (mono, nullptr, 512, [&] (auto& block) { e.process (block, s); });

        const auto& after = e.channelState (1);
        EXPECT_EQ (std::memcmp (&before, &after, sizeof before), 0);
        EXPECT_NE (std::memcmp (&e.channelState (0), &before, sizeof before), 0);
        EXPECT_TRUE (allFinite (mono));
    }
}

TEST (SibilanceEngine, SilenceFloorsTheSpectraAndKeepsWhatWasLearnt)
{
    SibilanceEngine e;
    e.prepare (rate48);
    EssyVoice voice (rate48, 3.0, 9000.0, 12000.0);
    run (e, voice.signal, defaults());
    const int frames = e.sibilantFrameCount();
    ASSERT_NE (e.autoCentreHz.load(), 8000.0f);
    ASSERT_GT (frames, 0);
    // Once the rings hold nothing but silence no frame may change anything.
    run (e, Samples (4096, 0.0f), defaults());
    const float centre = e.autoCentreHz.load();
    std::array<float, 56> weight;
    for (size_t k = 0; k < 56; ++k)
        weight[k] = e.esseWeight[k].load();

    run (e, Samples ((size_t) rate48, 0.0f), defaults());
    for (size_t k = 0; k < 56; ++k)
    {
        EXPECT_EQ (e.spectrumIn[k].load(), -100.0f);
        EXPECT_EQ (e.spectrumOut[k].load(), -100.0f);
        EXPECT_EQ (e.esseWeight[k].load(), weight[k]);
    }
    EXPECT_EQ (e.autoCentreHz.load(), centre);
    EXPECT_EQ (e.sibilantFrameCount(), frames);
}

TEST (SibilanceEngine, FramesWithoutHighEnergyAreNeverSibilant)
{
    struct Case
    {
        const char* name;
        double rate;
        Samples signal;
    };
    const Case cases[] = {
        // At 8 kHz there is no high band at all, however essy the voice.
        {"8 kHz", 8000.0, EssyVoice (8000.0, 2.0, 2500.0, 3800.0, 0.3f).signal},
        {"1 kHz sine", rate48, sine ((int) (rate48 * 2.0), rate48, 1000.0, 0.5f)},
        {"vowel", rate48, voicedTone ((int) (rate48 * 2.0), rate48)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SibilanceEngine e;
        e.prepare (c.rate);
        run (e, c.signal, defaults (c.rate));
        EXPECT_EQ (e.sibilantFrameCount(), 0);
        EXPECT_EQ (e.autoCentreHz.load(), 8000.0f);
        for (size_t k = 0; k < 56; ++k)
            EXPECT_EQ (e.esseHeat[k].load(), 0.0f) << k;
        // The frames did run: they were not silent.
        EXPECT_NE (e.spectrumIn[0].load(), -100.0f);
    }
}

TEST (SibilanceEngine, TracksTheCentreTowardsTheEssesAFewPercentPerFrame)
{
    struct Case
    {
        double essLow, essHigh;
        float centreAbove, centreBelow;
    };
    for (const auto& c : {Case{9500.0, 12500.0, 9500.0f, 12000.0f}, Case{5500.0, 6800.0, 5000.0f, 7000.0f}})
    {
        SCOPED_TRACE (testing::Message() << "esses " << c.essLow << ".." << c.essHigh);
        SibilanceEngine e;
        e.prepare (rate48);
        EssyVoice voice (rate48, 8.0, c.essLow, c.essHigh, 0.2f);
        float last = e.autoCentreHz.load();
        float largestStep = 0.0f;
        // One frame per 1024-sample block.
        run (e, voice.signal, defaults(), 1024,
             [&] (int, int)
             {
                 const float now = e.autoCentreHz.load();
                 ASSERT_GE (now, 5000.0f);
                 ASSERT_LE (now, 12000.0f);
                 largestStep = std::max (largestStep, std::abs (std::log (now / last)));
                 last = now;
             });
        EXPECT_LE (largestStep, 0.03f + 1e-5f);
        EXPECT_GT (last, c.centreAbove);
        EXPECT_LT (last, c.centreBelow);

        // The glow sits where the esses are.
        int hottest = 0;
        for (int k = 1; k < 56; ++k)
            if (e.esseWeight[(size_t) k].load() > e.esseWeight[(size_t) hottest].load())
                hottest = k;
        EXPECT_GT (e.esseWeight[(size_t) hottest].load(), 0.5f);
        EXPECT_GE (bandCentreHz (e, hottest), c.essLow * 0.9);
        EXPECT_LE (bandCentreHz (e, hottest), c.essHigh * 1.1);
    }
}

TEST (SibilanceEngine, FiniteInputGivesFiniteOutputAtEveryRate)
{
    for (double fs : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0})
    {
        const int n = (int) (fs * 0.5);
        Samples square ((size_t) n), clicks ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
            square[(size_t) i] = (i / 24) % 2 == 0 ? 1.0f : -1.0f;
        for (int i = 0; i < n; i += 997)
            clicks[(size_t) i] = 100.0f;
        auto hot = EssyVoice (fs, 0.5).signal;
        for (auto& v : hot)
            v *= 30.0f;
        const Samples signals[] = {square, clicks, hot, Samples ((size_t) n, 1.0f),
                                   bandNoise (n, fs, 20.0, fs * 0.5, 0.5f)};

        for (int variant = 0; variant < 4; ++variant)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, variant " << variant);
            SibilanceEngine e;
            e.prepare (fs);
            auto s = defaults (fs);
            s.highsMode = (variant & 1) != 0;
            s.listen = (variant & 2) != 0;
            s.threshold = -14.0f;
            s.range = 20.0f;
            s.lookaheadSamples = sool::lookaheadSamplesFor (fs, 15.0f, false);
            for (const auto& signal : signals)
            {
                const auto out = run (e, signal, s, 480);
                EXPECT_TRUE (allFinite (out.left));
                EXPECT_TRUE (allFinite (out.right));
            }
            EXPECT_TRUE (std::isfinite (e.reductionDb.load()));
            EXPECT_TRUE (std::isfinite (e.detectorDb.load()));
            EXPECT_GE (e.autoCentreHz.load(), 5000.0f);
            EXPECT_LE (e.autoCentreHz.load(), 12000.0f);
            for (size_t k = 0; k < 56; ++k)
                EXPECT_TRUE (std::isfinite (e.spectrumOut[k].load()) && std::isfinite (e.esseWeight[k].load()));
        }
    }
}

TEST (SibilanceEngine, RecoversFromANonFiniteBlock)
{
    // The engine clears whatever state a NaN or infinity reached at the end of the block, and
    // leaves the frames they spoilt out of its learning; the owner's recovery call clears the rest.
    EssyVoice voice (rate48, 1.5);
    Samples poison (2048, std::numeric_limits<float>::quiet_NaN());
    poison[100] = std::numeric_limits<float>::infinity();

    for (bool recover : {false, true})
    {
        SCOPED_TRACE (recover ? "recovery called" : "left to itself");
        SibilanceEngine e;
        e.prepare (rate48);
        auto s = defaults();
        s.highsMode = false;
        run (e, voice.signal, s);
        run (e, poison, s);
        if (recover)
            e.recoverFromNonFinite();
        float maxReduction = 0.0f;
        const auto out = run (e, voice.signal, s, 512,
                              [&] (int, int) { maxReduction = std::max (maxReduction, e.reductionDb.load()); });
        EXPECT_TRUE (allFinite (out.left));
        // The settings are kept: the esses are still cut.
        EXPECT_GT (maxReduction, 3.0f);
        EXPECT_TRUE (std::isfinite (e.autoCentreHz.load()));
        for (size_t k = 0; k < 56; ++k)
            EXPECT_TRUE (std::isfinite (e.spectrumIn[k].load()) && std::isfinite (e.esseHeat[k].load())) << k;
    }
}

TEST (SibilanceEngine, ReductionCurveOnASteadyToneAtTheBandCentre)
{
    // A steady sine at the band's geometric centre passes the band filter whole, so the detector
    // reads the band-width compensation alone: d = 10 log10 (0.76 sqrt (lo hi) / (hi - lo)),
    // kept within -6..+6 dB (the band is at least a major third wide, so d never passes +5.3). With e = d - threshold,
    // the knee gives k = 0 for e <= -2, (e + 2)^2 / 8 between, e from 2 on; the reduction is min (1.5 k, range). In
    // "Band" mode the tone at the centre comes out times 10^(-reduction / 20).
    struct Case
    {
        float lo, hi, threshold, range;
    };
    const Case cases[] = {
        {5000.0f, 10000.0f, -4.0f, 12.0f},  // d = 0.313 dB, e = 4.313: 6.47 dB
        {5000.0f, 10000.0f, -0.3f, 12.0f},  // e = 0.613, in the knee: 1.28 dB
        {5000.0f, 10000.0f, -14.0f, 8.0f},  // 21.5 dB, capped at the range
        {6000.0f, 7500.0f, -4.0f, 20.0f},   // the narrowest band: d = 5.314, e = 9.314: 13.97 dB
        {2000.0f, 16000.0f, -4.0f, 12.0f},  // d = -5.127, e = -1.127: 0.143 dB
        {2000.0f, 16000.0f, -2.0f, 12.0f},  // e = -3.127, below the knee: none
        {2000.0f, 16000.0f, -9.0f, 20.0f},  // e = 3.873: 5.81 dB
        {1500.0f, 21600.0f, -14.0f, 20.0f}, // d = -6.67, capped at -6: 12 dB
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.lo << ".." << c.hi << " Hz, threshold " << c.threshold << ", range "
                                         << c.range);
        const double d =
            std::clamp (10.0 * std::log10 (0.76 * std::sqrt ((double) c.lo * c.hi) / (c.hi - c.lo)), -6.0, 6.0);
        const double e = d - c.threshold;
        const double k = e <= -2.0 ? 0.0 : (e >= 2.0 ? e : (e + 2.0) * (e + 2.0) / 8.0);
        const double expected = std::min (1.5 * k, (double) c.range);

        SibilanceEngine engine;
        engine.prepare (rate48);
        SibilanceSettings s;
        s.autoBand = false;
        s.lowFreq = c.lo;
        s.highFreq = c.hi;
        s.threshold = c.threshold;
        s.range = c.range;
        s.highsMode = false;
        s.lookaheadSamples = 0;
        const int n = (int) rate48;
        const auto tone = sine (n, rate48, std::sqrt ((double) c.lo * c.hi), 0.5f);
        float reduction = 0.0f;
        auto out = tone;
        runInBlocks (
            out, nullptr, 480, [&] (auto& block) { engine.process (block, s); },
            [&] (int, int) { reduction = engine.reductionDb.load(); });

        const int from = n * 3 / 4, length = n / 4;
        EXPECT_NEAR (rmsDb (out, from, length) - rmsDb (tone, from, length), -expected, 0.05);
        EXPECT_NEAR (reduction, expected, 0.05);
    }
}
