// Fuzzes restoring the plug-in state: whatever block a host or a damaged project hands over,
// the plug-in survives it, every parameter ends inside its range and on its step, and what it
// then saves restores to exactly the same values.
//
// First byte: 0 mod 3 = the rest is the block as it stands (random and mutated envelopes);
// 1 = the rest is the XML text, wrapped in a valid envelope (lets the fuzzer work on the
// document); 2 = the rest is restored twice, in between the message loop runs.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    za::fuzz::initialise();
    return 0;
}

namespace
{
juce::MemoryBlock wrapText (const std::uint8_t* text, std::size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    out.flush();
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace za::fuzz;
    if (size == 0)
        return 0;

    // A new instance per input, so that any failure reproduces from its input alone; prepared,
    // as in a session, so that the latency it reports is its own from the start.
    SoolAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    const auto kind = data[0] % 3;
    const auto* rest = data + 1;
    const auto restSize = size - 1;

    if (kind == 1)
    {
        const auto block = wrapText (rest, restSize);
        p.setStateInformation (block.getData(), (int) block.getSize());
    }
    else
    {
        // A block that is not a state of ours must change nothing at all.
        const auto xml = PluginState::readXml (rest, (int) restSize);
        const bool qualifies = xml != nullptr && xml->getTagName().equalsIgnoreCase ("STATE");
        const auto before = rawValues (p);
        p.setStateInformation (rest, (int) restSize);
        if (!qualifies && rawValues (p) != before)
            fail ("a block that is not a state changed values", describe (rawValues (p)));
        if (kind == 2)
        {
            dispatchMessages();
            p.setStateInformation (rest, (int) restSize);
        }
    }
    dispatchMessages();

    checkParametersLegal (p);
    checkSaveRestoreRoundTrip (p);
    if (p.getLatencySamples() != p.lookaheadSamples())
        fail ("latency differs from the look-ahead after a restore",
              juce::String (p.getLatencySamples()) + " vs " + juce::String (p.lookaheadSamples()));
    return 0;
}
