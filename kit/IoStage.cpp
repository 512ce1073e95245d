/*
 * Handles what surrounds the effect in a block: input and output gain, loudness matching, the
 * delayed dry signal for bypass, and the meters. storeDry has to see a block before playDry or
 * crossfadeToDry reads it back, and applyInput has to run before applyOutput, which compares its
 * own measurement with the input power left there. Gains, averages and the bypass mix carry over
 * from block to block, so changes glide instead of jumping. Levels leave through atomics, which
 * another thread can read without a lock.
 */
#include "IoStage.h"
#include "SharedPreferences.h"

namespace family
{
namespace
{
void atomicMax (std::atomic<float>& target, float value) noexcept
{
    float current = target.load (std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends either with value stored or with a
    // higher peak from elsewhere left in place.
    while (value > current && ! target.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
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
        // w is the corner in radians per sample, for example 10568.16 / 48000 = 0.2202. Every
        // coefficient is divided by a0, which spares the sample loop a division.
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
    shelfState = {};
    highPassState = {};
}

// Returns the mean square of the weighted signal over the first two channels at most. Dividing by
// samples times channels makes identical left and right read the same as mono. The filter states
// run on from block to block, so each Weigher must be given one continuous signal.
double IoStage::Weigher::power (const juce::AudioBuffer<float>& view, double rate) noexcept
{
    if (rate != designedRate)
        design (rate);

    const int nc = view.getNumChannels();
    const int n = view.getNumSamples();
    if (nc <= 0 || n <= 0)
        return 0.0;

    const int channels = nc >= 2 ? 2 : 1;
    double sum = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = view.getReadPointer (ch);
        auto& s1 = shelfState[(size_t) ch];
        auto& s2 = highPassState[(size_t) ch];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double y1 = shelf.b0 * in + s1[0];
            // s1[0] takes the old s1[1], so it has to be updated before s1[1] is overwritten; the
            // same holds for s2.
            s1[0] = shelf.b1 * in - shelf.a1 * y1 + s1[1];
            s1[1] = shelf.b2 * in - shelf.a2 * y1;
            const double y2 = highPass.b0 * y1 + s2[0];
            s2[0] = highPass.b1 * y1 - highPass.a1 * y2 + s2[1];
            s2[1] = highPass.b2 * y1 - highPass.a2 * y2;
            sum += y2 * y2;
        }
    }
    return sum / ((double) std::max (n, 1) * channels);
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
    // The mix and both gains start at their present settings, so the first block neither fades nor
    // ramps.
    bypassMix = isOn (bypassValue) ? 1.0f : 0.0f;
    inWeigher.resetStates();
    outWeigher.resetStates();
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
        // The mask wraps the index only if dryRingSize is a power of two.
        for (int j = 0; j < n; ++j)
            ring[(size_t) ((dryPos + j) & (dryRingSize - 1))] = x[j];
    }
    const int latency = juce::jlimit (0, maxDryLatency, latencySamples);
    // The read position is taken before dryPos moves on, so it lies latency samples behind this
    // block's first sample. With dryPos 100 and latency 300 the difference is -200, which the mask
    // turns into dryRingSize - 200. Block and latency together must fit in the ring, or the new
    // samples overwrite the old ones still needed.
    dryBase = (dryPos - latency) & (dryRingSize - 1);
    dryPos = (dryPos + n) & (dryRingSize - 1);
}

bool IoStage::isFullyBypassed() const noexcept
{
    // Both conditions are needed: while the fade towards dry is still running, the processed
    // signal is still heard.
    return isOn (bypassValue) && bypassMix >= 1.0f;
}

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
    // Silence stays silence under a gain, and asking for a write pointer would drop the buffer's
    // cleared mark.
    if (view.hasBeenCleared())
        return;
    const int n = view.getNumSamples();
    const float step = (to - from) / (float) n;
    for (int ch = 0; ch < view.getNumChannels(); ++ch)
    {
        float* x = view.getWritePointer (ch);
        // The last sample stops one step short of the target, where the next block begins: from 1
        // to 2 over four samples gives 1, 1.25, 1.5, 1.75.
        for (int j = 0; j < n; ++j)
            x[j] *= from + (float) j * step;
    }
}

void IoStage::applyInput (juce::AudioBuffer<float>& view) noexcept
{
    const float g = gainOf (inGainValue);
    // Keep the output average in step with an input gain change, so that gain match does not
    // take it for a change the plug-in made.
    if (averagesPrimed && currentInGain > 1e-6f && std::abs (g - currentInGain) > 1e-6f)
    {
        // The average is a power, so the gain ratio counts squared: going from 0.5 to 1 multiplies
        // it by 4.
        const double ratio = (double) g / (double) currentInGain;
        outAverage *= ratio * ratio;
    }
    inPower = inWeigher.power (view, ioSampleRate);
    rampGain (view, currentInGain, g);
    currentInGain = g;
}

bool IoStage::matchOn() const noexcept
{
    return isOn (gainMatchValue) && ! isOn (listenValue);
}

void IoStage::applyOutput (juce::AudioBuffer<float>& view) noexcept
{
    // Measured before the match and the output gain are applied, so the match never reacts to its
    // own correction or to the output control.
    const double outPower = outWeigher.power (view, ioSampleRate);
    const int n = view.getNumSamples();

    // Near silence leaves the match where it is; the match is followed whether or not it is
    // switched on, so it is ready when it is.
    if (inPower >= 1e-7)
    {
        // Using the block's length in seconds keeps the speed independent of block size: 480
        // samples at 48 kHz give dt = -0.01 and k of about 0.00995.
        const double dt = -(double) n / ioSampleRate;
        if (averagesPrimed)
        {
            const double k = 1.0 - std::exp (dt); // 1 s time constant
            inAverage += k * (inPower - inAverage);
            outAverage += k * (outPower - outAverage);
        }
        else
        {
            // The first audible block sets the averages directly, so that they need not climb from
            // zero.
            inAverage = inPower;
            outAverage = std::max (outPower, 1e-12);
            averagesPrimed = true;
        }
        // An input average of 0.04 against an output of 0.01 asks for about +6 dB. The floor keeps
        // the division valid when the output is silent.
        const double target = juce::jlimit (-24.0, 24.0, 10.0 * std::log10 (inAverage / std::max (outAverage, 1e-12)));
        matchDb += (float) ((1.0 - std::exp (4.0 * dt)) * (target - matchDb)); // 0.25 s time constant
    }

    const float g = (matchOn() ? dbToGain (matchDb) : 1.0f) * gainOf (outGainValue);
    rampGain (view, currentOutGain, g);
    currentOutGain = g;
}

bool IoStage::needsCrossfade() const noexcept
{
    // Stays true after bypass is switched off until the mix is back at 0, so the fade out of dry
    // is completed.
    return isOn (bypassValue) || bypassMix > 0.0f;
}

void IoStage::crossfadeToDry (juce::AudioBuffer<float>& view) noexcept
{
    const float target = isOn (bypassValue) ? 1.0f : 0.0f;
    if (target == 0.0f && bypassMix <= 0.0f)
        return;

    const float step = 1.0f / (float) (ioSampleRate * 0.008); // an 8 ms fade at any rate
    const int n = view.getNumSamples();
    const int channels = std::min (view.getNumChannels(), 2);
    float* out[2] = { view.getWritePointer (0), channels > 1 ? view.getWritePointer (1) : nullptr };
    for (int j = 0; j < n; ++j)
    {
        // The last step is cut to what remains, so the mix lands exactly on 0 or 1, as the
        // comparisons elsewhere require. At 48 kHz a full fade takes 384 samples and may span
        // several blocks.
        bypassMix += juce::jlimit (-step, step, target - bypassMix);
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

    tap.channels.store (channels, std::memory_order_relaxed);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = view.getReadPointer (ch);
        // The count lives in the tap, so two full-scale samples ending one block and one starting
        // the next still make a clip.
        auto& run = tap.runCounters[(size_t) ch];
        auto& estimator = tap.truePeaks[(size_t) ch];
        float peak = 0.0f;
        float sum = 0.0f;
        for (int j = 0; j < n; ++j)
        {
            const float v = x[j];
            const float a = std::abs (v);
            // Only the peak reading can use the estimator; clipping is judged on the samples
            // themselves.
            peak = std::max (peak, useTruePeak ? estimator.process (v) : a);
            sum += v * v;
            // Over full scale is a clip at once; at full scale (within 0.0005) the third sample
            // in a row is, since a converter's output stays there when the signal was cut.
            if (a > 1.0f)
                clipped = true;
            else if (a >= 0.9995f)
                clipped |= run++ >= 2;
            else
                run = 0;
        }
        atomicMax (tap.peak[(size_t) ch], peak);
        tap.sumSquares[(size_t) ch].fetch_add (sum, std::memory_order_relaxed);
    }
    tap.samples.fetch_add (n, std::memory_order_relaxed);
    if (clipped)
        tap.clipped.store (true, std::memory_order_relaxed);
}

void IoStage::publishMatch() noexcept
{
    // matchDb goes on following while the match is off or listen is on, but 0 is published then
    // because no match is applied.
    publishedMatchDb.exchange (matchOn() ? matchDb : 0.0f);
}

void IoStage::recoverFromNonFinite() noexcept
{
    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    // The filters and averages feed on their own past values, so a single NaN would stay in them
    // for good. Zeroing the rings lets dryPos stay where it is.
    inWeigher.resetStates();
    outWeigher.resetStates();
    inAverage = outAverage = 0.0;
    averagesPrimed = false;
    matchDb = 0.0f;
    inPower = 0.0;
    clearTap (inTap);
    clearTap (outTap);
}
} // namespace family
