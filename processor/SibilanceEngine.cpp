#include "SibilanceEngine.h"
#include "Decibels.h"
#include "VectorLog.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int lineMask = SibilanceEngine::lineSize - 1;

// 10^(-dB / 20), by expf, which is much quicker than powf; a reduction of 100 dB or more is
// silence.
inline float reductionGain (float reductionDb) noexcept
{
    constexpr float minusLn10Over20 = -0.115129254649702f;
    return reductionDb < 100.0f ? std::exp (reductionDb * minusLn10Over20) : 0.0f;
}

void fillAll (SibilanceEngine::BandValues& values, float v) noexcept
{
    for (auto& x : values)
        x.store (v, std::memory_order_relaxed);
}
// Both channels' values side by side in one vector register (the upper lanes idle): the two
// channels run the same biquad with the same coefficients, lane by lane, with the same
// operations in the same order as one channel alone.
using Pair = float __attribute__ ((vector_size (16)));
// Four consecutive samples' values, and the lanes' outcomes of a comparison.
using Quad = float __attribute__ ((vector_size (16)));
using QuadMask = int __attribute__ ((vector_size (16)));

// A biquad's coefficients as pairs, each value in both channels' lanes.
struct PairedBiquad
{
    Pair b0, b1, b2, a1, a2;
};

inline PairedBiquad paired (const sool::Biquad& c) noexcept
{
    const Pair zero{};
    return {zero + c.b0, zero + c.b1, zero + c.b2, zero + c.a1, zero + c.a2};
}

inline PairedBiquad paired (const sool::ShelfTable::Row& r, const sool::ShelfTable::Tail& tail) noexcept
{
    return {__builtin_shufflevector (r, r, 0, 1, 2, 3), __builtin_shufflevector (r, r, 4, 5, 6, 7),
            __builtin_shufflevector (r, r, 8, 9, 10, 11), __builtin_shufflevector (r, r, 12, 13, 14, 15), tail};
}

inline Pair processPair (const PairedBiquad& c, Pair x, Pair& s1, Pair& s2) noexcept
{
    const Pair y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

// n samples through a look-ahead line whose write position is w: out[i] is what was written
// `lookahead` samples before in[i], as if each sample were written and then the delayed one read
// (so a look-ahead of 0 gives the sample itself). Values from before the chunk are read before
// the chunk is written over them; the rest are the chunk's own samples.
inline void delayThrough (SibilanceEngine::Line& line, int w, int lookahead, const float* in, float* out,
                          int n) noexcept
{
    const int fromBefore = std::min (lookahead, n);
    for (int done = 0, r = (w - lookahead) & lineMask; done < fromBefore;)
    {
        const int run = std::min (fromBefore - done, SibilanceEngine::lineSize - r);
        std::memcpy (out + done, line.data() + r, sizeof (float) * (size_t) run);
        done += run;
        r = (r + run) & lineMask;
    }
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, SibilanceEngine::lineSize - w);
        std::memcpy (line.data() + w, in + done, sizeof (float) * (size_t) run);
        done += run;
        w = (w + run) & lineMask;
    }
    if (n > fromBefore)
        std::memcpy (out + fromBefore, in, sizeof (float) * (size_t) (n - fromBefore));
}

// The largest of `start` and n values, as std::max over them one by one (a NaN is never taken),
// four lanes at a time.
inline float largestOf (const float* values, int n, float start) noexcept
{
    Quad lanes = Quad{} + start;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Quad v;
        std::memcpy (&v, values + i, sizeof v);
        lanes = lanes < v ? v : lanes;
    }
    float largest = start;
    for (int lane = 0; lane < 4; ++lane)
        largest = std::max (largest, lanes[lane]);
    for (; i < n; ++i)
        largest = std::max (largest, values[i]);
    return largest;
}

// A run is worked through in chunks of this many samples, pass by pass: the recursive filters
// and envelopes go sample by sample, what depends only on their values (the logarithm, the knee)
// goes over the whole chunk in vectors.
constexpr int chunkSize = 64;

// What the detector level d of one sample asks for: the reduction to aim at and how ess-like the
// sample is. Four samples at a time; every lane computes what the one-sample formulas give.
struct DetectorOutcome
{
    Quad shown, target, essiness;
};

inline DetectorOutcome judge (Quad d, Quad peak, float threshold, float range, bool gateEnabled) noexcept
{
    const Quad zero{}, one = zero + 1.0f;
    // Below about -70 dBFS nothing counts: noise and reverb tails are left alone.
    const QuadMask audible = peak > 0.0003f;
    DetectorOutcome o;
    o.shown = audible ? d : zero - 60.0f;

    // Soft knee 4 dB wide around the threshold.
    const Quad e = d - threshold;
    const Quad curve = (e + 2.0f) * (e + 2.0f) * 0.125f;
    const Quad knee = e >= 2.0f ? e : (e > -2.0f ? curve : zero);
    const Quad over = gateEnabled ? (audible ? knee : zero) : zero;
    // 1.5 : 1 above the threshold, at most the range (as std::min (1.5 over, range)).
    const Quad wanted = 1.5f * over;
    o.target = range < wanted ? zero + range : wanted;
    // As std::clamp ((d + 14) / 5, 0, 1).
    const Quad s = (d + 14.0f) / 5.0f;
    o.essiness = s < 0.0f ? zero : (1.0f < s ? one : s);
    return o;
}

// One chunk on its way through the stages, and what each stage leaves for the next.
struct Chunk
{
    float* left = nullptr;
    float* right = nullptr;
    int size = 0;
    alignas (16) float bandPairs[2 * chunkSize];                    // the band, both channels sample by sample
    alignas (16) float target[chunkSize], essiness[chunkSize];      // what the detector asks for
    alignas (16) float reduction[chunkSize], likelihood[chunkSize]; // the envelopes
    PairedBiquad shelf[chunkSize];                                  // "Highs": the shelf for each sample
};
} // namespace

struct SibilanceEngine::Scratch
{
    Chunk chunks[3];
    alignas (16) float loudest[chunkSize], loudestSquare[chunkSize];
    alignas (16) float peakAt[chunkSize], bandPowerAt[chunkSize], fullPowerAt[chunkSize];
    alignas (16) float ratio[chunkSize], level[chunkSize];
    alignas (16) float band0[chunkSize], band1[chunkSize];
    alignas (16) float delayed0[chunkSize], delayed1[chunkSize], delayedBand0[chunkSize], delayedBand1[chunkSize];
};

SibilanceEngine::SibilanceEngine()
    : scratch (std::make_unique<Scratch>())
{
    fillAll (spectrumIn, -100.0f);
    fillAll (spectrumOut, -100.0f);
    fillAll (esseWeight, 0.0f);
    fillAll (esseHeat, 0.0f);

    // Runs at 44.1 kHz until the host prepares; the centre starts where it is published.
    setRateFactors();
    tracker.prepare (viewLowHz.load(), viewHighHz.load());
    tracker.setLogCentre (std::log (autoCentreHz.load()));
    // The logarithm's code is chosen (and checked) on first use: here, not on the audio thread.
    (void) sool::logOfEachIsVectorised();
}

SibilanceEngine::~SibilanceEngine() = default;

void SibilanceEngine::setRateFactors() noexcept
{
    const float fs = (float) sampleRate;
    const auto factor = [fs] (float seconds) { return 1.0f - std::exp (-1.0f / (seconds * fs)); };
    rate.peakAttack = factor (0.0005f);
    rate.peakRelease = factor (0.025f);
    rate.bandPower = factor (0.002f);
    rate.fullPower = factor (0.006f);
    rate.reductionAttack = factor (0.0003f);
    rate.reductionRelease = factor (0.03f);
    rate.likelihoodRise = factor (0.0007f);
    rate.likelihoodFall = factor (0.018f);
}

void SibilanceEngine::clearRunningState() noexcept
{
    for (auto& c : channels)
    {
        c.band = {};
        c.shelf = {};
        c.inputLine.fill (0.0f);
        c.bandLine.fill (0.0f);
    }
    linePos = 0;
    shelfInUse = false;
    peakEnv = bandEnv = fullEnv = reductionEnv = esseLikelihood = 0.0f;
    inputRing.fill (0.0f);
    outputRing.fill (0.0f);
}

void SibilanceEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    preparedRate.store (newSampleRate);
    setRateFactors();
    clearRunningState();
    ringPos = 0;
    hopCount = 0;
    // The filters are designed on the next block.
    designedLowHz = designedHighHz = -1.0f;

    fillAll (esseWeight, 0.0f);
    fillAll (esseHeat, 0.0f);
    detectorDb.store (-60.0f, std::memory_order_relaxed);
    detectorSinceRead.offer (-60.0f);

    const float viewLow = 2000.0f;
    const float viewHigh = std::min ((float) (newSampleRate * 0.45), 16000.0f);
    viewLowHz.store (viewLow);
    viewHighHz.store (viewHigh);
    analyser.prepare (newSampleRate, viewHigh);
    tracker.prepare (viewLow, viewHigh);
    autoCentreHz.store (8000.0f);
}

void SibilanceEngine::recoverFromNonFinite() noexcept
{
    clearRunningState();
    tracker.clearAverages();
    // Coefficients designed from a broken band are replaced on the next block.
    designedLowHz = designedHighHz = -1.0f;
    if (!std::isfinite (tracker.logCentre()))
    {
        tracker.setLogCentre (sool::BandTracker::startLogCentre);
        autoCentreHz.store (8000.0f);
    }
    // What the editor shows came from the cleared state.
    fillAll (spectrumIn, -100.0f);
    fillAll (spectrumOut, -100.0f);
    fillAll (esseWeight, 0.0f);
    fillAll (esseHeat, 0.0f);
}

BandEdges SibilanceEngine::settledBand (const SibilanceSettings& settings, float centreHz, float widthFactor,
                                        double sampleRate) noexcept
{
    BandEdges band;
    if (settings.autoBand)
    {
        band.wantedLowHz = centreHz / widthFactor;
        band.wantedHighHz = centreHz * widthFactor;
    }
    else
    {
        band.wantedLowHz = settings.lowFreq;
        band.wantedHighHz = settings.highFreq;
    }

    // Below 1500 Hz the band would be in the voice itself; the band stays at least a major
    // third wide and below 0.45 times the rate, where the filters still behave. The operand
    // order makes a NaN edge fall back to the top rather than pass through.
    const float top = (float) (sampleRate * 0.45);
    const float lo = band.wantedLowHz, hi = band.wantedHighHz;
    band.lowHz = lo < 1500.0f ? 1500.0f : std::min (0.8f * top, lo);
    band.highHz = hi < 1.25f * band.lowHz ? 1.25f * band.lowHz : std::min (top, hi);
    return band;
}

void SibilanceEngine::settleBand (const SibilanceSettings& settings, float& lo, float& hi) noexcept
{
    // The width's factor is worked out again only when the width moves.
    if (settings.autoBand && !(settings.width == factorWidth))
    {
        factorWidth = settings.width;
        widthFactor = std::exp2 (0.5f * settings.width);
    }
    const auto band = settledBand (settings, autoCentreHz.load(), widthFactor, sampleRate);
    lo = band.lowHz;
    hi = band.highHz;
    bandLowHz.store (lo);
    bandHighHz.store (hi);

    // Small moves of the tracked centre would otherwise redesign the filters on every block.
    if (std::abs (lo - designedLowHz) < 0.002f * lo && std::abs (hi - designedHighHz) < 0.002f * hi)
        return;
    designedLowHz = lo;
    designedHighHz = hi;
    bandFilter = sool::Biquad::bandPass (lo, hi, sampleRate);
    shelfTable.design (lo, sampleRate);
}

void SibilanceEngine::process (juce::AudioBuffer<float>& buffer, const SibilanceSettings& settings) noexcept
{
    const int nc = buffer.getNumChannels();
    if (nc <= 0)
        return;
    const int n = buffer.getNumSamples();

    float lo = 0.0f, hi = 0.0f;
    settleBand (settings, lo, hi);

    BlockConstants k;
    k.threshold = settings.threshold;
    k.range = settings.range;
    k.lookahead = std::clamp (settings.lookaheadSamples, 0, lineMask);
    // A narrow band holds less of the ess's power than a wide one; this evens the detector
    // out across widths (0.76 places a typical ess band near 0 dB).
    if (!(lo == compensatedLowHz && hi == compensatedHighHz))
    {
        compensatedLowHz = lo;
        compensatedHighHz = hi;
        compensation = std::clamp (10.0f * std::log10 (0.76f * std::sqrt (lo * hi) / (hi - lo)), -6.0f, 6.0f);
    }
    k.compensation = compensation;
    // At -0.05 dB and above the threshold switches the reduction off.
    k.gateEnabled = settings.threshold < -0.05f;
    k.listen = settings.listen;
    k.listenByLikelihood = settings.autoBand;

    // "Band" leaves the shelf standing where it was, maybe mid-ess; resumed from there, it would
    // click. Back in use, it starts from rest, which is exact while nothing is being cut.
    if (n > 0)
    {
        if (settings.highsMode && !shelfInUse)
            for (auto& c : channels)
                c.shelf = {};
        shelfInUse = settings.highsMode;
    }

    BlockPeaks peaks;
    float* left = n > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = (n > 0 && nc > 1) ? buffer.getWritePointer (1) : nullptr;
    const bool stereo = nc > 1;

    for (int done = 0; done < n;)
    {
        const int count = std::min (n - done, hopSize - hopCount);
        float* l = left + done;
        float* r = stereo ? right + done : nullptr;
        if (stereo)
        {
            if (settings.highsMode)
                runSamples<true, true> (l, r, count, k, peaks);
            else
                runSamples<true, false> (l, r, count, k, peaks);
        }
        else
        {
            if (settings.highsMode)
                runSamples<false, true> (l, r, count, k, peaks);
            else
                runSamples<false, false> (l, r, count, k, peaks);
        }
        done += count;
        hopCount += count;
        if (hopCount >= hopSize)
        {
            hopCount = 0;
            analyseFrame();
        }
    }

    // A block whose band power overflowed (see below) has no level worth showing; the window
    // would smooth an infinite one into NaN and keep it.
    const float reduction = std::isfinite (peaks.reduction) ? peaks.reduction : 0.0f;
    const float detector = std::isfinite (peaks.detector) ? peaks.detector : -60.0f;
    reductionDb.exchange (reduction);
    detectorDb.store (detector, std::memory_order_relaxed);
    reductionSinceRead.offer (reduction);
    detectorSinceRead.offer (detector);

    // Input so loud that its square overflows a float (above about 1.8e19) is still finite, and
    // so is the output, so no recovery runs; but the power envelopes go infinite, then NaN, and a
    // running average never leaves NaN: the detector would be dead until the next prepare.
    if (!std::isfinite (peakEnv + bandEnv + fullEnv + reductionEnv + esseLikelihood))
        clearRunningState();
}

namespace
{
bool hasWideVectors() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}

const bool wideVectors = hasWideVectors();
std::atomic<bool> wideVectorsAllowed{true};
} // namespace

bool SibilanceEngine::wideVectorsAvailable() noexcept { return wideVectors; }

void SibilanceEngine::allowWideVectors (bool allowed) noexcept { wideVectorsAllowed.store (allowed); }

template <bool stereo, bool highs>
void SibilanceEngine::runSamples (float* left, float* right, int numSamples, const BlockConstants& k,
                                  BlockPeaks& peaks) noexcept
{
    if (wideVectors && wideVectorsAllowed.load (std::memory_order_relaxed))
        processSamplesWide<stereo, highs> (left, right, numSamples, k, peaks);
    else
        processSamples<stereo, highs> (left, right, numSamples, k, peaks);
}

template <bool stereo, bool highs>
void SibilanceEngine::processSamplesWide (float* left, float* right, int numSamples, const BlockConstants& k,
                                          BlockPeaks& peaks) noexcept
{
    processSamples<stereo, highs> (left, right, numSamples, k, peaks);
}

template <bool stereo, bool highs>
__attribute__ ((always_inline)) inline void SibilanceEngine::processSamples (float* left, float* right, int numSamples,
                                                                             const BlockConstants& k,
                                                                             BlockPeaks& peaks) noexcept
{
    auto& c0 = channels[0];
    auto& c1 = channels[1];
    const RateFactors f = rate;
    const PairedBiquad band = paired (bandFilter);
    const int lookahead = k.lookahead;
    const bool listen = k.listen;

    // Each recursion is a chain of dependent operations, far longer than the work per sample
    // around it, and the shelf's coefficients hang on a long one (reduction, table position,
    // blend). Run one after another, the chains would add up; so the run goes through three
    // stages a chunk apart, all in one loop: the detector (band filter, envelopes) on one chunk,
    // the likelihood, reduction and shelf coefficients on the chunk before, and the cut on the
    // chunk before that; the processor works on all the chains at once. What does not recur
    // (the look-ahead lines, the logarithm, the knee, the analysis rings) runs over whole chunks
    // in passes of its own.
    Scratch& work = *scratch;
    for (auto& chunk : work.chunks)
        chunk.size = 0;
    Chunk* detecting = &work.chunks[0];
    Chunk* weighing = &work.chunks[1];
    Chunk* cutting = &work.chunks[2];
    Quad loudestShown = Quad{} + peaks.detector;

    for (int start = 0;; start += chunkSize)
    {
        Chunk& d = *detecting;
        Chunk& w = *weighing;
        Chunk& c = *cutting;
        d.size = std::clamp (numSamples - start, 0, chunkSize);
        d.left = d.size > 0 ? left + start : nullptr;
        d.right = (stereo && d.size > 0) ? right + start : nullptr;
        if (d.size == 0 && w.size == 0 && c.size == 0)
            break;

        // The louder channel drives the detector, so one reduction serves both: what it takes
        // from the input needs no recursion and goes over the chunk in vectors.
        for (int i = 0; i < d.size; ++i)
        {
            const float x0 = d.left[i];
            const float x1 = stereo ? d.right[i] : 0.0f;
            work.loudest[i] = std::max (std::abs (x0), std::abs (x1));
            work.loudestSquare[i] = std::max (x0 * x0, x1 * x1);
        }

        // The chunk to cut goes through the look-ahead lines before its samples are overwritten.
        // Both lines are written in either mode, so that switching modes needs no reset.
        if (c.size > 0)
        {
            for (int i = 0; i < c.size; ++i)
            {
                work.band0[i] = c.bandPairs[2 * i];
                work.band1[i] = c.bandPairs[2 * i + 1];
            }
            delayThrough (c0.inputLine, linePos, lookahead, c.left, work.delayed0, c.size);
            delayThrough (c0.bandLine, linePos, lookahead, work.band0, work.delayedBand0, c.size);
            if constexpr (stereo)
            {
                delayThrough (c1.inputLine, linePos, lookahead, c.right, work.delayed1, c.size);
                delayThrough (c1.bandLine, linePos, lookahead, work.band1, work.delayedBand1, c.size);
            }
            else
            {
                std::fill_n (work.delayed1, c.size, 0.0f);
                std::fill_n (work.delayedBand1, c.size, 0.0f);
            }
            linePos = (linePos + c.size) & lineMask;
        }

        {
            // The running values, in locals for the loops (the logarithm's call between them
            // would otherwise keep them in memory throughout). In mono the second lanes filter
            // silence from rest, which keeps them at exactly 0.
            Pair bandS1{c0.band.s1, stereo ? c1.band.s1 : 0.0f, 0.0f, 0.0f};
            Pair bandS2{c0.band.s2, stereo ? c1.band.s2 : 0.0f, 0.0f, 0.0f};
            Pair shelfS1{c0.shelf.s1, stereo ? c1.shelf.s1 : 0.0f, 0.0f, 0.0f};
            Pair shelfS2{c0.shelf.s2, stereo ? c1.shelf.s2 : 0.0f, 0.0f, 0.0f};
            float peak = peakEnv, bandPower = bandEnv, fullPower = fullEnv;
            float likelihood = esseLikelihood, reduction = reductionEnv;

            // The band filter and the envelopes.
            const auto detect = [&] (int i)
            {
                const float x0 = d.left[i];
                const float x1 = stereo ? d.right[i] : 0.0f;
                const Pair y = processPair (band, Pair{x0, x1, 0.0f, 0.0f}, bandS1, bandS2);
                std::memcpy (d.bandPairs + 2 * i, &y, 2 * sizeof (float));
                const Pair squares = y * y;

                const float p = work.loudest[i];
                peak += (peak < p ? f.peakAttack : f.peakRelease) * (p - peak);
                bandPower += f.bandPower * (std::max (squares[0], stereo ? squares[1] : 0.0f) - bandPower);
                fullPower += f.fullPower * (work.loudestSquare[i] - fullPower);
                work.peakAt[i] = peak;
                work.bandPowerAt[i] = bandPower;
                work.fullPowerAt[i] = fullPower;
            };

            // The likelihood and reduction, and in "Highs" the shelf they ask for.
            const auto weigh = [&] (int i)
            {
                // The likelihood follows the detector whether or not the gate is open: listen in
                // "Band" with the automatic band scales by it.
                const float s = w.essiness[i];
                likelihood += (s > likelihood ? f.likelihoodRise : f.likelihoodFall) * (s - likelihood);
                const float t = w.target[i];
                reduction += (t > reduction ? f.reductionAttack : f.reductionRelease) * (t - reduction);
                w.reduction[i] = reduction;
                w.likelihood[i] = likelihood;
                if constexpr (highs)
                {
                    sool::ShelfTable::Row row;
                    sool::ShelfTable::Tail tail;
                    shelfTable.pairedAt (sool::ShelfTable::indexFor (reduction), row, tail);
                    w.shelf[i] = paired (row, tail);
                }
            };

            // "Highs": the shelf on the delayed input.
            const auto cut = [&] (int i)
            {
                const float xd0 = work.delayed0[i], xd1 = work.delayed1[i];
                const Pair z = processPair (c.shelf[i], Pair{xd0, xd1, 0.0f, 0.0f}, shelfS1, shelfS2);
                c.left[i] = listen ? xd0 - z[0] : z[0];
                if constexpr (stereo)
                    c.right[i] = listen ? xd1 - z[1] : z[1];
            };

            // ("Band" cuts in a pass of its own below.)
            const int all = std::min ({d.size, w.size, highs ? c.size : chunkSize});
            for (int i = 0; i < all; ++i)
            {
                detect (i);
                weigh (i);
                if constexpr (highs)
                    cut (i);
            }
            for (int i = all; i < d.size; ++i)
                detect (i);
            for (int i = all; i < w.size; ++i)
                weigh (i);
            if constexpr (highs)
                for (int i = all; i < c.size; ++i)
                    cut (i);

            c0.band = {bandS1[0], bandS2[0]};
            if constexpr (stereo)
                c1.band = {bandS1[1], bandS2[1]};
            if constexpr (highs)
            {
                c0.shelf = {shelfS1[0], shelfS2[0]};
                if constexpr (stereo)
                    c1.shelf = {shelfS1[1], shelfS2[1]};
            }
            peakEnv = peak;
            bandEnv = bandPower;
            fullEnv = fullPower;
            esseLikelihood = likelihood;
            reductionEnv = reduction;
        }

        if (w.size > 0)
            peaks.reduction = largestOf (w.reduction, w.size, peaks.reduction);

        if (c.size > 0)
        {
            if constexpr (!highs)
            {
                const bool byLikelihood = k.listenByLikelihood;
                for (int i = 0; i < c.size; ++i)
                {
                    const float xd0 = work.delayed0[i], xd1 = work.delayed1[i];
                    const float yd0 = work.delayedBand0[i], yd1 = work.delayedBand1[i];
                    const float cutBy = 1.0f - reductionGain (c.reduction[i]);
                    const float listenScale = byLikelihood ? c.likelihood[i] : 1.0f;
                    c.left[i] = listen ? yd0 * listenScale : xd0 - cutBy * yd0;
                    if constexpr (stereo)
                        c.right[i] = listen ? yd1 * listenScale : xd1 - cutBy * yd1;
                }
            }

            // The input ring takes the delayed input so that both spectra show the same moment.
            for (int done = 0; done < c.size;)
            {
                const int run = std::min (c.size - done, lineSize - ringPos);
                float* in = inputRing.data() + ringPos;
                float* out = outputRing.data() + ringPos;
                const float* xd0 = work.delayed0 + done;
                const float* xd1 = work.delayed1 + done;
                const float* y0 = c.left + done;
                const float* y1 = stereo ? c.right + done : nullptr;
                for (int i = 0; i < run; ++i)
                {
                    in[i] = stereo ? (xd0[i] + xd1[i]) / 2.0f : xd0[i];
                    out[i] = stereo ? (y0[i] + y1[i]) / 2.0f : y0[i];
                }
                ringPos = (ringPos + run) & lineMask;
                done += run;
            }
        }

        if (d.size > 0)
        {
            // How much of the power lies in the band, in dB, evened out for the band's width;
            // then what that asks for. Whole vectors: the lanes past the chunk compute from
            // zeros, which show -60 dB and are never cut.
            const int m = d.size;
            const int vectorEnd = (m + 3) & ~3;
            for (int i = 0; i < m; ++i)
                work.ratio[i] = (work.bandPowerAt[i] + 1e-12f) / (work.fullPowerAt[i] + 1e-12f);
            sool::logOfEach (work.ratio, work.level, m);
            for (int i = m; i < vectorEnd; ++i)
                work.level[i] = work.peakAt[i] = 0.0f;
            for (int i = 0; i < vectorEnd; i += 4)
            {
                Quad db, p;
                std::memcpy (&db, work.level + i, sizeof db);
                std::memcpy (&p, work.peakAt + i, sizeof p);
                db = sool::tenOverLn10 * db + k.compensation;
                const auto o = judge (db, p, k.threshold, k.range, k.gateEnabled);
                std::memcpy (d.target + i, &o.target, sizeof o.target);
                std::memcpy (d.essiness + i, &o.essiness, sizeof o.essiness);
                // As std::max lane by lane: a NaN is never taken.
                loudestShown = loudestShown < o.shown ? o.shown : loudestShown;
            }
        }

        // Each chunk moves on a stage; the one just cut is free for the next input.
        Chunk* const done = cutting;
        cutting = weighing;
        weighing = detecting;
        detecting = done;
        detecting->size = 0;
    }

    for (int lane = 0; lane < 4; ++lane)
        peaks.detector = std::max (peaks.detector, loudestShown[lane]);
}

void SibilanceEngine::analyseFrame() noexcept
{
    float totalIn = 0.0f, highIn = 0.0f;
    analyser.analyseRings (inputRing, outputRing, ringPos, levelsIn, levelsOut, totalIn, highIn);

    // A frame whose power overflowed says nothing about a voice, and an infinite high-band peak
    // would keep every later frame from counting as sibilant: it is left out altogether.
    float levelSum = totalIn + highIn;
    for (size_t b = 0; b < (size_t) numBands; ++b)
        levelSum += levelsIn[b] + levelsOut[b];
    if (!std::isfinite (levelSum))
        return;

    // Silence teaches nothing: the spectra go to the floor and everything learnt stays.
    if (totalIn < 1e-7f)
    {
        fillAll (spectrumIn, -100.0f);
        fillAll (spectrumOut, -100.0f);
        return;
    }

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        spectrumIn[b].store (levelsIn[b], std::memory_order_relaxed);
        spectrumOut[b].store (levelsOut[b], std::memory_order_relaxed);
    }

    const auto outcome = tracker.analyseFrame (levelsIn, totalIn, highIn, esseWeight, esseHeat);
    if (outcome.centreMoved)
        autoCentreHz.exchange (outcome.centreHz);
}
