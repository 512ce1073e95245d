#pragma once

#include "processor/PluginProcessor.h"
#include <gtest/gtest.h>
#include <vector>

namespace za::test
{
// Sets a parameter to a value in its own unit (dB, ms, Hz, index) the way an editor would.
inline void setParam (SoolAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float rawValue (const SoolAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Every parameter's value in its own unit, in the order of the one list of ids.
inline std::vector<float> allValues (const SoolAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* id : ParamId::all)
        values.push_back (rawValue (p, id));
    return values;
}

// Runs the message loop briefly, so queued async updates are delivered.
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until `done` says so, or two seconds have passed (timers are late on a
// busy machine); returns whether it did.
template <typename Done>
bool pumpMessagesUntil (Done&& done)
{
    for (int waited = 0; waited < 2000 && !done(); waited += 5)
        pumpMessages (5);
    return done();
}
} // namespace za::test
