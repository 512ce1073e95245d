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

namespace
{
// Walks a text the way JUCE's XML reader does (XmlDocument: the same tokens, the same recovery
// from errors, its recursion kept as a depth count), without its hazards. Skipping what a
// comment or a quoted value holds is only safe where the reader skips it too: a walk of its own
// could pair the quotes differently and hide from view what the reader then meets.
class ReaderWalk
{
public:
    explicit ReaderWalk (std::string_view textToWalk)
        : text (textToWalk)
    {
    }

    bool isSafe()
    {
        // The declaration is the one processing instruction a state has.
        pos = std::min (text.size(), text.find_first_not_of (" \t\r\n"));
        if (rest().starts_with ("<?"))
        {
            const auto end = text.find ("?>", pos + 2);
            if (end == npos)
                return false;
            pos = end + 2;
        }

        // The document element. Without one the reader gives up, and so does the walk.
        const auto space = skipSpace();
        if (space != Space::skipped)
            return space == Space::endOfText;
        if (peek() != '<')
            return !isBeyondAscii (peek());
        for (auto step = openElement(); step == Step::onward;)
            step = inTag ? walkTag() : walkContent();
        return verdict;
    }

private:
    enum class Space
    {
        skipped,
        endOfText,
        refused
    };
    enum class Step
    {
        onward,
        done
    };

    std::string_view rest() const noexcept { return text.substr (pos); }
    unsigned char peek (size_t ahead = 0) const noexcept
    {
        return pos + ahead < text.size() ? (unsigned char) text[pos + ahead] : 0;
    }
    // Beyond ASCII the reader's idea of letters and white space follows the process's locale;
    // where that decides what is markup, the walk refuses rather than guesses.
    static bool isBeyondAscii (unsigned char c) noexcept { return c >= 0x80; }
    static bool isSpace (unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
    static bool isNameChar (unsigned char c) noexcept
    {
        return std::isalnum (c) != 0 || c == '_' || c == '-' || c == ':' || c == '.';
    }

    Step finish (bool safe) noexcept
    {
        verdict = safe;
        return Step::done;
    }

    // The reader's skipNextWhiteSpace: white space, comments and processing instructions. A
    // processing instruction is refused: in an element's content the reader skips it, then rolls
    // back to before it to read the text that follows, over and over, hanging the host.
    Space skipSpace()
    {
        for (;;)
        {
            while (isSpace (peek()))
                ++pos;
            if (pos >= text.size())
                return Space::endOfText;
            if (rest().starts_with ("<?"))
                return Space::refused;
            if (!rest().starts_with ("<!--"))
                return Space::skipped;
            const auto end = text.find ("-->", pos + 4);
            if (end == npos)
                return Space::refused;
            pos = end + 3;
        }
    }

    // Past a name; false when the name runs into characters the locale decides about.
    bool skipName (size_t& length)
    {
        const auto start = pos;
        while (isNameChar (peek()))
            ++pos;
        length = pos - start;
        return !isBeyondAscii (peek());
    }

    // At a '<' that opens an element: its name, then the tag.
    Step openElement()
    {
        ++pos;
        if (peek() == '!')         // a document type or other declaration: its entities can expand into
            return finish (false); // elements, nested as deep as they like, beyond any look at the text
        size_t nameLength = 0;
        if (!skipName (nameLength))
            return finish (false);
        if (nameLength == 0)
        {
            // The reader allows space before the name.
            const auto space = skipSpace();
            if (space == Space::refused)
                return finish (false);
            if (!skipName (nameLength))
                return finish (false);
            // Still no name: the reader gives up on the document, but inside an element only on
            // that element, and reads on in the one around it; the walk cannot follow it there.
            if (nameLength == 0)
                return finish (depth == 0);
        }
        // JUCE reads, converts, writes and frees XML one stack frame per level.
        if (++depth > maxNesting)
            return finish (false);
        inTag = true;
        return Step::onward;
    }

    // The element ends (after "/>", its end tag, or an error the reader carries on from).
    Step closeElement() noexcept
    {
        inTag = false;
        return --depth == 0 ? finish (true) : Step::onward; // the reader reads no further
    }

    // Between an element's name and its '>' or "/>": attributes.
    Step walkTag()
    {
        const auto space = skipSpace();
        if (space == Space::refused)
            return finish (false);
        if (space == Space::endOfText)
            return finish (true);
        const auto c = peek();
        if (c == '/' && peek (1) == '>')
        {
            pos += 2;
            return closeElement();
        }
        if (c == '>')
        {
            ++pos;
            inTag = false;
            return Step::onward;
        }
        if (isBeyondAscii (c))
            return finish (false);
        if (!isNameChar (c))
            return closeElement(); // "illegal character": the element ends here

        size_t nameLength = 0;
        if (!skipName (nameLength) || skipSpace() == Space::refused || isBeyondAscii (peek()))
            return finish (false);
        if (pos >= text.size())
            return finish (true);
        if (text[pos++] != '=')
            return closeElement(); // "expected '='"
        if (skipSpace() == Space::refused || isBeyondAscii (peek()))
            return finish (false);
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return closeElement(); // no value: the reader ends the element without a word
        const auto close = text.find ((char) quote, pos + 1);
        // A value left open, or holding a reference not closed by ';': the reader would read on
        // past the end of the text.
        if (close == npos || !referencesAreClosed (text.substr (pos + 1, close - pos - 1)))
            return finish (false);
        pos = close + 1;
        return Step::onward;
    }

    // An element's content: child elements, end tag, CDATA sections, text.
    Step walkContent()
    {
        const auto textFrom = pos;
        const auto space = skipSpace();
        if (space == Space::refused)
            return finish (false);
        if (space == Space::endOfText)
            return finish (true);
        if (peek() == '<')
        {
            if (peek (1) == '/')
            {
                const auto end = text.find ('>', pos);
                if (end != npos)
                    pos = end + 1;
                return closeElement();
            }
            if (rest().starts_with ("<![CDATA["))
            {
                const auto end = text.find ("]]>", pos + 9);
                if (end == npos)
                    return finish (false);
                pos = end + 3;
                return Step::onward;
            }
            return openElement();
        }

        // Text, from where the white space began, up to the next markup.
        pos = textFrom;
        for (;;)
        {
            if (pos >= text.size())
                return finish (true);
            if (peek() == '<')
            {
                if (!rest().starts_with ("<!--"))
                    return Step::onward;
                const auto end = text.find ("-->", pos + 4);
                if (end == npos)
                    return finish (false);
                pos = end + 3;
            }
            else if (peek() == '&')
            {
                if (!isClosedReference (text, pos))
                    return finish (false);
                pos = text.find (';', pos) + 1;
            }
            else
            {
                ++pos;
            }
        }
    }

    std::string_view text;
    size_t pos = 0;
    int depth = 0;
    bool inTag = false;
    bool verdict = true;
};
} // namespace

static void dropTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        dropTextElements (*child);
}

bool isSafeToParse (const char* s, int n) noexcept
{
    return ReaderWalk (std::string_view (s, (size_t) std::max (n, 0))).isSafe();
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
    // A state has no text between its tags; a tree cannot hold any, and JUCE's conversion would
    // drop it with an assertion.
    dropTextElements (*xml);
    settleParameterElements (*xml);
    const auto tree = juce::ValueTree::fromXml (*xml);
    if (repeatsAProperty (tree))
        return;
    parameters.replaceState (tree);

    // The framework leaves a parameter alone when its restored value means what it already holds:
    // a switch the host left at 0.61 stays there although it reads "on". A host reads back what it
    // restored, so each parameter is set to exactly the restored value where it differs; where
    // nothing differs the host hears of nothing.
    //
    // Under LV2 the parameter cannot tell: JUCE's wrapper snaps what the host sends to a step
    // before the parameter sees it (0.61 arrives as 1), while the host keeps its own 0.61. There
    // every restored value is told to the host, the same value again where its copy was right.
    const bool hostMayHoldOtherValues = parameters.processor.wrapperType == juce::AudioProcessor::wrapperType_LV2;
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* raw = parameters.getRawParameterValue (ranged->getParameterID()))
            {
                const float restored = ranged->convertTo0to1 (raw->load());
                if (ranged->getValue() != restored)
                    ranged->setValueNotifyingHost (restored);
                else if (hostMayHoldOtherValues)
                    ranged->sendValueChangedMessageToListeners (restored);
            }
}
} // namespace PluginState
