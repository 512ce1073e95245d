// Fuzzes restoring the plug-in state: whatever block a host or a damaged project hands over,
// the plug-in survives it, every parameter ends inside its range and on its step, and what it
// then saves restores to exactly the same values.
//
// Whether a block was taken is seen from outside (the parameter tree was replaced), and a block
// that was taken must have what any state of ours has, each checked here without the plug-in's
// own reader: the envelope (magic, a length), text that glibc's decoder accepts as UTF-8, a root
// element STATE, and, once restored, a tree no deeper than a state may be, with no element
// naming a property twice and an element for every parameter. A block that was not taken must
// have changed nothing.
//
// First byte: 0 mod 3 = the rest is the block as it stands (random and mutated envelopes);
// 1 = the rest is the XML text, wrapped in a valid envelope (lets the fuzzer work on the
// document); 2 = the rest is restored twice, in between the message loop runs.
#include "FuzzSupport.h"
#include "processor/PluginState.h"
#include <iconv.h>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    za::fuzz::initialise();
    return 0;
}

namespace
{
using za::fuzz::fail;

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

// The text a block carries: after the 8-byte header, as long as its length field says (no
// further than the block goes), up to the first zero byte. Empty when the header is not ours.
std::string_view envelopedText (const std::uint8_t* data, std::size_t size)
{
    if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356u)
        return {};
    const auto length = (std::int32_t) juce::ByteOrder::littleEndianInt (data + 4);
    if (length <= 0)
        return {};
    const std::string_view text (reinterpret_cast<const char*> (data) + 8, std::min ((std::size_t) length, size - 8));
    return text.substr (0, text.find ('\0'));
}

// UTF-8 as glibc decodes it: overlong forms, surrogates and cut sequences are errors there.
bool decodesAsUtf8 (std::string_view text)
{
    const auto decoder = iconv_open ("UTF-32LE", "UTF-8");
    if (decoder == (iconv_t) -1)
        fail ("iconv cannot decode UTF-8");
    std::string in (text), out (4 * text.size() + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size(), toLeft = out.size();
    const auto result = iconv (decoder, &from, &fromLeft, &to, &toLeft);
    iconv_close (decoder);
    return result != (std::size_t) -1 && fromLeft == 0;
}

// The first element, after white space, one leading "<?...?>" and comments, is named STATE in
// any case (JUCE lets white space and comments come between the '<' and the name).
bool rootIsState (std::string_view text)
{
    static constexpr std::string_view space = " \t\n\v\f\r";
    auto skipSpaceAndComments = [&text]
    {
        for (;;)
        {
            text.remove_prefix (std::min (text.size(), text.find_first_not_of (space)));
            if (!text.starts_with ("<!--"))
                return true;
            const auto end = text.find ("-->", 4);
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix (end + 3);
        }
    };
    text.remove_prefix (std::min (text.size(), text.find_first_not_of (space)));
    if (text.starts_with ("<?"))
    {
        const auto end = text.find ("?>");
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix (end + 2);
    }
    if (!skipSpaceAndComments() || !text.starts_with ("<"))
        return false;
    text.remove_prefix (1);
    if (!skipSpaceAndComments())
        return false;
    const auto nameEnd = text.find_first_not_of ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:.");
    return juce::String (std::string (text.substr (0, nameEnd))).equalsIgnoreCase ("STATE");
}

// What the restored tree must be: no deeper than a state may be, no element naming a property
// twice, an element for every parameter.
void checkRestoredTree (const juce::ValueTree& root)
{
    if (!root.getType().toString().equalsIgnoreCase ("STATE"))
        fail ("a state was taken whose root is not STATE", root.getType().toString());
    std::vector<std::pair<juce::ValueTree, int>> pending{{root, 1}};
    while (!pending.empty())
    {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > PluginState::maxNesting)
            fail ("a state nested deeper than a state may be was taken", juce::String (depth));
        std::set<juce::String> names;
        for (int i = 0; i < node.getNumProperties(); ++i)
            if (!names.insert (node.getPropertyName (i).toString()).second)
                fail ("a state naming a property twice was taken", node.getPropertyName (i).toString());
        for (const auto& child : node)
            pending.emplace_back (child, depth + 1);
    }
    for (auto* id : ParamId::all)
        if (!root.getChildWithProperty ("id", id).isValid())
            fail ("a restored state has no element for", id);
}

// Restores a block, and holds the outcome against what a state must be.
void restoreAndCheck (SoolAudioProcessor& p, const std::uint8_t* data, std::size_t size)
{
    const auto before = za::fuzz::rawValues (p);
    const bool taken = za::fuzz::restoreTakes (p, data, (int) size);
    if (!taken)
    {
        if (za::fuzz::rawValues (p) != before)
            fail ("a block that was not taken changed values", za::fuzz::describe (za::fuzz::rawValues (p)));
        return;
    }
    const auto text = envelopedText (data, size);
    if (text.empty())
        fail ("a block without a state envelope was taken");
    if (!decodesAsUtf8 (text))
        fail ("a state whose text is not UTF-8 was taken");
    if (!rootIsState (text))
        fail ("a state whose first element is not STATE was taken", juce::String (std::string (text.substr (0, 80))));
    checkRestoredTree (p.parameters.state);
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
        restoreAndCheck (p, static_cast<const std::uint8_t*> (block.getData()), block.getSize());
    }
    else
    {
        restoreAndCheck (p, rest, restSize);
        if (kind == 2)
        {
            dispatchMessages();
            restoreAndCheck (p, rest, restSize);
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
