#pragma once

#include <atomic>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
// Runs an action on the message thread after one parameter has changed. Changes from any thread
// (automation on the audio thread included) fold into one pending run, so a burst gives one call.
// On the audio thread a change only sets a flag, which a message-thread timer picks up: posting a
// message from there would lock the message queue, may grow it and writes to a socket.
class LiveWatcher : public juce::AudioProcessorValueTreeState::Listener, private juce::AsyncUpdater, private juce::Timer
{
public:
    LiveWatcher (juce::AudioProcessorValueTreeState& state, std::function<void()> action, juce::String parameterId);
    ~LiveWatcher() override;

    void parameterChanged (const juce::String&, float) override;

    // How often the message thread looks for changes made on other threads.
    static constexpr int pollMilliseconds = 10;

    // Whether the message thread looks for changes made on other threads (it does from the start).
    // An owner whose audio thread is not running (not prepared, or released) turns it off: then
    // only the message thread changes the parameter, which is reported without the poll, and the
    // process is not woken a hundred times a second for nothing. A change that came in the
    // meantime is reported when the poll starts again.
    void setPolling (bool shouldPoll);
    bool isPolling() const noexcept { return isTimerRunning(); }

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void runIfPending();

    juce::AudioProcessorValueTreeState& tree;
    std::function<void()> onChange;
    juce::String id;
    std::atomic<bool> pending{false};
    const juce::Thread::ThreadID ownerThread = juce::Thread::getCurrentThreadId();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveWatcher)
};
} // namespace family
