/*
 * Computes a block of audio in place, as a plain model that tests can compare with.
 * Processor::process measures the untouched input, ramps the input gain and meters the result,
 * then hands the channels to DeEsser::process. It measures that output, derives the match gain
 * from the two powers, and applies and meters the output gain. Filters, envelopes, delay lines and
 * averages live in the objects and carry over from block to block, so one object must be fed the
 * blocks of one signal in order. Settings arrive afresh with each block.
 */
#pragma once

// The audio path written out plainly, one sample at a time, straight from its formulas: the
// input gain with its K-weighted measurement, the de-esser (band, detector, knee, likelihood,
// reduction, look-ahead, shelf or band cut, listen), the output gain with gain match, and the
// meters. It shares no code with the processor, so the processor's faster passes can be held
// against it sample for sample.
//
// Where the product rounds in a way of its own, this follows it, so that the two agree to the
// last bit: decibels of a power are 4.34294481903252 ln x (logf), a reduction's gain is
// e^(-0.115129254649702 r) (expf), a gain parameter's is 10^(0.05 g) (powf), a gain ramp steps
// by (b - a) / n, and a shelf that "Band" left standing starts from rest when "Highs" comes back.
// The spectrum analysis is not part of it: the automatic band's centre is handed in per block.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace za::test::reference
{
// ---------------------------------------------------------------------------------------------
// Biquads in transposed direct form II: y = b0 x + s1; s1 <- b1 x - a1 y + s2; s2 <- b2 x - a2 y.
template <typename T>
struct Coefficients
{
    // The defaults pass a signal through unchanged. The coefficients are already divided by a0,
    // which is therefore not stored.
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

template <typename T>
struct State
{
    T s1 = 0, s2 = 0;
};

template <typename T>
T filter (const Coefficients<T>& c, T x, State<T>& s)
{
    const T y = c.b0 * x + s.s1;
    // s1 needs the s2 of the previous sample, so it must be updated before s2 is overwritten.
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// The argument must be above zero. A power of 0.01 gives -20 dB.
inline float decibelsOfPower (float x) { return 4.34294481903252f * std::log (x); }
// At -100 dB and below the gain is exactly zero, a true mute instead of a tiny factor. For
// example, -6 dB gives about 0.501.
inline float gainOfDb (float db) { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

// Nearest integer, halves to even (the default rounding mode).
inline int nearest (float v) { return (int) std::nearbyint ((double) v); }

// ---------------------------------------------------------------------------------------------
struct Settings
{
    // Levels are in dB and edges in Hz. The width is the full span in octaves and applies with the
    // automatic band; lowFreq and highFreq apply when the band is set by hand.
    float threshold = -4.0f, range = 12.0f, width = 0.8f, lowFreq = 5000.0f, highFreq = 10000.0f;
    float lookaheadMs = 8.0f, inGainDb = 0.0f, outGainDb = 0.0f;
    // highs chooses the shelf over the band cut, listen outputs what would be removed, and live
    // drops the look-ahead.
    bool autoBand = true, highs = true, listen = false, live = false, gainMatch = false;

    int lookaheadSamples (double fs) const
    {
        if (live)
            return 0;
        // 8 ms at 48 kHz is 384 samples. The limit is 2047 because the delay lines hold 2048: a
        // delay of 2048 would wrap round to the sample just written.
        return std::clamp (nearest ((float) fs * (0.001f * lookaheadMs)), 0, 2047);
    }
};

class DeEsser
{
public:
    explicit DeEsser (double sampleRate)
        : fs (sampleRate)
    {
    }

    // Both are maxima over the latest block, reset when process starts. The detector value
    // therefore never reads below -60.
    float blockReduction = 0.0f, blockDetector = -60.0f;
    float lowHz = 0.0f, highHz = 0.0f;

    // One block in place; right is null for mono. centreHz: the automatic band's centre now.
    void process (float* left, float* right, int n, const Settings& s, float centreHz)
    {
        // This must come first, since the compensation below reads the edges it settles.
        settleBand (s, centreHz);
        const float fsf = (float) fs;
        const float T = s.threshold, R = s.range;
        const int La = s.lookaheadSamples (fs);
        // Offsets the detector for the band's width, because a narrow band collects less of a
        // broad noise than a wide one. 5 to 10 kHz gives about +0.3 dB, 8 to 10 kHz about +5.3 dB.
        const float comp =
            std::clamp (10.0f * std::log10 (0.76f * std::sqrt (lowHz * highHz) / (highHz - lowHz)), -6.0f, 6.0f);
        // One-pole smoothing with time constants in seconds: the peak follower rises in 0.5 ms and
        // falls in 25 ms, the band power takes 2 ms and the full power 6 ms.
        const float aP = std::exp (-1.0f / (0.0005f * fsf)), rP = std::exp (-1.0f / (0.025f * fsf));
        const float kB = 1.0f - std::exp (-1.0f / (0.002f * fsf)), kF = 1.0f - std::exp (-1.0f / (0.006f * fsf));
        // These four stay exponents, and expf is taken per sample once the direction is known. The
        // reduction moves in 0.3 ms up and 30 ms down, the likelihood in 0.7 and 18 ms.
        const float attack = -1.0f / (0.0003f * fsf), release = -1.0f / (0.03f * fsf);
        const float rise = -1.0f / (0.0007f * fsf), fall = -1.0f / (0.018f * fsf);
        blockReduction = 0.0f;
        blockDetector = -60.0f;

        if (n > 0)
        {
            // The shelf does not run in "Band", so its state would belong to old audio. Empty
            // blocks are left out, so a mode change counts from the first block that has samples.
            if (s.highs && !shelfInUse)
                shelfState = {};
            shelfInUse = s.highs;
        }

        const bool stereo = right != nullptr;
        for (int i = 0; i < n; ++i)
        {
            const float x0 = left[i];
            const float x1 = stereo ? right[i] : 0.0f;
            const float y0 = filter (band, x0, bandState[0]);
            const float y1 = stereo ? filter (band, x1, bandState[1]) : 0.0f;

            // Detection takes the louder channel and yields one reduction for both, so a cut does
            // not shift the stereo image. In mono x1 is zero and drops out of the maxima.
            const float p = std::max (std::abs (x0), std::abs (x1));
            const float coef = peakEnv < p ? aP : rP;
            peakEnv += (1.0f - coef) * (p - peakEnv);
            bandEnv += kB * (std::max (y0 * y0, y1 * y1) - bandEnv);
            fullEnv += kF * (std::max (x0 * x0, x1 * x1) - fullEnv);

            // The ratio of band power to full power does not depend on the overall level. The
            // small constants keep the logarithm finite in silence.
            const float d = decibelsOfPower ((bandEnv + 1e-12f) / (fullEnv + 1e-12f)) + comp;
            const bool audible = peakEnv > 0.0003f;
            blockDetector = std::max (blockDetector, audible ? d : -60.0f);

            // A quadratic knee 4 dB wide joins zero to the straight line: e = -2 gives 0, e = 0
            // gives 0.5 and e = 2 gives 2. A threshold of -0.05 dB or higher turns the cut off.
            const float e = d - T;
            float k = 0.0f;
            if (audible && T < -0.05f)
                k = e <= -2.0f ? 0.0f : (e >= 2.0f ? e : (e + 2.0f) * (e + 2.0f) / 8.0f);

            // Maps -14 dB to 0 and -9 dB to 1, so -11.5 dB gives 0.5.
            const float sl = std::clamp ((d + 14.0f) / 5.0f, 0.0f, 1.0f);
            likelihood += (1.0f - std::exp (sl > likelihood ? rise : fall)) * (sl - likelihood);

            // Each dB over the threshold asks for 1.5 dB of cut, up to the range. With T = -10 and
            // d = -4, k is 6 and the target 9 dB.
            const float g = std::min (1.5f * k, R);
            reductionEnv += (1.0f - std::exp (g > reductionEnv ? attack : release)) * (g - reductionEnv);
            blockReduction = std::max (blockReduction, reductionEnv);
            const float G = reductionEnv < 100.0f ? std::exp (reductionEnv * -0.115129254649702f) : 0.0f;

            // The new samples are stored before the delayed ones are read, so a look-ahead of 0
            // returns the current sample. The mask wraps negative positions: writePos 100 with La
            // 384 reads slot 1764. The reduction comes from undelayed audio, so it can rise before
            // the ess leaves the line.
            const int r = (writePos - La) & 2047;
            inputLine[0][(size_t) writePos] = x0;
            bandLine[0][(size_t) writePos] = y0;
            if (stereo)
            {
                inputLine[1][(size_t) writePos] = x1;
                bandLine[1][(size_t) writePos] = y1;
            }

            float out[2] = {};
            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
            {
                const float xd = inputLine[(size_t) ch][(size_t) r];
                const float yd = bandLine[(size_t) ch][(size_t) r];
                if (s.highs)
                {
                    // The table has two entries per dB: a reduction of 6.2 dB gives 12.4, a blend
                    // of entries 12 and 13 with f = 0.4. The cap keeps j + 1 at or below 48, the
                    // last entry, so the shelf's cut ends near 24 dB whatever the range.
                    const float idx = std::clamp (2.0f * reductionEnv, 0.0f, 47.999f);
                    const int j = (int) idx;
                    const float f = idx - (float) j;
                    const auto& lo = shelf[(size_t) j];
                    const auto& hi = shelf[(size_t) j + 1];
                    const Coefficients<float> c{lo.b0 + f * (hi.b0 - lo.b0), lo.b1 + f * (hi.b1 - lo.b1),
                                                lo.b2 + f * (hi.b2 - lo.b2), lo.a1 + f * (hi.a1 - lo.a1),
                                                lo.a2 + f * (hi.a2 - lo.a2)};
                    const float z = filter (c, xd, shelfState[(size_t) ch]);
                    out[ch] = s.listen ? xd - z : z;
                }
                else
                {
                    // Subtracting the band in proportion to the cut leaves xd untouched when G is
                    // 1. Both come from the same delayed slot, so they stay aligned. When
                    // listening with the automatic band, the likelihood fades out what is not an
                    // ess.
                    out[ch] = s.listen ? yd * (s.autoBand ? likelihood : 1.0f) : xd - (1.0f - G) * yd;
                }
            }
            // Both channels share this position, so it advances once per sample, after both have
            // been read.
            writePos = (writePos + 1) & 2047;
            left[i] = out[0];
            if (stereo)
                right[i] = out[1];
        }
    }

private:
    // Limits the edges for this block and redesigns the filters if they moved enough. lowHz and
    // highHz are updated even when the old filters stay.
    void settleBand (const Settings& s, float centreHz)
    {
        const float top = (float) (fs * 0.45);
        float lo = s.lowFreq, hi = s.highFreq;
        if (s.autoBand)
        {
            // The edges lie half the width either side of the centre: 8000 Hz with 0.8 octaves
            // gives about 6063 and 10556 Hz.
            const float wd = std::exp2 (0.5f * s.width);
            lo = centreHz / wd;
            hi = centreHz * wd;
        }
        // Holding lo to 0.8 of the top leaves room for hi to be at least 1.25 times lo without
        // passing the top.
        lo = lo < 1500.0f ? 1500.0f : std::min (0.8f * top, lo);
        hi = hi < 1.25f * lo ? 1.25f * lo : std::min (top, hi);
        lowHz = lo;
        highHz = hi;
        // The comparison is with the last design, not the last request, so slow drift adds up
        // until it passes 0.2 %, or 10 Hz at 5 kHz. Filter states survive a redesign.
        if (std::abs (lo - designedLow) < 0.002f * lo && std::abs (hi - designedHigh) < 0.002f * hi)
            return;
        designedLow = lo;
        designedHigh = hi;

        // Band-pass with 0 dB at its centre.
        const float fc = std::sqrt (lo * hi);
        const float bw = std::log2 (hi / lo);
        const double w0 = 2.0 * std::numbers::pi * fc / fs;
        // The constant is half of ln 2, as bw is in octaves. The factor w0 / sin(w0) makes up for
        // the frequency warping of the digital filter.
        const double alpha = std::sin (w0) * std::sinh (0.34657359027997264 * bw * w0 / std::sin (w0));
        const double a0 = 1.0 + alpha;
        band = {(float) (alpha / a0), 0.0f, (float) (-alpha / a0), (float) (-2.0 * std::cos (w0) / a0),
                (float) ((1.0 - alpha) / a0)};

        // High shelves at the lower edge, 0 to -24 dB in half-decibel steps.
        const double w = 2.0 * std::numbers::pi * lo / fs;
        const double cw = std::cos (w);
        const double al = std::sin (w) / 1.41421356;
        for (int k = 0; k < 49; ++k)
        {
            // A is the square root of the shelf's gain: k = 12 gives A of about 0.708 and a gain
            // of 0.501, or -6 dB. At k = 0 numerator and denominator match, so the shelf passes
            // the signal unchanged.
            const double A = std::pow (10.0, -k / 80.0);
            const double r = 2.0 * std::sqrt (A) * al;
            // This b0 is the divisor that normalises the set, not the feed-forward coefficient of
            // the same name.
            const double b0 = (A + 1.0) - (A - 1.0) * cw + r;
            shelf[(size_t) k] = {(float) (A * ((A + 1.0) + (A - 1.0) * cw + r) / b0),
                                 (float) (-2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / b0),
                                 (float) (A * ((A + 1.0) + (A - 1.0) * cw - r) / b0),
                                 (float) (2.0 * ((A - 1.0) - (A + 1.0) * cw) / b0),
                                 (float) (((A + 1.0) - (A - 1.0) * cw - r) / b0)};
        }
    }

    double fs;
    Coefficients<float> band;
    std::array<Coefficients<float>, 49> shelf{};
    // Negative edges make the first block design the filters.
    float designedLow = -1.0f, designedHigh = -1.0f;
    std::array<State<float>, 2> bandState{}, shelfState{};
    bool shelfInUse = false;
    // Shared by both channels and kept across blocks, so with fixed settings the envelopes do not
    // depend on how the signal is cut into blocks.
    float peakEnv = 0.0f, bandEnv = 0.0f, fullEnv = 0.0f, reductionEnv = 0.0f, likelihood = 0.0f;
    std::array<std::array<float, 2048>, 2> inputLine{}, bandLine{};
    int writePos = 0;
};

// ---------------------------------------------------------------------------------------------
// BS.1770 K-weighting of up to two channels, in double: mean square over samples and channels.
class Weigher
{
public:
    explicit Weigher (double rate)
    {
        {
            const double w = 10568.157151291465 / rate;
            const double alpha = std::sin (w) / 1.41435048;
            const double A = 1.258914095721333;
            const double r = 2.2440268231207336 * alpha;
            const double cw = std::cos (w);
            const double a0 = (A + 1) - (A - 1) * cw + r;
            shelf = {A * ((A + 1) + (A - 1) * cw + r) / a0, -2 * A * ((A - 1) + (A + 1) * cw) / a0,
                     A * ((A + 1) + (A - 1) * cw - r) / a0, 2 * ((A - 1) - (A + 1) * cw) / a0,
                     ((A + 1) - (A - 1) * cw - r) / a0};
        }
        {
            const double w = 239.61222478638788 / rate;
            const double alpha = std::sin (w) / 1.00065408;
            const double cw = std::cos (w);
            const double a0 = 1 + alpha;
            highPass = {(1 + cw) / 2 / a0, -(1 + cw) / a0, (1 + cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0};
        }
    }

    // Reads the samples without changing them, but advances the filter states, so call it once per
    // block. n must be above zero, as it divides the sum.
    double power (float* const* channels, int nc, int n)
    {
        double sums[2] = {};
        for (int ch = 0; ch < std::min (nc, 2); ++ch)
            for (int i = 0; i < n; ++i)
            {
                const double y = filter (highPass, filter (shelf, (double) channels[ch][i], shelfState[(size_t) ch]),
                                         highPassState[(size_t) ch]);
                sums[ch] += y * y;
            }
        // Two identical channels give the same power as one of them in mono.
        return nc >= 2 ? (sums[0] + sums[1]) / (2.0 * n) : sums[0] / n;
    }

private:
    Coefficients<double> shelf, highPass;
    std::array<State<double>, 2> shelfState{}, highPassState{};
};

// ---------------------------------------------------------------------------------------------
// The 4x oversampling true-peak estimator: 32 taps and 4 phases of a 127-point Blackman-windowed
// sinc, each phase summing to one.
class TruePeak
{
public:
    TruePeak()
    {
        // The 128th entry stays zero and fills the last tap of the fourth phase, since 127 points
        // do not divide by four.
        float h[128] = {};
        for (int i = 0; i < 127; ++i)
        {
            const double x = (i - 63) * 0.25 * std::numbers::pi;
            const double sinc = i == 63 ? 1.0 : std::sin (x) / x;
            const double window = 0.42 - 0.5 * std::cos (2.0 * std::numbers::pi * i / 126.0) +
                                  0.08 * std::cos (4.0 * std::numbers::pi * i / 126.0);
            h[i] = (float) (window * sinc);
        }
        for (int p = 0; p < 4; ++p)
        {
            float sum = 0.0f;
            for (int t = 0; t < 32; ++t)
                sum += h[4 * t + p];
            for (int t = 0; t < 32; ++t)
                coefficient[t][p] = h[4 * t + p] / sum;
        }
    }

    // The index can stay where it is, because with the whole history zero any position is
    // equivalent.
    void reset() { history = {}; }

    float process (float x)
    {
        index = (index + 1) & 31;
        history[(size_t) index] = x;
        // Starting from the sample itself keeps the result from falling below the plain sample
        // peak.
        float result = std::abs (x);
        for (int p = 0; p < 4; ++p)
        {
            float y = 0.0f;
            for (int t = 0; t < 32; ++t)
                y += coefficient[t][p] * history[(size_t) ((index - t) & 31)];
            result = std::max (result, std::abs (y));
        }
        return result;
    }

private:
    float coefficient[32][4] = {};
    std::array<float, 32> history{};
    int index = 0;
};

struct Meter
{
    std::array<float, 2> peak{};
    std::array<double, 2> sumSquares{};
    std::array<TruePeak, 2> truePeaks;
    bool truePeakWasOn = false;

    void feed (float* const* channels, int nc, int n, bool truePeak)
    {
        // The history is not fed while true peak is off, so old samples would otherwise leak into
        // the first new readings.
        if (truePeak && !truePeakWasOn)
            for (auto& t : truePeaks)
                t.reset();
        truePeakWasOn = truePeak;
        for (int ch = 0; ch < std::min (nc, 2); ++ch)
        {
            // The readings cover the latest block alone. In mono the second channel keeps its
            // zeros.
            peak[(size_t) ch] = sumSquares[(size_t) ch] = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                const float x = channels[ch][i];
                const float v = truePeak ? truePeaks[(size_t) ch].process (x) : std::abs (x);
                peak[(size_t) ch] = std::max (peak[(size_t) ch], v);
                sumSquares[(size_t) ch] += (double) x * x;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The whole block frame without bypass: input gain, input meter, de-esser, output gain with gain
// match, output meter.
class Processor
{
public:
    Processor (double rate, const Settings& s)
        : deEsser (rate)
        , fs (rate)
        , inWeigher (rate)
        , outWeigher (rate)
    {
        // Starting at the set gains means the first block has no input ramp; its output ramps only
        // if matching adds a gain.
        currentIn = gainOfDb (s.inGainDb);
        currentOut = gainOfDb (s.outGainDb);
    }

    void process (float* const* channels, int nc, int n, const Settings& s, float centreHz, bool truePeak)
    {
        // Input gain: the output average follows a gain change, so that the match does not see it.
        const float gIn = gainOfDb (s.inGainDb);
        // The averages hold power, so the gain ratio is squared: from 0 to 6 dB it is about 1.995
        // and the factor about 3.98. A previous gain near zero is skipped, as it would divide by
        // almost nothing.
        if (primed && currentIn > 1e-6f && std::abs (gIn - currentIn) > 1e-6f)
        {
            const double ratio = (double) gIn / (double) currentIn;
            outAverage *= ratio * ratio;
        }
        // Measured before the input gain, so matching also makes up for that gain, not just for
        // the cut.
        const double inPower = inWeigher.power (channels, nc, n);
        ramp (channels, nc, n, currentIn, gIn);
        currentIn = gIn;
        inMeter.feed (channels, nc, n, truePeak);

        deEsser.process (channels[0], nc > 1 ? channels[1] : nullptr, n, s, centreHz);

        // Measured before the output gain, so neither matching nor outGainDb feeds back into the
        // measurement.
        const double outPower = outWeigher.power (channels, nc, n);
        // Near-silent blocks and listening leave the averages and matchDb as they are, so the
        // match resumes from its last value.
        if (inPower >= 1e-7 && !s.listen)
        {
            // Negative on purpose, ready for exp: the averages have a time constant of 1 s and
            // matchDb a quarter of that. For 512 samples at 48 kHz, k is about 0.0106.
            const double dt = -(double) n / fs;
            if (primed)
            {
                const double k = 1.0 - std::exp (dt);
                inAverage += k * (inPower - inAverage);
                outAverage += k * (outPower - outAverage);
            }
            else
            {
                // The first usable block seeds the averages directly, so they need not climb from
                // zero.
                inAverage = inPower;
                outAverage = std::max (outPower, 1e-12);
                primed = true;
            }
            const double target =
                std::clamp (10.0 * std::log10 (inAverage / std::max (outAverage, 1e-12)), -24.0, 24.0);
            matchDb += (float) ((1.0 - std::exp (4.0 * dt)) * (target - matchDb));
        }
        const bool matchOn = s.gainMatch && !s.listen;
        const float gOut = (matchOn ? gainOfDb (matchDb) : 1.0f) * gainOfDb (s.outGainDb);
        ramp (channels, nc, n, currentOut, gOut);
        currentOut = gOut;
        outMeter.feed (channels, nc, n, truePeak);
        publishedMatchDb = matchOn ? matchDb : 0.0f;
    }

    DeEsser deEsser;
    Meter inMeter, outMeter;
    float publishedMatchDb = 0.0f;

private:
    static void ramp (float* const* channels, int nc, int n, float a, float b)
    {
        // Skipping unity gain leaves the samples bit for bit as they were.
        if (std::abs (a - 1.0f) < 1e-6f && std::abs (b - 1.0f) < 1e-6f)
            return;
        // The ramp starts at a and stops one step short of b, where the next block begins: from 1
        // to 2 over four samples it gives 1, 1.25, 1.5 and 1.75.
        const float step = (b - a) / (float) n;
        for (int ch = 0; ch < nc; ++ch)
            for (int j = 0; j < n; ++j)
                channels[ch][j] *= a + (float) j * step;
    }

    double fs;
    // Input and output need separate weighers, because each holds the filter history of its own
    // signal.
    Weigher inWeigher, outWeigher;
    double inAverage = 0.0, outAverage = 0.0;
    bool primed = false;
    float matchDb = 0.0f, currentIn = 1.0f, currentOut = 1.0f;
};
} // namespace za::test::reference
