#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// Small signals and measurements for audio tests: build a test signal in a few lines, then ask
// "how loud is this band in that stretch of the output".
namespace za::test
{
using Samples = std::vector<float>;

inline double twoPi() { return 2.0 * juce::MathConstants<double>::pi; }

// A voiced vowel: a fundamental with harmonics up to `topHz`, falling 6 dB per octave.
inline Samples voicedTone (int numSamples, double sampleRate, double f0 = 220.0, float amplitude = 0.3f,
                           double topHz = 3000.0)
{
    Samples out ((size_t) numSamples, 0.0f);
    const int harmonics = std::max (1, (int) (topHz / f0));
    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;
    for (int i = 0; i < numSamples; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::sin (twoPi() * f0 * h * i / sampleRate + 0.7 * h) / h;
        out[(size_t) i] = (float) (amplitude * v / norm);
    }
    return out;
}

inline Samples sine (int numSamples, double sampleRate, double hz, float amplitude)
{
    Samples out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (twoPi() * hz * i / sampleRate));
    return out;
}

// Noise with a flat spectrum between two frequencies and nothing outside, at an RMS level,
// made in the frequency domain with random phases (repeatable for a seed).
inline Samples bandNoise (int numSamples, double sampleRate, double lowHz, double highHz, float rms, int seed = 1)
{
    int order = 1;
    while ((1 << order) < numSamples)
        ++order;
    const int size = 1 << order;
    std::vector<std::complex<float>> spectrum ((size_t) size), time ((size_t) size);
    juce::Random random (seed);
    for (int k = 1; k < size / 2; ++k)
    {
        const double hz = k * sampleRate / size;
        if (hz < lowHz || hz > highHz)
            continue;
        const auto bin = std::polar (1.0f, (float) (twoPi() * random.nextDouble()));
        spectrum[(size_t) k] = bin;
        spectrum[(size_t) (size - k)] = std::conj (bin);
    }
    juce::dsp::FFT fft (order);
    fft.perform (spectrum.data(), time.data(), true);

    Samples out ((size_t) numSamples);
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        out[(size_t) i] = time[(size_t) i].real();
        sum += (double) out[(size_t) i] * out[(size_t) i];
    }
    const auto scale = (float) (rms / std::sqrt (std::max (sum / numSamples, 1e-30)));
    for (auto& v : out)
        v *= scale;
    return out;
}

// Bursts, like esses in speech: on for `onSeconds` every `periodSeconds`, starting at
// `firstSeconds`, with 5 ms raised-cosine ramps. Multiplies `signal` in place.
inline void gateIntoBursts (Samples& signal, double sampleRate, double firstSeconds, double periodSeconds,
                            double onSeconds)
{
    const double ramp = 0.005;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double t = (double) i / sampleRate - firstSeconds;
        const double phase = t < 0.0 ? -1.0 : std::fmod (t, periodSeconds);
        double g = 0.0;
        if (phase >= 0.0 && phase < onSeconds)
        {
            const double edge = std::min (phase, onSeconds - phase);
            g = edge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / ramp);
        }
        signal[i] *= (float) g;
    }
}

// Whether sample i lies inside a burst of `gateIntoBursts` (ramps included).
inline bool inBurst (int i, double sampleRate, double firstSeconds, double periodSeconds, double onSeconds)
{
    const double t = (double) i / sampleRate - firstSeconds;
    return t >= 0.0 && std::fmod (t, periodSeconds) < onSeconds;
}

inline Samples mix (const Samples& a, const Samples& b)
{
    Samples out (a);
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] += b[i];
    return out;
}

// Mean square of the part of x[start, start + length) between two frequencies, in dB (a sine of
// amplitude 1 inside the band reads about -3 dB). Hann window, zero-padded FFT.
inline float bandLevelDb (const Samples& x, int start, int length, double sampleRate, double lowHz, double highHz)
{
    int order = 1;
    while ((1 << order) < length)
        ++order;
    const int size = 1 << order;
    std::vector<float> work ((size_t) (2 * size), 0.0f);
    double windowPower = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi() * (i + 0.5) / length);
        work[(size_t) i] = (float) (w * x[(size_t) (start + i)]);
        windowPower += w * w;
    }
    juce::dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (work.data(), true);
    double sum = 0.0;
    for (int k = 1; k < size / 2; ++k)
    {
        const double hz = k * sampleRate / size;
        if (hz >= lowHz && hz <= highHz)
            sum += (double) work[(size_t) (2 * k)] * work[(size_t) (2 * k)] +
                   (double) work[(size_t) (2 * k + 1)] * work[(size_t) (2 * k + 1)];
    }
    return (float) (10.0 * std::log10 (2.0 * sum / (size * windowPower) + 1e-30));
}

inline float rmsDb (const Samples& x, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return (float) (10.0 * std::log10 (sum / std::max (length, 1) + 1e-30));
}

// x delayed by `delay` samples, zeros in front.
inline Samples delayed (const Samples& x, int delay)
{
    Samples out (x.size(), 0.0f);
    for (size_t i = (size_t) delay; i < x.size(); ++i)
        out[i] = x[i - (size_t) delay];
    return out;
}

inline bool allFinite (const Samples& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

// Feeds one or two channels through `process (juce::AudioBuffer<float>&)` in blocks, in place,
// with denormals flushed as in the plug-in. `afterBlock (firstSample, numSamples)` runs after
// each block, for reading published values.
template <typename Process, typename AfterBlock>
void runInBlocks (Samples& left, Samples* right, int blockSize, Process&& process, AfterBlock&& afterBlock)
{
    juce::ScopedNoDenormals noDenormals;
    const int total = (int) left.size();
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        float* channels[2] = {left.data() + start, right != nullptr ? right->data() + start : nullptr};
        juce::AudioBuffer<float> block (channels, right != nullptr ? 2 : 1, n);
        process (block);
        afterBlock (start, n);
    }
}

template <typename Process>
void runInBlocks (Samples& left, Samples* right, int blockSize, Process&& process)
{
    runInBlocks (left, right, blockSize, process, [] (int, int) {});
}
} // namespace za::test
