#pragma once

#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <optional>
#include <vector>

namespace deess
{
// Integrated loudness (EBU R128 / ITU-R BS.1770) and true peak of a stream fed block by block,
// measured by libebur128. Its histogram mode keeps the memory fixed however long the file is.
class LoudnessMeter
{
public:
    // Throws Failure when libebur128 cannot measure at this rate.
    LoudnessMeter (int channels, double sampleRate);
    ~LoudnessMeter();

    // Adds `numSamples` samples of every channel of `block`, from `start`.
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);

    // LUFS; empty when the programme never rose above the absolute gate (silence).
    std::optional<double> integratedLufs() const;
    // dBTP, the larger of the channels; empty for digital silence.
    std::optional<double> truePeakDbtp() const;

private:
    ebur128_state* state = nullptr;
    int numChannels;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
} // namespace deess
