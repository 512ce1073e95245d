#include "Settings.h"
#include "Failure.h"
#include "processor/PluginProcessor.h"

namespace deess
{
void Settings::applyTo (SoolAudioProcessor& processor) const
{
    if (state.has_value())
        processor.setStateInformation (state->getData(), (int) state->getSize());
    for (const auto& [id, value] : values)
        if (auto* parameter = processor.parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

namespace
{
// Whether the plug-in takes the block, asked of the plug-in itself: a restore replaces the
// whole state tree, so a mark set on the tree before is gone exactly when the block was taken.
bool takesState (SoolAudioProcessor& processor, const juce::MemoryBlock& block)
{
    static const juce::Identifier mark ("zaDeessProbe");
    processor.parameters.state.setProperty (mark, true, nullptr);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    const bool taken = !processor.parameters.state.hasProperty (mark);
    processor.parameters.state.removeProperty (mark, nullptr);
    return taken;
}
} // namespace

juce::MemoryBlock readStateFile (const juce::File& file, SoolAudioProcessor& probe)
{
    const auto name = file.getFullPathName().toStdString();
    if (!file.existsAsFile())
        throw Failure (name + ": no such file");
    juce::MemoryBlock block;
    if (!file.loadFileAsData (block))
        throw Failure (name + ": cannot be read");

    // A block as a host stores it is taken as it is; anything else may be the XML document
    // itself, which goes into the same envelope so that both pass the plug-in's own checks.
    const bool isEnvelope = block.getSize() >= 4 && juce::ByteOrder::littleEndianInt (block.getData()) == 0x21324356;
    if (!isEnvelope)
    {
        auto xml = juce::parseXML (block.toString());
        block.reset();
        if (xml != nullptr)
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
    }
    if (block.isEmpty() || !takesState (probe, block))
        throw Failure (name + ": not a saved ZA De-Esser state");
    return block;
}
} // namespace deess
