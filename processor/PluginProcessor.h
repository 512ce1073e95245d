#pragma once

#include "ParameterIds.h"
#include "SibilanceEngine.h"
#include "kit/audio/IoHost.h"
#include "kit/audio/IoStage.h"
#include "kit/audio/LiveWatcher.h"
#include "kit/prefs/ThemeState.h"
#include <juce_audio_processors/juce_audio_processors.h>

class SoolAudioProcessor : public juce::AudioProcessor, public family::IoHost
{
public:
    SoolAudioProcessor();
    ~SoolAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    const juce::String getName() const override { return "ZA De-Esser"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    // Stops the latency watchers' poll: without an audio thread only the message thread changes
    // parameters, and the watchers report that without a poll.
    void releaseResources() override;
    // Whether both latency watchers look for changes from the audio thread (while prepared).
    bool watchersPoll() const noexcept;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // The programs are the factory presets (FactoryPresets.h). Choosing one sets each parameter
    // it changes as one gesture of its own, so that the host sees and records every change.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState& ioState() override { return parameters; }
    family::IoStage& ioStage() override { return io; }
    const char* ioOutputId() const override { return ParamId::outGain; }
    bool ioHasMatch() const override { return true; }
    bool ioDark() const override { return theme.isDark(); }

    // The look-ahead in samples for the current parameters: the delay and the reported latency.
    int lookaheadSamples() const noexcept;
    // The de-esser without the input/output stage around it.
    void processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    family::IoStage io;
    ThemeState theme;
    SibilanceEngine dsp;

private:
    void reportLatency();
    // The latency watchers look for changes from the audio thread only while it can run.
    void pollWatchers (bool audioRuns);
    SibilanceSettings readSettings() const noexcept;
    void resumeDeEsser (int numChannels, juce::MidiBuffer& midi) noexcept;

    std::unique_ptr<family::LiveWatcher> liveWatcher, lookaheadWatcher;
    // The program last chosen. Not part of the saved state: a project reopens with its own
    // settings, whichever preset they once started from.
    std::atomic<int> currentProgram{0};
    // The latency last reported to the host, for the audio thread (bypass stays in time with it).
    std::atomic<int> reportedLatency{0};

    // Audio thread: whether the de-esser stood still for full bypass, and the input it starts
    // again from when bypass goes off (a delay line's worth per channel).
    bool deEsserStoodStill = false;
    juce::AudioBuffer<float> recentInput{2, SibilanceEngine::lineSize};

    std::atomic<float>* threshold = nullptr;
    std::atomic<float>* lookahead = nullptr;
    std::atomic<float>* lowFreq = nullptr;
    std::atomic<float>* highFreq = nullptr;
    std::atomic<float>* autoBand = nullptr;
    std::atomic<float>* width = nullptr;
    std::atomic<float>* range = nullptr;
    std::atomic<float>* mode = nullptr;
    std::atomic<float>* listen = nullptr;
    std::atomic<float>* live = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoolAudioProcessor)
};
