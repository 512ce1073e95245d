#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
class IoStage;

// What the shared input/output strip needs from the plug-in it sits in. The scaling editor finds
// it by a dynamic cast of the processor and builds the strip and meters only when it is there.
class IoHost
{
public:
    virtual ~IoHost() = default;

    virtual juce::AudioProcessorValueTreeState& ioState() = 0;
    virtual IoStage& ioStage() = 0;
    // The parameter id the strip's output slider attaches to (the input slider always uses "inGain").
    virtual const char* ioOutputId() const = 0;
    virtual bool ioHasMatch() const = 0;
    virtual bool ioDark() const = 0;
};
} // namespace family
