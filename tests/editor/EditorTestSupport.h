#pragma once

// The editor as a host shows it: a processor that has heard a voice, the family's window around the
// de-esser's content, timers ticked by hand as the message thread would, and a count of what the
// host is told.
#include "editor/PluginEditor.h"
#include "kit/ui/ScalingEditor.h"
#include "processor/PluginProcessor.h"
#include "processor/SignalHelpers.h"
#include <gtest/gtest.h>
#include <map>

namespace za::test
{
constexpr double voiceRate = 48000.0;
// One editor tick's worth of audio at 48 kHz (33 ms).
constexpr int tickSamples = 1584;

// A voice-like test signal: a vowel on 180 Hz with "s" bursts of noise between 5.5 and 10 kHz,
// 0.14 s long every 0.45 s. The last burst runs until the end, so a picture taken then shows an ess.
inline Samples voiceWithEsses (double seconds)
{
    const int n = (int) (seconds * voiceRate);
    auto vowel = voicedTone (n, voiceRate, 180.0, 0.25f, 4000.0);
    auto ess = bandNoise (n, voiceRate, 5500.0, 10000.0, 0.12f, 3);
    const double period = 0.45, on = 0.14;
    const double first = std::fmod (seconds - 0.1, period); // a burst is 0.1 s under way at the end
    gateIntoBursts (ess, voiceRate, first, period, on);
    return mix (vowel, ess);
}

// The whole window the host gets, with its parts at hand.
struct Window
{
    explicit Window (SoolAudioProcessor& p)
        : editor (dynamic_cast<family::ScalingEditor*> (p.createEditorIfNeeded()))
        , processor (p)
    {
    }
    ~Window() { processor.editorBeingDeleted (editor.get()); }

    SoolAudioProcessorEditor& content() const
    {
        return *dynamic_cast<SoolAudioProcessorEditor*> (editor->getContent());
    }

    // One tick of every timer of the window, in the order the message thread would run them.
    void tick (bool strip = true) const
    {
        content().timerCallback();
        editor->getInputMeter()->timerCallback();
        editor->getOutputMeter()->timerCallback();
        if (strip)
            editor->getStrip()->timerCallback();
    }

    std::unique_ptr<family::ScalingEditor> editor;
    SoolAudioProcessor& processor;
};

// Plays a signal through the processor in stereo, one editor tick's worth at a time, and ticks the
// window (when there is one) after each, as a host would with the editor open.
inline void play (SoolAudioProcessor& p, const Samples& signal, const Window* window = nullptr)
{
    juce::AudioBuffer<float> buffer (2, tickSamples);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + (size_t) tickSamples <= signal.size(); start += (size_t) tickSamples)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data() + start, tickSamples);
        p.processBlock (buffer, midi);
        if (window != nullptr)
            window->tick ((start / (size_t) tickSamples) % 4 == 0);
    }
}

inline void prepare (SoolAudioProcessor& p, int blockSize = tickSamples)
{
    p.setPlayConfigDetails (2, 2, voiceRate, blockSize);
    p.prepareToPlay (voiceRate, blockSize);
}

// What the host hears about each parameter: gestures begun and ended, values set.
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (SoolAudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[id (index)]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begins[id (index)];
        EXPECT_FALSE (open[id (index)]) << "a second gesture began on " << id (index) << " while one was open";
        open[id (index)] = true;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ends[id (index)];
        EXPECT_TRUE (open[id (index)]) << "a gesture ended on " << id (index) << " that was not open";
        open[id (index)] = false;
    }

    std::string id (int index) const
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return withId->paramID.toStdString();
        return std::to_string (index);
    }
    void clear()
    {
        begins.clear();
        ends.clear();
        changes.clear();
    }
    // Parameters with a gesture, each with how many (begins equal ends once all are closed).
    std::map<std::string, int> gestures() const
    {
        for (const auto& [name, isOpen] : open)
            EXPECT_FALSE (isOpen) << name << " still has a gesture open";
        EXPECT_EQ (begins, ends);
        return begins;
    }

    SoolAudioProcessor& processor;
    std::map<std::string, int> begins, ends, changes;
    std::map<std::string, bool> open;
};

inline juce::RangedAudioParameter& param (SoolAudioProcessor& p, const char* id)
{
    return *p.parameters.getParameter (id);
}

inline float raw (SoolAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// Sets a parameter to a value in its own unit, as automation would.
inline void automate (SoolAudioProcessor& p, const char* id, float value)
{
    param (p, id).setValueNotifyingHost (param (p, id).convertTo0to1 (value));
}
} // namespace za::test
