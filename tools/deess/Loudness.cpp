#include "Loudness.h"
#include "Failure.h"
#include <cmath>

namespace deess
{
LoudnessMeter::LoudnessMeter (int channels, double sampleRate)
    : numChannels (channels)
{
    state = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    if (state == nullptr)
        throw Failure ("loudness cannot be measured at " + std::to_string (std::lround (sampleRate)) + " Hz");
}

LoudnessMeter::~LoudnessMeter() { ebur128_destroy (&state); }

void LoudnessMeter::add (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    interleaved.resize ((size_t) (numSamples * numChannels));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = block.getReadPointer (ch, start);
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) (i * numChannels + ch)] = x[i];
    }
    ebur128_add_frames_float (state, interleaved.data(), (size_t) numSamples);
}

std::optional<double> LoudnessMeter::integratedLufs() const
{
    double lufs = 0.0;
    if (ebur128_loudness_global (state, &lufs) != EBUR128_SUCCESS || !std::isfinite (lufs))
        return std::nullopt;
    return lufs;
}

std::optional<double> LoudnessMeter::truePeakDbtp() const
{
    double peak = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        double channelPeak = 0.0;
        if (ebur128_true_peak (state, (unsigned) ch, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max (peak, channelPeak);
    }
    if (!(peak > 0.0))
        return std::nullopt;
    return 20.0 * std::log10 (peak);
}
} // namespace deess
