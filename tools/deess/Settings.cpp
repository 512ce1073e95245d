#include "Settings.h"
#include "Failure.h"
#include "ParameterOptions.h"
#include "processor/PluginProcessor.h"
#include <algorithm>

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

BandCheck checkManualBand (SoolAudioProcessor& processor, const std::vector<std::pair<std::string, float>>& given,
                           const std::string& stateName)
{
    const auto raw = [&processor] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };
    const float low = raw (ParamId::lowFreq), high = raw (ParamId::highFreq);
    if (raw (ParamId::autoBand) > 0.5f || low < high)
        return {};

    const auto hz = [] (float f) { return formatNumber (f) + " Hz"; };
    const bool askedHere = std::any_of (given.begin(), given.end(),
                                        [] (const auto& value) {
                                            return value.first == ParamId::autoBand ||
                                                   value.first == ParamId::lowFreq || value.first == ParamId::highFreq;
                                        });
    BandCheck check;
    if (askedHere)
        check.error = "--lowFreq " + hz (low) + " is not below --highFreq " + hz (high) +
                      ": with Auto off the band runs from --lowFreq up to --highFreq";
    else
        check.warning = "--state " + stateName + ": its band is upside down (lowFreq " + hz (low) + ", highFreq " +
                        hz (high) + ", Auto off); rendered as the plug-in plays it, which keeps " + hz (low) +
                        " and raises the high edge to 1.25 times that (" + hz (1.25f * low) + ")";
    return check;
}
} // namespace deess
