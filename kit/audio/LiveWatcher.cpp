#include "LiveWatcher.h"

namespace family
{
LiveWatcher::LiveWatcher (juce::AudioProcessorValueTreeState& state, std::function<void()> action,
                          juce::String parameterId)
    : tree (state)
    , onChange (std::move (action))
    , id (std::move (parameterId))
{
    // Registering for an unknown id would only leave a dangling listener entry; without the
    // parameter there is nothing to watch.
    if (tree.getParameter (id) != nullptr)
    {
        tree.addParameterListener (id, this);
        startTimer (pollMilliseconds);
    }
}

LiveWatcher::~LiveWatcher()
{
    tree.removeParameterListener (id, this);
    // Nothing pending may reach an owner that is being destroyed.
    stopTimer();
    cancelPendingUpdate();
}

void LiveWatcher::parameterChanged (const juce::String&, float)
{
    pending.store (true);
    // On the thread that built the watcher (the message thread: the editor, a state restore) the
    // report may be posted and comes with the next message rather than the next tick. JUCE's own
    // question "is this the message thread?" takes a lock, so the thread is known from the start.
    if (juce::Thread::getCurrentThreadId() == ownerThread)
        triggerAsyncUpdate();
}

void LiveWatcher::setPolling (bool shouldPoll)
{
    if (!shouldPoll)
    {
        stopTimer();
        return;
    }
    if (tree.getParameter (id) == nullptr || isTimerRunning())
        return;
    startTimer (pollMilliseconds);
    if (pending.load())
        triggerAsyncUpdate();
}

void LiveWatcher::handleAsyncUpdate() { runIfPending(); }

void LiveWatcher::timerCallback() { runIfPending(); }

void LiveWatcher::runIfPending()
{
    if (pending.exchange (false) && onChange)
        onChange();
}
} // namespace family
