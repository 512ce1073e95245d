#include "IoStage.h"
#include "kit/prefs/SharedPreferences.h"
#include <cstdint>
#include <cstring>

namespace family
{
namespace
{
void atomicMax (std::atomic<float>& target, float value) noexcept
{
    float current = target.load (std::memory_order_relaxed);
    while (value > current && !target.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// At full scale within half a thousandth: a converter's output that sits there for three samples
// in a row was most likely cut.
constexpr float nearFullScale = 0.9995f;

struct BlockStats
{
    float peak = 0.0f;
    float sumSquares = 0.0f;
};

// The largest |x| and the sum of squares of a block. Eight partial results, one per lane of a
// vector (j mod 8), let the loop run in vector registers; the sum then rounds a little
// differently from a running one, nothing more.
BlockStats measureBlock (const float* x, int n) noexcept
{
    // Two SSE registers of four lanes each: what every x86-64 processor has.
    using Four = float __attribute__ ((vector_size (16)));
    using FourBits = std::uint32_t __attribute__ ((vector_size (16)));
    constexpr int width = 8;
    Four peaks[2] = {}, sums[2] = {};
    int j = 0;
    for (; j + width <= n; j += width)
        for (int half = 0; half < 2; ++half)
        {
            Four v;
            std::memcpy (&v, x + j + 4 * half, sizeof v);
            // |v| by clearing the sign, as std::abs does; then std::max lane by lane.
            const Four a = (Four) ((FourBits) v & 0x7fffffffu);
            peaks[half] = peaks[half] < a ? a : peaks[half];
            sums[half] += v * v;
        }
    float peak[width], sum[width];
    std::memcpy (peak, peaks, sizeof peak);
    std::memcpy (sum, sums, sizeof sum);
    for (; j < n; ++j)
    {
        peak[0] = std::max (peak[0], std::abs (x[j]));
        sum[0] += x[j] * x[j];
    }

    BlockStats stats;
    for (int l = 0; l < width; ++l)
    {
        stats.peak = std::max (stats.peak, peak[l]);
        stats.sumSquares += sum[l];
    }
    return stats;
}

// Over full scale is a clip at once; near full scale the third sample in a row is, and each one
// after it. The run carries over from block to block.
bool scanForClips (const float* x, int n, int& run) noexcept
{
    bool clipped = false;
    for (int j = 0; j < n; ++j)
    {
        const float a = std::abs (x[j]);
        if (a > 1.0f)
            clipped = true;
        else if (a >= nearFullScale)
            clipped |= run++ >= 2;
        else
            run = 0;
    }
    return clipped;
}

void clearTap (IoStage::MeterTap& tap) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        tap.peak[(size_t) ch].store (0.0f, std::memory_order_relaxed);
        tap.sumSquares[(size_t) ch].store (0.0f, std::memory_order_relaxed);
        tap.runCounters[(size_t) ch] = 0;
        tap.truePeaks[(size_t) ch].reset();
    }
}
} // namespace

//==============================================================================
void IoStage::Weigher::design (double rate) noexcept
{
    {
        // Stage 1: high shelf, +4 dB above about 1.7 kHz (the head's acoustic effect).
        const double w = 10568.157151291465 / rate;
        const double alpha = std::sin (w) / 1.41435048;
        const double a = 1.258914095721333;
        const double r = 2.2440268231207336 * alpha;
        const double cw = std::cos (w);
        const double a0 = (a + 1) - (a - 1) * cw + r;
        shelf.b0 = a * ((a + 1) + (a - 1) * cw + r) / a0;
        shelf.b1 = -2 * a * ((a - 1) + (a + 1) * cw) / a0;
        shelf.b2 = a * ((a + 1) + (a - 1) * cw - r) / a0;
        shelf.a1 = 2 * ((a - 1) - (a + 1) * cw) / a0;
        shelf.a2 = ((a + 1) - (a - 1) * cw - r) / a0;
    }
    {
        // Stage 2: high-pass at about 38 Hz.
        const double w = 239.61222478638788 / rate;
        const double alpha = std::sin (w) / 1.00065408;
        const double cw = std::cos (w);
        const double a0 = 1 + alpha;
        highPass.b0 = (1 + cw) / 2 / a0;
        highPass.b1 = -(1 + cw) / a0;
        highPass.b2 = highPass.b0;
        highPass.a1 = -2 * cw / a0;
        highPass.a2 = (1 - alpha) / a0;
    }
    designedRate = rate;
}

void IoStage::Weigher::resetStates() noexcept
{
    shelfS1 = {};
    shelfS2 = {};
    highPassS1 = {};
    highPassS2 = {};
}

namespace
{
// Two doubles side by side (one SSE2 register): the left and right channels run through the
// filters together, so stereo costs about what mono does.
using Double2 = double __attribute__ ((vector_size (16)));

// One sample through a biquad in transposed direct form II; T is double or Double2.
template <typename T, typename Coefficients>
inline T biquad (const Coefficients& c, T in, T& s1, T& s2) noexcept
{
    const T y = c.b0 * in + s1;
    s1 = c.b1 * in - c.a1 * y + s2;
    s2 = c.b2 * in - c.a2 * y;
    return y;
}
} // namespace

double IoStage::Weigher::power (const juce::AudioBuffer<float>& view, double rate) noexcept
{
    if (rate != designedRate)
        design (rate);

    const int nc = view.getNumChannels();
    const int n = view.getNumSamples();
    if (nc <= 0 || n <= 0)
        return 0.0;

    if (nc == 1)
    {
        const float* x = view.getReadPointer (0);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double y =
                biquad (highPass, biquad (shelf, (double) x[i], shelfS1[0], shelfS2[0]), highPassS1[0], highPassS2[0]);
            sum += y * y;
        }
        return sum / (double) n;
    }

    const float* left = view.getReadPointer (0);
    const float* right = view.getReadPointer (1);
    Double2 a1{shelfS1[0], shelfS1[1]}, a2{shelfS2[0], shelfS2[1]};
    Double2 b1{highPassS1[0], highPassS1[1]}, b2{highPassS2[0], highPassS2[1]};
    Double2 sum{};
    for (int i = 0; i < n; ++i)
    {
        const Double2 in{(double) left[i], (double) right[i]};
        const Double2 y = biquad (highPass, biquad (shelf, in, a1, a2), b1, b2);
        sum += y * y;
    }
    shelfS1 = {a1[0], a1[1]};
    shelfS2 = {a2[0], a2[1]};
    highPassS1 = {b1[0], b1[1]};
    highPassS2 = {b2[0], b2[1]};
    return (sum[0] + sum[1]) / (2.0 * n);
}

namespace
{
// Four doubles side by side (one AVX register): the input's left and right and the output's left
// and right go through the filters together. Lane by lane the operations are those of Double2.
using Double4 = double __attribute__ ((vector_size (32)));

bool hasAvx() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

const bool avxAvailable = hasAvx();
} // namespace

// Input and output at once in one register of four lanes, for processors with AVX; what the
// two-lane loop of ringPower gives, to the last bit.
#if defined(__x86_64__)
__attribute__ ((target ("avx")))
#endif
void IoStage::Weigher::ringPowerBothStereoWide (const float* const* ring, int ringMask, int start, int n,
                                                Weigher& o, const float* const* second, double& firstPower,
                                                double& secondPower) noexcept
{
    const Double4 shelfB0{shelf.b0, shelf.b0, o.shelf.b0, o.shelf.b0};
    const Double4 shelfB1{shelf.b1, shelf.b1, o.shelf.b1, o.shelf.b1};
    const Double4 shelfB2{shelf.b2, shelf.b2, o.shelf.b2, o.shelf.b2};
    const Double4 shelfA1{shelf.a1, shelf.a1, o.shelf.a1, o.shelf.a1};
    const Double4 shelfA2{shelf.a2, shelf.a2, o.shelf.a2, o.shelf.a2};
    const Double4 highB0{highPass.b0, highPass.b0, o.highPass.b0, o.highPass.b0};
    const Double4 highB1{highPass.b1, highPass.b1, o.highPass.b1, o.highPass.b1};
    const Double4 highB2{highPass.b2, highPass.b2, o.highPass.b2, o.highPass.b2};
    const Double4 highA1{highPass.a1, highPass.a1, o.highPass.a1, o.highPass.a1};
    const Double4 highA2{highPass.a2, highPass.a2, o.highPass.a2, o.highPass.a2};
    Double4 a1{shelfS1[0], shelfS1[1], o.shelfS1[0], o.shelfS1[1]};
    Double4 a2{shelfS2[0], shelfS2[1], o.shelfS2[0], o.shelfS2[1]};
    Double4 b1{highPassS1[0], highPassS1[1], o.highPassS1[0], o.highPassS1[1]};
    Double4 b2{highPassS2[0], highPassS2[1], o.highPassS2[0], o.highPassS2[1]};
    Double4 sum{};
    for (int i = 0; i < n; ++i)
    {
        const int at = (start + i) & ringMask;
        const Double4 in{(double) ring[0][at], (double) ring[1][at], (double) second[0][i], (double) second[1][i]};
        const Double4 y = shelfB0 * in + a1;
        a1 = shelfB1 * in - shelfA1 * y + a2;
        a2 = shelfB2 * in - shelfA2 * y;
        const Double4 z = highB0 * y + b1;
        b1 = highB1 * y - highA1 * z + b2;
        b2 = highB2 * y - highA2 * z;
        sum += z * z;
    }
    shelfS1 = {a1[0], a1[1]};
    shelfS2 = {a2[0], a2[1]};
    highPassS1 = {b1[0], b1[1]};
    highPassS2 = {b2[0], b2[1]};
    o.shelfS1 = {a1[2], a1[3]};
    o.shelfS2 = {a2[2], a2[3]};
    o.highPassS1 = {b1[2], b1[3]};
    o.highPassS2 = {b2[2], b2[3]};
    firstPower = (sum[0] + sum[1]) / (2.0 * n);
    secondPower = (sum[2] + sum[3]) / (2.0 * n);
}

template <bool both>
double IoStage::Weigher::ringPower (const float* const* ring, int ringMask, int start, int channels, int n,
                                    Weigher* other, const float* const* second, double& secondPower) noexcept
{
    Weigher& o = both ? *other : *this; // unused unless both
    if (channels == 1)
    {
        double sumA = 0.0, sumB = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double ya =
                biquad (highPass, biquad (shelf, (double) ring[0][(start + i) & ringMask], shelfS1[0], shelfS2[0]),
                        highPassS1[0], highPassS2[0]);
            sumA += ya * ya;
            if constexpr (both)
            {
                const double yb =
                    biquad (o.highPass, biquad (o.shelf, (double) second[0][i], o.shelfS1[0], o.shelfS2[0]),
                            o.highPassS1[0], o.highPassS2[0]);
                sumB += yb * yb;
            }
        }
        secondPower = sumB / (double) n;
        return sumA / (double) n;
    }

    Double2 a1{shelfS1[0], shelfS1[1]}, a2{shelfS2[0], shelfS2[1]};
    Double2 b1{highPassS1[0], highPassS1[1]}, b2{highPassS2[0], highPassS2[1]};
    Double2 c1{o.shelfS1[0], o.shelfS1[1]}, c2{o.shelfS2[0], o.shelfS2[1]};
    Double2 d1{o.highPassS1[0], o.highPassS1[1]}, d2{o.highPassS2[0], o.highPassS2[1]};
    Double2 sumA{}, sumB{};
    for (int i = 0; i < n; ++i)
    {
        const int at = (start + i) & ringMask;
        const Double2 inA{(double) ring[0][at], (double) ring[1][at]};
        const Double2 ya = biquad (highPass, biquad (shelf, inA, a1, a2), b1, b2);
        sumA += ya * ya;
        if constexpr (both)
        {
            const Double2 inB{(double) second[0][i], (double) second[1][i]};
            const Double2 yb = biquad (o.highPass, biquad (o.shelf, inB, c1, c2), d1, d2);
            sumB += yb * yb;
        }
    }
    shelfS1 = {a1[0], a1[1]};
    shelfS2 = {a2[0], a2[1]};
    highPassS1 = {b1[0], b1[1]};
    highPassS2 = {b2[0], b2[1]};
    if constexpr (both)
    {
        o.shelfS1 = {c1[0], c1[1]};
        o.shelfS2 = {c2[0], c2[1]};
        o.highPassS1 = {d1[0], d1[1]};
        o.highPassS2 = {d2[0], d2[1]};
    }
    secondPower = (sumB[0] + sumB[1]) / (2.0 * n);
    return (sumA[0] + sumA[1]) / (2.0 * n);
}

double IoStage::Weigher::powerOfRing (const float* const* ring, int ringMask, int start, int channels, int n,
                                      double rate, Weigher* other, const float* const* second,
                                      double& secondPower) noexcept
{
    if (rate != designedRate)
        design (rate);
    if (other != nullptr && rate != other->designedRate)
        other->design (rate);
    secondPower = 0.0;
    if (channels <= 0 || n <= 0)
        return 0.0;
    if (other != nullptr && channels == 2 && avxAvailable && wideAllowed.load (std::memory_order_relaxed))
    {
        double firstPower = 0.0;
        ringPowerBothStereoWide (ring, ringMask, start, n, *other, second, firstPower, secondPower);
        return firstPower;
    }
    return other != nullptr ? ringPower<true> (ring, ringMask, start, channels, n, other, second, secondPower)
                            : ringPower<false> (ring, ringMask, start, channels, n, nullptr, nullptr, secondPower);
}

//==============================================================================
IoStage::IoStage()
{
    for (auto& ring : dryRing)
        ring.assign ((size_t) dryRingSize, 0.0f);
}

void IoStage::setParameters (std::atomic<float>* inGain, std::atomic<float>* outGain, std::atomic<float>* gainMatch,
                             std::atomic<float>* bypass, std::atomic<float>* listen) noexcept
{
    inGainValue = inGain;
    outGainValue = outGain;
    gainMatchValue = gainMatch;
    bypassValue = bypass;
    listenValue = listen;
}

void IoStage::prepare (double sampleRate)
{
    truePeak.store (truePeakPreferred());
    ioSampleRate = sampleRate;
    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    dryPos = 0;
    dryBase = 0;
    dryBlockStart = 0;
    fadeLength = (int) std::ceil (sampleRate * fadeSeconds - 1.0e-6);
    fadePosition = isOn (bypassValue) ? fadeLength : 0;
    bypassMix = isOn (bypassValue) ? 1.0f : 0.0f;
    inWeigher.resetStates();
    outWeigher.resetStates();
    dryBlockLength = -1;
    inputWaits = false;
    matchDb = 0.0f;
    inAverage = outAverage = 0.0;
    averagesPrimed = false;
    currentInGain = gainOf (inGainValue);
    currentOutGain = gainOf (outGainValue);
    publishedMatchDb.store (0.0f);
}

void IoStage::storeDry (const juce::AudioBuffer<float>& view, int latencySamples) noexcept
{
    const int n = view.getNumSamples();
    const int channels = std::min (view.getNumChannels(), 2);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = view.getReadPointer (ch);
        auto& ring = dryRing[(size_t) ch];
        // In at most two straight runs, where the ring wraps.
        for (int done = 0, at = dryPos; done < n;)
        {
            const int run = std::min (n - done, dryRingSize - at);
            std::memcpy (ring.data() + at, x + done, sizeof (float) * (size_t) run);
            done += run;
            at = (at + run) & (dryRingSize - 1);
        }
    }
    const int latency = juce::jlimit (0, maxDryLatency, latencySamples);
    dryBlockLength = n;
    dryBlockChannels = channels;
    dryBlockStart = dryPos;
    dryBase = (dryPos - latency) & (dryRingSize - 1);
    dryPos = (dryPos + n) & (dryRingSize - 1);
}

bool IoStage::isFullyBypassed() const noexcept { return isOn (bypassValue) && bypassMix >= 1.0f; }

void IoStage::playDry (juce::AudioBuffer<float>& view) noexcept
{
    const int n = view.getNumSamples();
    const int channels = std::min (view.getNumChannels(), 2);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = view.getWritePointer (ch);
        for (int j = 0; j < n; ++j)
            x[j] = drySample (ch, j);
    }
    feedMeter (inTap, view);
    feedMeter (outTap, view);
    publishedMatchDb.store (0.0f);
}

void IoStage::rampGain (juce::AudioBuffer<float>& view, float from, float to) noexcept
{
    if (std::abs (from - 1.0f) < 1e-6f && std::abs (to - 1.0f) < 1e-6f)
        return;
    if (view.hasBeenCleared())
        return;
    const int n = view.getNumSamples();
    const float step = (to - from) / (float) n;
    for (int ch = 0; ch < view.getNumChannels(); ++ch)
    {
        float* x = view.getWritePointer (ch);
        for (int j = 0; j < n; ++j)
            x[j] *= from + (float) j * step;
    }
}

void IoStage::applyInput (juce::AudioBuffer<float>& view) noexcept
{
    const float g = inGainNow (inGainValue);
    // Keep the output average in step with an input gain change, so that gain match does not
    // take it for a change the plug-in made.
    if (averagesPrimed && currentInGain > 1e-6f && std::abs (g - currentInGain) > 1e-6f)
    {
        const double ratio = (double) g / (double) currentInGain;
        outAverage *= ratio * ratio;
    }
    // Measured beside the output where the dry ring holds this very block, as it does whenever
    // storeDry came first (as it should); otherwise here.
    inputWaits = view.getNumSamples() == dryBlockLength && dryBlockLength <= dryRingSize &&
                 std::min (view.getNumChannels(), 2) == dryBlockChannels;
    if (!inputWaits)
        inPower = inWeigher.power (view, ioSampleRate);
    rampGain (view, currentInGain, g);
    currentInGain = g;
}

bool IoStage::matchOn() const noexcept { return isOn (gainMatchValue) && !isOn (listenValue); }

void IoStage::applyOutput (juce::AudioBuffer<float>& view) noexcept
{
    const int n = view.getNumSamples();
    double outPower = 0.0;
    if (inputWaits)
    {
        const float* ring[2] = {dryRing[0].data(), dryRing[1].data()};
        const int channels = dryBlockChannels;
        if (n == dryBlockLength && std::min (view.getNumChannels(), 2) == channels)
        {
            const float* out[2] = {view.getReadPointer (0), channels > 1 ? view.getReadPointer (1) : nullptr};
            inPower = inWeigher.powerOfRing (ring, dryRingSize - 1, dryBlockStart, channels, n, ioSampleRate,
                                             &outWeigher, out, outPower);
        }
        else
        {
            // Only a caller that changed the block between the stages gets here.
            double unused = 0.0;
            inPower = inWeigher.powerOfRing (ring, dryRingSize - 1, dryBlockStart, channels, dryBlockLength,
                                             ioSampleRate, nullptr, nullptr, unused);
            outPower = outWeigher.power (view, ioSampleRate);
        }
    }
    else
    {
        outPower = outWeigher.power (view, ioSampleRate);
    }
    inputWaits = false;
    dryBlockLength = -1;

    // Input beyond any real signal (above +100 dB) is no programme: one block of it would swell
    // both averages for minutes. The weighers' filters forget it too, or it would ring on in the
    // next blocks' measurements.
    constexpr double absurdPower = 1e10;
    const bool absurd = inPower > absurdPower || outPower > absurdPower;
    if (absurd)
    {
        inWeigher.resetStates();
        outWeigher.resetStates();
    }

    // Near silence leaves the match where it is; the match is followed whether or not it is
    // switched on, so it is ready when it is. It learns only from the processed programme: while
    // listening, the output is what the plug-in takes out, far quieter, and following it would
    // walk the match towards +24 dB, applied in full the moment listen goes off.
    if (inPower >= 1e-7 && !absurd && !isOn (listenValue))
    {
        if (n != smoothingLength || ioSampleRate != smoothingRate)
        {
            const double dt = -(double) n / ioSampleRate;
            averageSmoothing = 1.0 - std::exp (dt);     // 1 s time constant
            matchSmoothing = 1.0 - std::exp (4.0 * dt); // 0.25 s time constant
            smoothingLength = n;
            smoothingRate = ioSampleRate;
        }
        if (averagesPrimed)
        {
            const double k = averageSmoothing;
            inAverage += k * (inPower - inAverage);
            outAverage += k * (outPower - outAverage);
        }
        else
        {
            inAverage = inPower;
            outAverage = std::max (outPower, 1e-12);
            averagesPrimed = true;
        }
        const double target = juce::jlimit (-24.0, 24.0, 10.0 * std::log10 (inAverage / std::max (outAverage, 1e-12)));
        matchDb += (float) (matchSmoothing * (target - matchDb));
    }

    const float g = (matchOn() ? dbToGain (matchDb) : 1.0f) * outGainNow (outGainValue);
    rampGain (view, currentOutGain, g);
    currentOutGain = g;
}

bool IoStage::needsCrossfade() const noexcept { return isOn (bypassValue) || bypassMix > 0.0f; }

void IoStage::crossfadeToDry (juce::AudioBuffer<float>& view) noexcept
{
    const float target = isOn (bypassValue) ? 1.0f : 0.0f;
    if (target == 0.0f && bypassMix <= 0.0f)
        return;

    // The position counts whole samples, so the fade lands on exactly 1 after its 8 ms at any rate.
    // Adding up a float step instead can stop a rounding error short of 1 (768 steps at 96 kHz
    // do) and take a sample more before the output is the delayed input.
    const float step = 1.0f / (float) (ioSampleRate * fadeSeconds);
    const int direction = target > 0.0f ? 1 : -1;
    const int n = view.getNumSamples();
    const int channels = std::min (view.getNumChannels(), 2);
    float* out[2] = {view.getWritePointer (0), channels > 1 ? view.getWritePointer (1) : nullptr};
    for (int j = 0; j < n; ++j)
    {
        fadePosition = juce::jlimit (0, fadeLength, fadePosition + direction);
        bypassMix = fadePosition >= fadeLength ? 1.0f : (float) fadePosition * step;
        for (int ch = 0; ch < channels; ++ch)
            out[ch][j] = out[ch][j] * (1.0f - bypassMix) + drySample (ch, j) * bypassMix;
    }
}

void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& view) noexcept
{
    const int n = view.getNumSamples();
    const int channels = std::min (view.getNumChannels(), 2);
    const bool useTruePeak = truePeak.load (std::memory_order_relaxed);
    bool clipped = false;

    // The filters are fed only while true peak is shown; switched on again, they would still
    // hold samples from when it went off, and the first read would show their peaks.
    if (useTruePeak && !tap.truePeaksFed)
        for (auto& filter : tap.truePeaks)
            filter.reset();
    tap.truePeaksFed = useTruePeak;

    tap.channels.store (channels, std::memory_order_relaxed);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = view.getReadPointer (ch);
        auto& run = tap.runCounters[(size_t) ch];
        const auto stats = measureBlock (x, n);
        const float peak = useTruePeak ? tap.truePeaks[(size_t) ch].blockPeak (x, n) : stats.peak;

        // Only a block that comes near full scale can clip; any other block ends every run.
        if (stats.peak >= nearFullScale)
            clipped |= scanForClips (x, n, run);
        else
            run = 0;

        // The meter may take and reset the fields at any moment, so each one is a single
        // read-modify-write: a block counts exactly once, in this read or the next.
        atomicMax (tap.peak[(size_t) ch], peak);
        tap.sumSquares[(size_t) ch].fetch_add (stats.sumSquares, std::memory_order_relaxed);
    }
    tap.samples.fetch_add (n, std::memory_order_relaxed);
    if (clipped)
        tap.clipped.store (true, std::memory_order_relaxed);
}

void IoStage::publishMatch() noexcept { publishedMatchDb.exchange (matchOn() ? matchDb : 0.0f); }

void IoStage::copyInputBeforeBlock (int channel, float* destination, int count) const noexcept
{
    const auto& ring = dryRing[(size_t) channel];
    const float gain = gainOf (inGainValue);
    for (int j = 0; j < count; ++j)
        destination[j] = gain * ring[(size_t) ((dryBlockStart - count + j) & (dryRingSize - 1))];
}

void IoStage::recoverFromNonFinite() noexcept
{
    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    inWeigher.resetStates();
    outWeigher.resetStates();
    inAverage = outAverage = 0.0;
    averagesPrimed = false;
    matchDb = 0.0f;
    inPower = 0.0;
    // A match that went wrong leaves the output gain at 0 (or worse); start the next block from
    // the gains the parameters ask for rather than fading in from there.
    currentInGain = gainOf (inGainValue);
    currentOutGain = gainOf (outGainValue);
    clearTap (inTap);
    clearTap (outTap);
}
} // namespace family
