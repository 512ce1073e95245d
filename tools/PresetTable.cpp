// Measures what each factory preset does to voices, for the table in README.md and for choosing
// the presets' settings: every file is rendered through the processor with each preset, the
// output lined up with the input (the look-ahead taken out), and compared frame by frame.
//
//   za_preset_table [--try "NAME: id=value, id=value ..."]... FILE...
//
// --try measures a candidate (the defaults with those values) beside the presets.
//
// A frame is 1024 samples, a Hann-windowed spectrum of the input's first channel decides what it
// is: silent below -45 dBFS, an ess when at least half its energy lies above 4 kHz, otherwise
// "elsewhere" (voiced sounds, and the edges of the esses that the reduction may spill into).
//   esses      how far the esses came down: the energy above 4 kHz of the ess frames, in against
//              out (dB)
//   elsewhere  how much every other sounding frame changed, out against in (dB; 0 is untouched)
//   highs      how much the energy above 4 kHz of those other frames changed (dB): the
//              brightness of the voice between the esses, which a de-esser should leave alone
//   air        how much the energy above 12 kHz of all sounding frames changed (dB), which
//              "Band" keeps and "Highs" takes down with each ess; blank for a voice without any
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include <cstdio>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr int frameOrder = 10, frameSize = 1 << frameOrder, blockSize = 512;
constexpr float essSplitHz = 4000.0f, airHz = 12000.0f, silentDb = -45.0f;

struct Candidate
{
    std::string name;
    std::optional<int> preset;                         // a factory preset, or
    std::vector<std::pair<std::string, float>> values; // the defaults with these values
};

struct Figures
{
    double essesDb = 0.0, elsewhereDb = 0.0, highsDb = 0.0;
    std::optional<double> airDb;
    int essFrames = 0, otherFrames = 0;
};

juce::AudioBuffer<float> readAudio (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw std::runtime_error (file.getFullPathName().toStdString() + ": cannot be read");
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) std::min (2u, reader->numChannels), (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

void applyCandidate (SoolAudioProcessor& processor, const Candidate& candidate)
{
    processor.setCurrentProgram (candidate.preset.value_or (0));
    for (const auto& [id, value] : candidate.values)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            throw std::runtime_error ("no parameter " + id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

// The input through the processor, lined up with it sample for sample.
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double rate, const Candidate& candidate)
{
    SoolAudioProcessor processor;
    const int channels = input.getNumChannels();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    applyCandidate (processor, candidate);
    processor.prepareToPlay (rate, blockSize);
    processor.io.truePeak.store (false);
    const int latency = processor.lookaheadSamples();
    const int length = input.getNumSamples();

    juce::AudioBuffer<float> padded (channels, length + latency + blockSize);
    padded.clear();
    for (int ch = 0; ch < channels; ++ch)
        padded.copyFrom (ch, 0, input, ch, 0, length);
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= padded.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (padded.getArrayOfWritePointers(), channels, start, blockSize);
        processor.processBlock (block, midi);
    }
    juce::AudioBuffer<float> output (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        output.copyFrom (ch, 0, padded, ch, latency, length);
    return output;
}

struct FrameEnergy
{
    double total = 0.0, high = 0.0, air = 0.0;
};

FrameEnergy analyse (juce::dsp::FFT& fft, const juce::dsp::WindowingFunction<float>& window, const float* x,
                     double rate)
{
    std::vector<float> data (2 * frameSize, 0.0f);
    std::copy (x, x + frameSize, data.begin());
    window.multiplyWithWindowingTable (data.data(), frameSize);
    fft.performFrequencyOnlyForwardTransform (data.data());
    FrameEnergy e;
    for (int k = 1; k < frameSize / 2; ++k)
    {
        const double hz = k * rate / frameSize, power = (double) data[(size_t) k] * data[(size_t) k];
        e.total += power;
        e.high += hz >= essSplitHz ? power : 0.0;
        e.air += hz >= airHz ? power : 0.0;
    }
    return e;
}

double meanSquare (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return sum / n;
}

Figures compare (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, double rate)
{
    juce::dsp::FFT fft (frameOrder);
    juce::dsp::WindowingFunction<float> window (frameSize, juce::dsp::WindowingFunction<float>::hann, false);
    double essIn = 0, essOut = 0, otherIn = 0, otherOut = 0, highsIn = 0, highsOut = 0, airIn = 0, airOut = 0,
           totalIn = 0;
    Figures f;
    for (int start = 0; start + frameSize <= in.getNumSamples(); start += frameSize)
    {
        double levelIn = 0.0, levelOut = 0.0;
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
        {
            levelIn += meanSquare (in.getReadPointer (ch, start), frameSize);
            levelOut += meanSquare (out.getReadPointer (ch, start), frameSize);
        }
        if (10.0 * std::log10 (levelIn / in.getNumChannels() + 1e-30) < silentDb)
            continue;
        const auto spectrumIn = analyse (fft, window, in.getReadPointer (0, start), rate);
        const auto spectrumOut = analyse (fft, window, out.getReadPointer (0, start), rate);
        totalIn += spectrumIn.total;
        airIn += spectrumIn.air;
        airOut += spectrumOut.air;
        if (spectrumIn.high >= 0.5 * spectrumIn.total)
        {
            essIn += spectrumIn.high;
            essOut += spectrumOut.high;
            ++f.essFrames;
        }
        else
        {
            otherIn += levelIn;
            otherOut += levelOut;
            highsIn += spectrumIn.high;
            highsOut += spectrumOut.high;
            ++f.otherFrames;
        }
    }
    const auto db = [] (double a, double b) { return 10.0 * std::log10 (a / b); };
    f.essesDb = db (essIn, essOut);
    f.elsewhereDb = db (otherOut, otherIn);
    f.highsDb = db (highsOut, highsIn);
    // Below -60 dB of the whole there is no air to speak of (a voice synthesised at 22 kHz).
    if (airIn > 1e-6 * totalIn)
        f.airDb = db (airOut, airIn);
    return f;
}

// One decimal; a change shows its sign, and what rounds to nothing shows none.
std::string decibels (double db, bool signedChange)
{
    const double rounded = std::round (db * 10.0) / 10.0;
    char text[32];
    std::snprintf (text, sizeof text, signedChange && rounded != 0.0 ? "%+.1f dB" : "%.1f dB",
                   std::abs (rounded) == 0.0 ? 0.0 : rounded);
    return text;
}

// "Gentle", or for a candidate what it sets.
std::string describe (const Candidate& c)
{
    if (c.preset)
        return c.name;
    std::string text = c.name + " (";
    for (size_t i = 0; i < c.values.size(); ++i)
        text += (i == 0 ? "" : ", ") + c.values[i].first + " " + juce::String (c.values[i].second).toStdString();
    return text + ")";
}

Candidate parseTry (const std::string& text)
{
    Candidate c;
    const juce::String s (text);
    c.name = s.upToFirstOccurrenceOf (":", false, false).trim().toStdString();
    for (auto pair : juce::StringArray::fromTokens (s.fromFirstOccurrenceOf (":", false, false), ",", ""))
    {
        pair = pair.trim();
        if (pair.isNotEmpty())
            c.values.emplace_back (pair.upToFirstOccurrenceOf ("=", false, false).trim().toStdString(),
                                   pair.fromFirstOccurrenceOf ("=", false, false).trim().getFloatValue());
    }
    return c;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    std::vector<Candidate> candidates;
    for (int i = 0; i < numFactoryPresets; ++i)
        candidates.push_back ({factoryPresets[i].name, i, {}});
    std::vector<juce::File> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--try" && i + 1 < argc)
            candidates.push_back (parseTry (argv[++i]));
        else
            files.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    }
    if (files.empty())
    {
        std::fputs ("usage: za_preset_table [--try \"NAME: id=value, ...\"]... FILE...\n", stderr);
        return 2;
    }

    try
    {
        std::string header = "| preset |", rule = "|---|";
        for (const auto& file : files)
        {
            const auto name = file.getFileNameWithoutExtension().toStdString();
            header += " " + name + ": cut on esses | elsewhere | highs elsewhere | air |";
            rule += "---|---|---|---|";
        }
        std::printf ("%s\n%s\n", header.c_str(), rule.c_str());

        std::vector<std::pair<juce::AudioBuffer<float>, double>> inputs;
        for (const auto& file : files)
        {
            double rate = 0.0;
            auto audio = readAudio (file, rate);
            inputs.emplace_back (std::move (audio), rate);
        }
        for (const auto& candidate : candidates)
        {
            // Appended cell by cell: GCC 12 at -O3 warns falsely about "literal" + std::string.
            std::string row = "|";
            const auto cell = [&row] (const std::string& text)
            {
                row += ' ';
                row += text;
                row += " |";
            };
            cell (describe (candidate));
            for (const auto& [input, rate] : inputs)
            {
                const auto f = compare (input, render (input, rate, candidate), rate);
                cell (decibels (f.essesDb, false));
                cell (decibels (f.elsewhereDb, true));
                cell (decibels (f.highsDb, true));
                cell (f.airDb ? decibels (*f.airDb, true) : std::string());
            }
            std::printf ("%s\n", row.c_str());
            std::fflush (stdout);
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "za_preset_table: %s\n", e.what());
        return 1;
    }
    return 0;
}
