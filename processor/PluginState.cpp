#include "PluginState.h"
#include "ParameterIds.h"
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace PluginState
{
namespace
{
constexpr auto npos = std::string_view::npos;

// Well-formed UTF-8 (RFC 3629) up to n bytes or the first zero byte: no stray or missing
// continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF. JUCE's reader
// steps over a malformed sequence by the length its first byte claims, which can carry it past
// the end of the text; JUCE's own check lets overlong forms through, and its reader does not
// write them back as it read them.
bool isWellFormedUtf8 (const unsigned char* s, int n) noexcept
{
    static constexpr unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
    for (int i = 0; i < n && s[i] != 0;)
    {
        const unsigned lead = s[i];
        int extra = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;
        if (n - i <= extra)
            return false;
        unsigned codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned next = s[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// Whether the reference at text[amp] ('&') is closed by ';' as XML asks: "&name;", "&#digits;"
// or "&#xhexdigits;". JUCE's reader looks for the end of one that is not past the end of the text.
bool isClosedReference (std::string_view text, size_t amp) noexcept
{
    auto i = amp + 1;
    const bool numeric = i < text.size() && text[i] == '#';
    const bool hex = numeric && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
    i += numeric ? (hex ? 2u : 1u) : 0u;
    const auto first = i;
    const auto isNameChar = [] (unsigned char c)
    { return std::isalnum (c) != 0 || c == '_' || c == '.' || c == '-' || c == ':'; };
    while (i < text.size() && (hex       ? std::isxdigit ((unsigned char) text[i]) != 0
                               : numeric ? std::isdigit ((unsigned char) text[i]) != 0
                                         : isNameChar ((unsigned char) text[i])))
        ++i;
    return i > first && i < text.size() && text[i] == ';';
}

bool referencesAreClosed (std::string_view text) noexcept
{
    for (auto amp = text.find ('&'); amp != npos; amp = text.find ('&', amp + 1))
        if (!isClosedReference (text, amp))
            return false;
    return true;
}

// An element that names a property twice (in the XML, an attribute repeated, or one given both
// plainly and as "base64:" binary) makes the value a parameter takes and the one saved back
// differ. Each node's names are sorted once: JUCE's XML element finds an attribute by index only
// by walking its list, which made a check by index take minutes on a large state.
bool repeatsAProperty (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> pending{root};
    std::vector<const void*> names;
    while (!pending.empty())
    {
        const auto node = pending.back();
        pending.pop_back();
        names.clear();
        // Identifiers are pooled: two equal names share one address.
        for (int i = 0; i < node.getNumProperties(); ++i)
            names.push_back (node.getPropertyName (i).getCharPointer().getAddress());
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;
        for (const auto& child : node)
            pending.push_back (child);
    }
    return false;
}

// "nan" parses as a number that no clamp brings into range, and a NaN parameter poisons the
// DSP; like any other text that is not a number it reads as 0 and is clamped from there. A
// parameter named twice takes its value from the first element; JUCE would connect it to the
// last, so the later ones are given the first one's value. Everything else is kept.
void settleParameterElements (juce::XmlElement& root)
{
    for (auto* id : ParamId::all)
    {
        auto* first = root.getChildByAttribute ("id", id);
        if (first == nullptr)
            continue;
        if (std::isnan (first->getDoubleAttribute ("value")))
            first->setAttribute ("value", 0);
        for (auto* later = first->getNextElement(); later != nullptr; later = later->getNextElement())
        {
            if (later->getStringAttribute ("id") != id)
                continue;
            if (first->hasAttribute ("value"))
                later->setAttribute ("value", first->getStringAttribute ("value"));
            else
                later->removeAttribute ("value");
        }
    }
}
} // namespace

bool isSafeToParse (const char* s, int n) noexcept
{
    const std::string_view text (s, (size_t) std::max (n, 0));
    auto i = text.find_first_not_of (" \t\r\n");
    if (i == npos)
        return true; // no document at all; the reader refuses it

    // The declaration is the one processing instruction a state has. Anywhere else JUCE's reader
    // skips one inside an element's content and then rolls back to before it to read the text
    // that follows, over and over: the host would hang loading the project.
    if (text.substr (i).starts_with ("<?"))
    {
        const auto end = text.find ("?>", i + 2);
        if (end == npos)
            return false;
        i = end + 2;
    }

    // Past the end of what it is looking for (a comment's end, a quote), JUCE's reader runs on
    // to the end of the text; a limit that is never reached is refused here instead.
    const auto skipPast = [&text] (size_t from, std::string_view end)
    {
        const auto at = text.find (end, from);
        return at == npos ? npos : at + end.size();
    };

    int depth = 0;
    bool inTag = false; // between an element's name and its '>' or "/>"
    while (i < text.size())
    {
        const auto rest = text.substr (i);
        if (inTag)
        {
            if (rest[0] == '"' || rest[0] == '\'')
            {
                const auto close = text.find (rest[0], i + 1);
                if (close == npos || !referencesAreClosed (text.substr (i + 1, close - i - 1)))
                    return false;
                i = close + 1;
            }
            else if (rest[0] == '>')
            {
                inTag = false;
                ++i;
            }
            else if (rest.starts_with ("/>"))
            {
                inTag = false;
                depth = std::max (depth - 1, 0);
                i += 2;
            }
            else if (rest.starts_with ("<!--")) // JUCE skips comments between attributes too
            {
                i = skipPast (i + 4, "-->");
            }
            else if (rest.starts_with ("<?"))
            {
                return false;
            }
            else
            {
                ++i;
            }
        }
        else if (rest[0] == '&')
        {
            if (!isClosedReference (text, i))
                return false;
            ++i;
        }
        else if (rest[0] != '<')
        {
            ++i;
        }
        else if (rest.starts_with ("<!--"))
        {
            i = skipPast (i + 4, "-->");
        }
        else if (rest.starts_with ("<![CDATA["))
        {
            i = skipPast (i + 9, "]]>");
        }
        else if (rest.starts_with ("<?") || rest.starts_with ("<!"))
        {
            // A processing instruction, or a document type declaration: its entities can expand
            // into elements, nested as deep as they like, beyond anything a look at the text sees.
            return false;
        }
        else if (rest.starts_with ("</"))
        {
            depth = std::max (depth - 1, 0);
            i = skipPast (i + 2, ">");
        }
        else
        {
            if (++depth > maxNesting)
                return false;
            inTag = true;
            ++i;
        }
        if (i == npos)
            return false;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const int textLength = std::min (sizeInBytes - 8, length);
    const auto* text = bytes + 8;
    if (length <= 0 || !isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (text), textLength))
        return {};
    // Up to the first zero byte, which ends the text for the reader too.
    const int parsedLength = (int) (std::find (text, text + textLength, '\0') - text);
    if (!isSafeToParse (text, parsedLength))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

void save (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    // The framework writes a value back into the tree only when the parameter changed since the
    // last save, so a restored element keeps its old text ("2).37e0") or none at all. What the
    // host stores should say what the instance does: every parameter's current value, as a number.
    // A restored document may name a parameter twice; only the first is read, and every one is
    // written, so that whichever element a later restore meets first, it says the same.
    for (auto child : state)
        if (auto* value = parameters.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", value->load(), nullptr);
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    auto xml = readXml (data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;
    settleParameterElements (*xml);
    const auto tree = juce::ValueTree::fromXml (*xml);
    if (repeatsAProperty (tree))
        return;
    parameters.replaceState (tree);
}
} // namespace PluginState
