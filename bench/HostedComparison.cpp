// The built VST3 beside Debian's Calf Deesser (LV2), both hosted through JUCE the way a DAW hosts
// them, on the same speech (the demo voice, 48 kHz stereo) in blocks of 512. The two take turns,
// round after round, each round alternating which goes first; the figure is the median over the
// rounds of our CPU time over Calf's, which a busy machine spoils far less than either time alone.
// Both run with their default settings; ours once with true-peak metering off and once with it on.
#include "BenchSupport.h"
#include "kit/prefs/SharedPreferences.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace za::bench
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int rounds = 21;
const char* const calfUri = "http://calf.sourceforge.net/plugins/Deesser";

juce::AudioBuffer<float> demoVoice()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (ZA_DEMO_VOICE)));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr || reader->numChannels != 2 || reader->sampleRate != rate)
        return audio;
    audio.setSize (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

std::unique_ptr<juce::AudioPluginInstance>
instantiate (juce::AudioPluginFormat& format, const juce::String& identifier,
             const std::function<bool (const juce::PluginDescription&)>& isIt)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);
    for (const auto* type : types)
        if (isIt (*type))
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (*type, rate, blockSize, error);
            if (instance != nullptr)
            {
                instance->setRateAndBufferSizeDetails (rate, blockSize);
                instance->prepareToPlay (rate, blockSize);
            }
            return instance;
        }
    return nullptr;
}

// Our VST3 prepared with true peak as asked: the plug-in reads the family's shared preference.
std::unique_ptr<juce::AudioPluginInstance> ours (juce::VST3PluginFormat& format, bool truePeak)
{
    family::writeSharedPreference (family::prefs::truePeak, truePeak);
    return instantiate (format, ZA_VST3_BUNDLE,
                        [] (const juce::PluginDescription& d)
                        { return d.name == "ZA De-Esser" && d.manufacturerName == "Zembrot Audio"; });
}

// Calf's, picked by its URI among every LV2 plug-in the system has.
std::unique_ptr<juce::AudioPluginInstance> calf (juce::LV2PluginFormat& format)
{
    const auto ids = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true);
    if (!ids.contains (calfUri))
        return nullptr;
    return instantiate (format, calfUri, [] (const juce::PluginDescription&) { return true; });
}

// The whole voice through a plug-in once, in blocks; CPU seconds. Copying each block in costs
// both plug-ins the same (about 0.1 ns a frame).
double pass (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& voice, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    return timed (
        [&]
        {
            for (int start = 0; start + blockSize <= voice.getNumSamples(); start += blockSize)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, voice, ch, start, blockSize);
                plugin.processBlock (block, midi);
            }
        });
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void versusCalf (benchmark::State& state, bool truePeak)
{
    const auto voice = demoVoice();
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    auto us = ours (vst3, truePeak);
    auto them = calf (lv2);
    if (voice.getNumSamples() == 0 || us == nullptr || them == nullptr)
    {
        state.SkipWithError (voice.getNumSamples() == 0 ? "the demo voice is missing"
                             : us == nullptr            ? "the built VST3 did not load"
                                                        : "Calf Deesser is not installed (calf-plugins)");
        return;
    }

    juce::AudioBuffer<float> block (2, blockSize);
    // A first pass each, so that both have learnt the voice and touched all their memory.
    pass (*us, voice, block);
    pass (*them, voice, block);

    const double frames = (double) (voice.getNumSamples() / blockSize * blockSize);
    std::vector<double> ourTimes, calfTimes, ratios;
    int round = 0;
    for (auto _ : state)
    {
        double a = 0.0, b = 0.0;
        if (round++ % 2 == 0)
        {
            a = pass (*us, voice, block);
            b = pass (*them, voice, block);
        }
        else
        {
            b = pass (*them, voice, block);
            a = pass (*us, voice, block);
        }
        state.SetIterationTime (a + b);
        ourTimes.push_back (a);
        calfTimes.push_back (b);
        ratios.push_back (a / b);
    }
    state.counters["ours_ns/frame"] = median (ourTimes) * 1.0e9 / frames;
    state.counters["calf_ns/frame"] = median (calfTimes) * 1.0e9 / frames;
    state.counters["ratio"] = median (ratios);
    state.counters["ratio_min"] = *std::min_element (ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element (ratios.begin(), ratios.end());
}
} // namespace

void registerHostedComparison()
{
    for (const bool truePeak : {false, true})
        benchmark::RegisterBenchmark (
            truePeak ? "VersusCalf/48kHz/stereo/512/TP" : "VersusCalf/48kHz/stereo/512/sample", versusCalf, truePeak)
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond)
            ->Iterations (rounds);
}
} // namespace za::bench
