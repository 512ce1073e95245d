#include "PluginProcessor.h"
#include "FactoryPresets.h"
#include "Lookahead.h"
#include "PluginState.h"
#include "editor/PluginEditor.h"
#include "kit/ui/ScalingEditor.h"
#include "kit/prefs/SharedPreferences.h"
#include <bit>
#include <cstdint>

namespace
{
bool isOn (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.5f;
}

float valueOr (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// True when a sample of the view is NaN or infinite, i.e. has every exponent bit set. Done on the
// bits with integer operations, which vectorise without any licence to reorder float maths.
bool hasNonFinite (const juce::AudioBuffer<float>& view) noexcept
{
    const int n = view.getNumSamples();
    std::uint32_t found = 0;
    for (int ch = 0; ch < view.getNumChannels(); ++ch)
    {
        const float* x = view.getReadPointer (ch);
        for (int j = 0; j < n; ++j)
        {
            const auto bits = std::bit_cast<std::uint32_t> (x[j]);
            found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
        }
    }
    return found != 0;
}

// Silences the block and resets every state a NaN or infinity in it may have reached. The whole
// block goes, not just the broken samples: the rest came from the same poisoned filters and
// gains and may be loud garbage.
void recoverFromNonFinite (juce::AudioBuffer<float>& view, family::IoStage& io, SibilanceEngine* deEsser) noexcept
{
    view.clear();
    io.recoverFromNonFinite();
    if (deEsser != nullptr)
        deEsser->recoverFromNonFinite();
}
} // namespace

SoolAudioProcessor::SoolAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "STATE", createLayout())
    , theme (parameters.state)
{
    io.setParameters (
        parameters.getRawParameterValue (ParamId::inGain), parameters.getRawParameterValue (ParamId::outGain),
        parameters.getRawParameterValue (ParamId::gainMatch), parameters.getRawParameterValue (ParamId::bypass),
        parameters.getRawParameterValue (ParamId::listen));

    threshold = parameters.getRawParameterValue (ParamId::threshold);
    lookahead = parameters.getRawParameterValue (ParamId::lookahead);
    lowFreq = parameters.getRawParameterValue (ParamId::lowFreq);
    highFreq = parameters.getRawParameterValue (ParamId::highFreq);
    autoBand = parameters.getRawParameterValue (ParamId::autoBand);
    width = parameters.getRawParameterValue (ParamId::width);
    range = parameters.getRawParameterValue (ParamId::range);
    mode = parameters.getRawParameterValue (ParamId::mode);
    listen = parameters.getRawParameterValue (ParamId::listen);
    live = parameters.getRawParameterValue (ParamId::live);
    bypassParameter = parameters.getParameter (ParamId::bypass);

    // Last: a watcher may report the latency at once, which reads the values above.
    liveWatcher = std::make_unique<family::LiveWatcher> (
        parameters, [this] { reportLatency(); }, ParamId::live);
    lookaheadWatcher = std::make_unique<family::LiveWatcher> (
        parameters, [this] { reportLatency(); }, ParamId::lookahead);
    // Until the host prepares the processor no audio thread can change them.
    pollWatchers (false);
}

void SoolAudioProcessor::pollWatchers (bool audioRuns)
{
    liveWatcher->setPolling (audioRuns);
    lookaheadWatcher->setPolling (audioRuns);
}

void SoolAudioProcessor::releaseResources() { pollWatchers (false); }

bool SoolAudioProcessor::watchersPoll() const noexcept
{
    return liveWatcher->isPolling() && lookaheadWatcher->isPolling();
}

SoolAudioProcessor::~SoolAudioProcessor()
{
    // The watchers go before the tree they listen to.
    liveWatcher.reset();
    lookaheadWatcher.reset();
}

juce::AudioProcessorParameter* SoolAudioProcessor::getBypassParameter() const
{
    // Hosts ask on every block: the parameter is found by id once.
    return bypassParameter;
}

juce::AudioProcessorEditor* SoolAudioProcessor::createEditor()
{
    // The de-esser's own content inside the family's window, with its meters and input/output strip.
    return new family::ScalingEditor (*this, std::make_unique<SoolAudioProcessorEditor> (*this));
}

bool SoolAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo()) && out == in;
}

int SoolAudioProcessor::lookaheadSamples() const noexcept
{
    return sool::lookaheadSamplesFor (dsp.getSampleRate(), valueOr (lookahead, 0.0f), isOn (live));
}

void SoolAudioProcessor::reportLatency()
{
    // The host hears of the latency every time, once: JUCE's setLatencySamples already tells it
    // when the number changes, so the explicit report is only needed when it did not.
    const int samples = lookaheadSamples();
    reportedLatency.store (samples, std::memory_order_relaxed);
    if (samples != getLatencySamples())
        setLatencySamples (samples);
    else
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true));
}

void SoolAudioProcessor::prepareToPlay (double sampleRate, int)
{
    io.prepare (sampleRate);
    dsp.prepare (sampleRate);
    deEsserStoodStill = false;
    reportLatency();
    pollWatchers (true);
}

SibilanceSettings SoolAudioProcessor::readSettings() const noexcept
{
    SibilanceSettings s;
    s.threshold = valueOr (threshold, s.threshold);
    s.range = valueOr (range, s.range);
    s.width = valueOr (width, s.width);
    s.lowFreq = valueOr (lowFreq, s.lowFreq);
    s.highFreq = valueOr (highFreq, s.highFreq);
    s.autoBand = isOn (autoBand);
    s.highsMode = isOn (mode);
    s.listen = isOn (listen);
    s.lookaheadSamples = lookaheadSamples();
    return s;
}

void SoolAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    dsp.process (buffer, readSettings());
}

// While bypassed the de-esser stood still: its look-ahead lines, envelopes and filters hold the
// audio of when bypass went on, maybe minutes ago, which the fade back would play. It starts
// again from the input of the last moments instead, as if it had never stopped, so the fade back
// runs between two signals in time with each other. (The de-esser's output for that input is
// not wanted; only the state it leaves.)
void SoolAudioProcessor::resumeDeEsser (int numChannels, juce::MidiBuffer& midi) noexcept
{
    dsp.clearRunningState();
    const int channels = std::min (numChannels, 2);
    const int length = recentInput.getNumSamples();
    for (int ch = 0; ch < channels; ++ch)
        io.copyInputBeforeBlock (ch, recentInput.getWritePointer (ch), length);
    juce::AudioBuffer<float> history (recentInput.getArrayOfWritePointers(), channels, length);
    processMain (history, midi);
}

void SoolAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int nc = std::min (buffer.getNumChannels(), getMainBusNumInputChannels());
    if (n <= 0 || nc <= 0)
    {
        processMain (buffer, midi);
        return;
    }

    // A view of the main bus built from write pointers, so it is never marked clear and the
    // gain ramps always act. Fewer than 32 channels keep their pointers inside the buffer.
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), nc, n);

    // NaN or infinity is the host's fault, but it must not take the plug-in down: a block with
    // one is played as silence and every state it reached starts afresh, so the next finite
    // block comes out finite. The output is checked as well, for finite input that overflowed.
    const bool inputBroken = hasNonFinite (view);

    // The framework's latency is a plain int that the watchers write on the message thread;
    // the audio thread reads the same number from our own atomic copy.
    io.storeDry (view, reportedLatency.load (std::memory_order_relaxed));
    if (io.isFullyBypassed())
    {
        io.playDry (view);
        deEsserStoodStill = true;
        // Only the dry rings and the meters have seen this input; the de-esser stands still.
        if (inputBroken || hasNonFinite (view))
            recoverFromNonFinite (view, io, nullptr);
        return;
    }

    if (deEsserStoodStill)
    {
        resumeDeEsser (nc, midi);
        deEsserStoodStill = false;
    }
    io.applyInput (view);
    io.feedMeter (io.inTap, view);
    processMain (buffer, midi);
    io.applyOutput (view);
    if (io.needsCrossfade())
        io.crossfadeToDry (view);
    if (inputBroken || hasNonFinite (view))
        recoverFromNonFinite (view, io, &dsp);
    io.feedMeter (io.outTap, view);
    io.publishMatch();
}

int SoolAudioProcessor::getNumPrograms() { return numFactoryPresets; }

int SoolAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

const juce::String SoolAudioProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, numFactoryPresets) ? juce::String (factoryPresets[index].name)
                                                               : juce::String();
}

void SoolAudioProcessor::setCurrentProgram (int index)
{
    if (!juce::isPositiveAndBelow (index, numFactoryPresets))
        return;
    currentProgram.store (index);
    factoryPresets[index].settings.forEach (
        [this] (const char* id, float value)
        {
            auto* parameter = parameters.getParameter (id);
            const float normalised = parameter->convertTo0to1 (value);
            // A setting already where the preset wants it is left alone: the host would
            // record a change that changes nothing.
            if (parameter->getValue() == normalised)
                return;
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (normalised);
            parameter->endChangeGesture();
        });
}

void SoolAudioProcessor::getStateInformation (juce::MemoryBlock& destData) { PluginState::save (parameters, destData); }

void SoolAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    PluginState::restore (parameters, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new SoolAudioProcessor(); }
