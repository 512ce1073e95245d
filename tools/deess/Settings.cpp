#include "Settings.h"
#include "Failure.h"
#include "ParameterOptions.h"
#include "processor/PluginProcessor.h"
#include "processor/PluginState.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace
{
// The file's bytes, read only when it is a regular file no larger than a state can be. A device
// or a FIFO would be read forever, a folder not at all; a huge file would be held in memory.
juce::MemoryBlock readSmallRegularFile (const juce::File& file, const std::string& name)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info
    {
    };
    if (::stat (path, &info) != 0)
        throw Failure (name + (errno == ENOENT || errno == ENOTDIR ? ": no such file" : ": cannot be read"));
    const auto refuseKind = [&name] (const mode_t mode)
    {
        if (S_ISDIR (mode))
            throw Failure (name + ": is a folder, not a saved state");
        if (S_ISFIFO (mode))
            throw Failure (name + ": is a FIFO (named pipe), not a saved state file");
        if (S_ISCHR (mode) || S_ISBLK (mode))
            throw Failure (name + ": is a device, not a saved state file");
        if (!S_ISREG (mode))
            throw Failure (name + ": is not a regular file");
    };
    refuseKind (info.st_mode);
    const auto tooLarge = [&name] (std::int64_t bytes)
    {
        return Failure (name + ": is " + std::to_string (bytes) +
                        " bytes; a saved state is a few kilobytes, and za-deess reads one of at most " +
                        std::to_string (largestStateBytes / 1024) + " KB");
    };
    if (info.st_size > largestStateBytes)
        throw tooLarge ((std::int64_t) info.st_size);

    // Opened without waiting (should it have become a FIFO since), and checked again: the name
    // may now lead elsewhere.
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw Failure (name + ": cannot be read");
    juce::MemoryBlock block;
    try
    {
        if (::fstat (fd, &info) != 0)
            throw Failure (name + ": cannot be read");
        refuseKind (info.st_mode);
        // One byte more than allowed tells a file that grew from one that fits.
        block.setSize ((size_t) largestStateBytes + 1);
        size_t got = 0;
        for (;;)
        {
            const auto n = ::read (fd, static_cast<char*> (block.getData()) + got, block.getSize() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw Failure (name + ": cannot be read");
            if (n == 0 || (got += (size_t) n) == block.getSize())
                break;
        }
        if (got > (size_t) largestStateBytes)
            throw tooLarge ((std::int64_t) got);
        block.setSize (got);
    }
    catch (...)
    {
        ::close (fd);
        throw;
    }
    ::close (fd);
    return block;
}

// The lines for values the plug-in plays otherwise than the state writes them.
void noteChangedValues (const juce::MemoryBlock& block, SoolAudioProcessor& probe,
                        const std::vector<ParameterOption>& parameters, const std::string& name,
                        std::vector<std::string>& warnings)
{
    const auto xml = PluginState::readXml (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return;
    for (const auto& p : parameters)
    {
        const auto* element = xml->getChildByAttribute ("id", juce::String (p.id));
        if (element == nullptr || !element->hasAttribute ("value"))
            continue;
        const auto written = element->getStringAttribute ("value");
        const double value = written.getDoubleValue();
        const float played = probe.parameters.getRawParameterValue (p.id)->load();
        const double tolerance = 1e-4 * std::max (1.0, std::abs (value));
        if (std::isfinite (value) && std::abs (value - played) <= tolerance)
            continue;
        const auto unit = p.unit.empty() ? std::string() : " " + p.unit;
        std::string why = std::isfinite (value) && (value < p.start || value > p.end)
                              ? "outside " + formatNumber (p.start) + " to " + formatNumber (p.end) + unit
                              : "between steps of " + formatNumber (p.step) + unit;
        if (!std::isfinite (value) || written.trim().isEmpty() || !written.trim().containsOnly ("+-.0123456789eE"))
            why = "not a number";
        warnings.push_back (name + ": " + p.id + " " + written.toStdString() + " is " + why + "; played as " +
                            p.valueText (played));
    }
}
} // namespace

juce::MemoryBlock readStateFile (const juce::File& file, SoolAudioProcessor& probe,
                                 const std::vector<ParameterOption>& parameters, std::vector<std::string>& warnings)
{
    const auto name = file.getFullPathName().toStdString();
    auto block = readSmallRegularFile (file, name);

    // A block as a host stores it is taken as it is; anything else may be the XML document
    // itself, which goes into the same envelope so that both pass the plug-in's own checks.
    // Editors on some systems start a UTF-8 text with a byte order mark; it is not part of the XML.
    const bool isEnvelope = block.getSize() >= 4 && juce::ByteOrder::littleEndianInt (block.getData()) == 0x21324356;
    if (!isEnvelope)
    {
        const auto* bytes = static_cast<const unsigned char*> (block.getData());
        const size_t bom = block.getSize() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
        const auto* text = (const char*) bytes + bom;
        const int length = (int) (block.getSize() - bom);
        // JUCE's XML reader is given only what it reads safely (the plug-in's own rule).
        auto xml = PluginState::isSafeToParse (text, length) ? juce::parseXML (juce::String::fromUTF8 (text, length))
                                                             : nullptr;
        block.reset();
        if (xml != nullptr)
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
    }
    if (block.isEmpty() || !takesState (probe, block))
        throw Failure (name + ": not a saved ZA De-Esser state");
    noteChangedValues (block, probe, parameters, name, warnings);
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

std::optional<std::string> whyNotInUse (SoolAudioProcessor& processor, const std::string& id)
{
    const bool autoBand = processor.parameters.getRawParameterValue (ParamId::autoBand)->load() > 0.5f;
    if (autoBand && (id == ParamId::lowFreq || id == ParamId::highFreq))
        return "not used with Auto on, which finds the band itself (--auto off sets it by hand)";
    if (!autoBand && id == ParamId::width)
        return "not used with Auto off, where the band runs from --lowFreq to --highFreq";
    return std::nullopt;
}

std::vector<std::string> optionsNotInUse (SoolAudioProcessor& processor,
                                          const std::vector<std::pair<std::string, float>>& given)
{
    std::vector<std::string> notes;
    for (const auto& [id, value] : given)
        if (const auto why = whyNotInUse (processor, id))
            if (std::none_of (notes.begin(), notes.end(), [&id = id] (const auto& n) { return n.rfind ("--" + id + " ", 0) == 0; }))
                notes.push_back ("--" + id + " is " + *why);
    return notes;
}

float highEdgeAsPlayed (SoolAudioProcessor& processor)
{
    const auto raw = [&processor] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };
    return std::max (raw (ParamId::highFreq), 1.25f * raw (ParamId::lowFreq));
}
} // namespace deess
