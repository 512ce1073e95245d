/*
 * Gives I/O strip tests a host object in which parameters and metering stage are real but no audio
 * runs. Building the host creates the parameter tree from layout() and then hands the stage
 * pointers to four of its live values, so what a test writes with setValue is what the stage
 * reads. The IoHost overrides only give out those members and two flags. Meter readings come from
 * feed, which writes into a tap directly.
 */
#pragma once

// A minimal plug-in for the kit's tests: the parameters the strip attaches to, an I/O stage whose
// taps the tests fill by hand, and a theme the test sets. No de-esser behind it.
#include "kit/audio/IoHost.h"
#include "kit/audio/IoStage.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace za::test
{
// Gives each AudioProcessor override the smallest valid answer, so a derived class only adds what
// its tests need. No editor is created and no state is saved or restored.
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves the buffer untouched. Overriding the float version alone would hide the base class's
    // double overload, so the using-declaration after it brings that back.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// TestProcessor comes first among the bases, so a complete AudioProcessor exists by the time the
// parameter tree is built on *this.
class FakeIoHost : public TestProcessor, public family::IoHost
{
public:
    // withMatch changes only what ioHasMatch() answers; the gainMatch parameter exists in the tree
    // either way.
    explicit FakeIoHost (bool withMatch = true)
        : parameters (*this, nullptr, "STATE", layout())
        , hasMatch (withMatch)
    {
        // These ids must match layout(), since the tree returns null for an id it doesn't know.
        stage.setParameters (parameters.getRawParameterValue ("inGain"), parameters.getRawParameterValue ("outGain"),
                             parameters.getRawParameterValue ("gainMatch"), parameters.getRawParameterValue ("bypass"),
                             nullptr);
    }

    // Static, because it runs in the constructor's initialiser list before any member exists.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        for (const char* id : {"inGain", "outGain"})
            l.add (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID{id, 1}, id, juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f,
                juce::AudioParameterFloatAttributes().withLabel ("dB")));
        for (const char* id : {"gainMatch", "bypass", "live"})
            l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{id, 1}, id, false));
        return l;
    }

    juce::AudioProcessorValueTreeState& ioState() override { return parameters; }
    family::IoStage& ioStage() override { return stage; }
    const char* ioOutputId() const override { return "outGain"; }
    bool ioHasMatch() const override { return hasMatch; }
    bool ioDark() const override { return dark; }

    float value (const char* id) { return parameters.getRawParameterValue (id)->load(); }
    // Takes the value in the parameter's own units and scales it to 0...1: 6 dB on inGain becomes
    // (6 + 24) / 48 = 0.625. The id must be one from layout().
    void setValue (const char* id, float plain)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Puts what one block of the audio thread would leave in a tap.
    static void feed (family::IoStage::MeterTap& tap, int channels, float peak0, float peak1, int samples = 512,
                      bool clipped = false)
    {
        // Peaks keep the larger value and samples add up: feeding 0.3 and then 0.2 leaves a peak
        // of 0.3 and 1024 samples by default. The channel count is replaced each time, and clipped
        // is set here but never cleared.
        tap.channels = channels;
        tap.peak[0] = juce::jmax (tap.peak[0].load(), peak0);
        tap.peak[1] = juce::jmax (tap.peak[1].load(), peak1);
        tap.samples += samples;
        if (clipped)
            tap.clipped = true;
    }

    // Declared before the stage, so it is destroyed after it and the stage's value pointers stay
    // valid for the stage's whole life.
    juce::AudioProcessorValueTreeState parameters;
    family::IoStage stage;
    bool hasMatch;
    bool dark = false;
};
} // namespace za::test
