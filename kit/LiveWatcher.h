#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

namespace family
{
// Runs an action on the message thread after one parameter has changed. Changes from any thread
// (automation on the audio thread included) fold into one pending update, so a burst gives one call.
class LiveWatcher : public juce::AudioProcessorValueTreeState::Listener,
                    public juce::AsyncUpdater
{
public:
    LiveWatcher (juce::AudioProcessorValueTreeState& state, std::function<void()> action, juce::String parameterId);
    ~LiveWatcher() override;

    void parameterChanged (const juce::String&, float) override;
    void handleAsyncUpdate() override;

private:
    juce::AudioProcessorValueTreeState& tree;
    std::function<void()> onChange;
    juce::String id;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveWatcher)
};
} // namespace family
