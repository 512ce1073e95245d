// Loads a built VST3 bundle through JUCE's plug-in hosting, as a DAW would, prints what the host
// sees, and runs a synthetic voice with esses through it to show what the de-esser takes out.
//
//   za_check "path/to/ZA De-Esser.vst3"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <cstdio>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A 180 Hz voiced tone with harmonics, interrupted every half second by a 120 ms burst of
// noise band-passed around 7 kHz: a crude "sa-sa-sa".
juce::AudioBuffer<float> syntheticVoice (int samples, std::vector<bool>& isBurst)
{
    juce::AudioBuffer<float> buffer (2, samples);
    // The fixed seed gives the same noise on each run, so printed figures can be compared between
    // builds.
    juce::Random random (7);
    juce::dsp::IIR::Filter<float> bandPass;
    bandPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, 7000.0, 1.5);
    isBurst.assign ((size_t) samples, false);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        float voice = 0.0f;
        for (int h = 1; h <= 6; ++h)
            voice += 0.12f / (float) h * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * h * t);
        // At 48 kHz the first burst spans roughly samples 14400 to 20160, 0.3 s to 0.42 s into
        // each half second.
        const bool burst = std::fmod (t, 0.5) > 0.3 && std::fmod (t, 0.5) < 0.42;
        isBurst[(size_t) i] = burst;
        // The filter runs on every sample and the gate comes after it, so a burst starts with the
        // filter already settled rather than ringing up from silence.
        const float noise = bandPass.processSample (random.nextFloat() * 2.0f - 1.0f) * (burst ? 1.2f : 0.0f);
        const float x = burst ? noise + 0.2f * voice : voice;
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

// Sums the squares of the left channel where the mask equals `wanted`. The mask is indexed in
// input time and the buffer read `offset` samples later, which lines delayed output up with the
// input; the loop stops early enough to keep that read inside the buffer.
double energy (const juce::AudioBuffer<float>& b, const std::vector<bool>& mask, bool wanted, int offset)
{
    double sum = 0.0;
    for (int i = 0; i + offset < b.getNumSamples(); ++i)
        if (mask[(size_t) i] == wanted)
            sum += (double) b.getSample (0, i + offset) * b.getSample (0, i + offset);
    return sum;
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "za_check: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return fail ("usage: za_check <bundle.vst3>");

    // Declared before the format and the plug-in, so JUCE's message manager outlives both.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! bundle.exists())
        return fail ("no such bundle: " + bundle.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return fail ("no VST3 plug-in found in " + bundle.getFullPathName());

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
    if (plugin == nullptr)
        return fail ("could not load the plug-in: " + error);

    const auto& d = *types[0];
    std::printf ("Loaded %s %s by %s (%s), %d parameters\n", d.name.toRawUTF8(), d.version.toRawUTF8(),
                 d.manufacturerName.toRawUTF8(), d.category.toRawUTF8(), plugin->getParameters().size());

    plugin->prepareToPlay (rate, blockSize);
    // Gives messages posted while preparing 50 ms to be handled before the latency is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const int latency = plugin->getLatencySamples();
    std::printf ("Latency at %.0f Hz: %d samples\n", rate, latency);

    std::vector<bool> isBurst;
    const auto input = syntheticVoice ((int) (rate * 3.0), isBurst);
    // The plug-in works in place on this copy, leaving the input intact for the comparison.
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // No block may exceed the size given to prepareToPlay. The 144000 samples make 281 full
        // blocks and a last one of 128.
        const int n = std::min (blockSize, output.getNumSamples() - start);
        // Refers to the output's own memory from `start`, so processing writes straight into it.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();

    // Only the output is read late, by the reported latency.
    const double essIn = energy (input, isBurst, true, 0), essOut = energy (output, isBurst, true, latency);
    const double voiceIn = energy (input, isBurst, false, 0), voiceOut = energy (output, isBurst, false, latency);
    // A ratio of energies takes 10 log10: half the energy prints as -3.0 dB, unchanged as +0.0 dB.
    std::printf ("Esses:  %+.1f dB\nVoice:  %+.1f dB\n", 10.0 * std::log10 (essOut / essIn),
                 10.0 * std::log10 (voiceOut / voiceIn));
    return 0;
}
