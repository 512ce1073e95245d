#include "LiveWatcher.h"

namespace family
{
LiveWatcher::LiveWatcher (juce::AudioProcessorValueTreeState& state, std::function<void()> action, juce::String parameterId)
    : tree (state), onChange (std::move (action)), id (std::move (parameterId))
{
    // Registering for an unknown id would only leave a dangling listener entry; without the
    // parameter there is nothing to watch.
    if (tree.getParameter (id) != nullptr)
        tree.addParameterListener (id, this);
}

LiveWatcher::~LiveWatcher()
{
    tree.removeParameterListener (id, this);
    // A queued update must not reach an owner that is being destroyed.
    cancelPendingUpdate();
}

void LiveWatcher::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

void LiveWatcher::handleAsyncUpdate()
{
    if (onChange)
        onChange();
}
} // namespace family
