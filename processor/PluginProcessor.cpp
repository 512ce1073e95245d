#include "PluginProcessor.h"
#include "Lookahead.h"
#include "editor/PluginEditor.h"
#include "kit/ScalingEditor.h"
#include "kit/SharedPreferences.h"
#include <bit>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace
{
bool isOn (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.5f;
}

float valueOr (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// True when a sample of the view is NaN or infinite, i.e. has every exponent bit set. Done on the
// bits with integer operations, which vectorise without any licence to reorder float maths.
bool hasNonFinite (const juce::AudioBuffer<float>& view) noexcept
{
    const int n = view.getNumSamples();
    std::uint32_t found = 0;
    for (int ch = 0; ch < view.getNumChannels(); ++ch)
    {
        const float* x = view.getReadPointer (ch);
        for (int j = 0; j < n; ++j)
        {
            const auto bits = std::bit_cast<std::uint32_t> (x[j]);
            found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
        }
    }
    return found != 0;
}

// Silences the block and resets every state a NaN or infinity in it may have reached. The whole
// block goes, not just the broken samples: the rest came from the same poisoned filters and
// gains and may be loud garbage.
void recoverFromNonFinite (juce::AudioBuffer<float>& view, family::IoStage& io, SibilanceEngine* deEsser) noexcept
{
    view.clear();
    io.recoverFromNonFinite();
    if (deEsser != nullptr)
        deEsser->recoverFromNonFinite();
}

// Well-formed UTF-8 (RFC 3629) up to n bytes or the first zero byte: no stray or missing
// continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF. JUCE's own
// check lets overlong forms through, and its XML reader does not write them back as it read them.
bool isWellFormedUtf8 (const unsigned char* s, int n) noexcept
{
    static constexpr unsigned smallest[] = { 0, 0x80, 0x800, 0x10000 };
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

// A processing instruction ("<?...?>") anywhere but in the declaration at the very start. JUCE's
// reader skips one inside an element's content and then rolls back to before it to read the text
// that follows, over and over: the host would hang loading the project. A state never holds one.
bool hasInnerProcessingInstruction (const char* s, int n) noexcept
{
    const std::string_view text (s, (size_t) n);
    const auto start = text.find_first_not_of (" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    auto rest = text.substr (start);
    if (rest.starts_with ("<?"))
    {
        const auto end = rest.find ("?>", 2);
        if (end == std::string_view::npos)
            return false; // not a document at all; the parser refuses it
        rest = rest.substr (end + 2);
    }
    return rest.find ("<?") != std::string_view::npos;
}

// An entity or character reference that is not closed by ';' (XML requires it). JUCE's reader
// looks for the end of such a reference past the end of the text when it is cut short there.
bool hasUnclosedReference (const char* s, int n) noexcept
{
    const std::string_view text (s, (size_t) n);
    for (auto amp = text.find ('&'); amp != std::string_view::npos; amp = text.find ('&', amp + 1))
    {
        auto i = amp + 1;
        const bool numeric = i < text.size() && text[i] == '#';
        const bool hex = numeric && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
        i += numeric ? (hex ? 2u : 1u) : 0u;
        const auto first = i;
        while (i < text.size()
               && (hex ? std::isxdigit ((unsigned char) text[i]) != 0
                       : numeric ? std::isdigit ((unsigned char) text[i]) != 0
                                 : (std::isalnum ((unsigned char) text[i]) != 0 || text[i] == '_' || text[i] == '.'
                                    || text[i] == '-' || text[i] == ':')))
            ++i;
        if (i == first || i >= text.size() || text[i] != ';')
            return true;
    }
    return false;
}

// An element that names an attribute twice makes a document that is not well-formed XML. JUCE's
// reader keeps both, and then the value a parameter takes and the one saved back can differ, so
// such a state is refused as a whole, like any other broken document.
bool repeatsAnAttribute (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        const int n = e->getNumAttributes();
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (e->getAttributeName (i) == e->getAttributeName (j))
                    return true;
        for (const auto* child : e->getChildIterator())
            pending.push_back (child);
    }
    return false;
}
} // namespace

SoolAudioProcessor::SoolAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "STATE", createLayout()),
      theme (parameters.state)
{
    liveWatcher = std::make_unique<family::LiveWatcher> (parameters, [this] { reportLatency(); }, ParamId::live);
    lookaheadWatcher = std::make_unique<family::LiveWatcher> (parameters, [this] { reportLatency(); }, ParamId::lookahead);

    io.setParameters (parameters.getRawParameterValue (ParamId::inGain),
                      parameters.getRawParameterValue (ParamId::outGain),
                      parameters.getRawParameterValue (ParamId::gainMatch),
                      parameters.getRawParameterValue (ParamId::bypass),
                      parameters.getRawParameterValue (ParamId::listen));

    threshold = parameters.getRawParameterValue (ParamId::threshold);
    lookahead = parameters.getRawParameterValue (ParamId::lookahead);
    lowFreq = parameters.getRawParameterValue (ParamId::lowFreq);
    highFreq = parameters.getRawParameterValue (ParamId::highFreq);
    autoBand = parameters.getRawParameterValue (ParamId::autoBand);
    width = parameters.getRawParameterValue (ParamId::width);
    range = parameters.getRawParameterValue (ParamId::range);
    mode = parameters.getRawParameterValue (ParamId::mode);
    listen = parameters.getRawParameterValue (ParamId::listen);
}

SoolAudioProcessor::~SoolAudioProcessor()
{
    // The watchers go before the tree they listen to.
    liveWatcher.reset();
    lookaheadWatcher.reset();
}

juce::AudioProcessorParameter* SoolAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParamId::bypass);
}

juce::AudioProcessorEditor* SoolAudioProcessor::createEditor()
{
    // The de-esser's own content inside the family's window, with its meters and input/output strip.
    return new family::ScalingEditor (*this, std::make_unique<SoolAudioProcessorEditor> (*this));
}

bool SoolAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo()) && out == in;
}

int SoolAudioProcessor::lookaheadSamples() const noexcept
{
    // "live" is looked up by id each time, as the latency action and the block both need it.
    const auto* live = parameters.getRawParameterValue (ParamId::live);
    return sool::lookaheadSamplesFor (dsp.getSampleRate(), valueOr (lookahead, 0.0f), isOn (live));
}

void SoolAudioProcessor::reportLatency()
{
    // The host hears of the latency every time, once: JUCE's setLatencySamples already tells it
    // when the number changes, so the explicit report is only needed when it did not.
    const int samples = lookaheadSamples();
    reportedLatency.store (samples, std::memory_order_relaxed);
    if (samples != getLatencySamples())
        setLatencySamples (samples);
    else
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true));
}

void SoolAudioProcessor::prepareToPlay (double sampleRate, int)
{
    io.prepare (sampleRate);
    dsp.prepare (sampleRate);
    reportLatency();
}

SibilanceSettings SoolAudioProcessor::readSettings() const noexcept
{
    SibilanceSettings s;
    s.threshold = valueOr (threshold, s.threshold);
    s.range = valueOr (range, s.range);
    s.width = valueOr (width, s.width);
    s.lowFreq = valueOr (lowFreq, s.lowFreq);
    s.highFreq = valueOr (highFreq, s.highFreq);
    s.autoBand = isOn (autoBand);
    s.highsMode = isOn (mode);
    s.listen = isOn (listen);
    s.lookaheadSamples = lookaheadSamples();
    return s;
}

void SoolAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    dsp.process (buffer, readSettings());
}

void SoolAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int nc = std::min (buffer.getNumChannels(), getMainBusNumInputChannels());
    if (n <= 0 || nc <= 0)
    {
        processMain (buffer, midi);
        return;
    }

    // A view of the main bus built from write pointers, so it is never marked clear and the
    // gain ramps always act. Fewer than 32 channels keep their pointers inside the buffer.
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), nc, n);

    // NaN or infinity is the host's fault, but it must not take the plug-in down: a block with
    // one is played as silence and every state it reached starts afresh, so the next finite
    // block comes out finite. The output is checked as well, for finite input that overflowed.
    const bool inputBroken = hasNonFinite (view);

    // The framework's latency is a plain int that the watchers write on the message thread;
    // the audio thread reads the same number from our own atomic copy.
    io.storeDry (view, reportedLatency.load (std::memory_order_relaxed));
    if (io.isFullyBypassed())
    {
        io.playDry (view);
        // Only the dry rings and the meters have seen this input; the de-esser stands still.
        if (inputBroken || hasNonFinite (view))
            recoverFromNonFinite (view, io, nullptr);
        return;
    }

    io.applyInput (view);
    io.feedMeter (io.inTap, view);
    processMain (buffer, midi);
    io.applyOutput (view);
    if (io.needsCrossfade())
        io.crossfadeToDry (view);
    if (inputBroken || hasNonFinite (view))
        recoverFromNonFinite (view, io, &dsp);
    io.feedMeter (io.outTap, view);
    io.publishMatch();
}

void SoolAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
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
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> SoolAudioProcessor::readStateXml (const void* data, int sizeInBytes)
{
    // JUCE's XML reader steps over a malformed UTF-8 sequence by the length its first byte
    // claims, which can carry it past the end of the text. So the text the envelope holds is
    // checked first; a block whose text is not valid UTF-8 does not qualify, like one that is
    // not XML at all.
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const int textLength = std::min (sizeInBytes - 8, length);
    if (length <= 0 || ! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (bytes + 8), textLength))
        return {};
    // Up to the first zero byte, which ends the text for the parser too.
    const auto* text = bytes + 8;
    const int parsedLength = (int) (std::find (text, text + textLength, '\0') - text);
    if (hasInnerProcessingInstruction (text, parsedLength) || hasUnclosedReference (text, parsedLength))
        return {};
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || repeatsAnAttribute (*xml))
        return {};
    return xml;
}

void SoolAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;
    // "nan" parses as a number that no clamp brings into range, and a NaN parameter poisons the
    // DSP. Like any other text that is not a number it reads as 0 and is clamped from there.
    // A parameter named twice takes its value from the first element; JUCE would connect it to
    // the last, so the later ones are given the first one's value. Everything else is kept.
    for (auto* id : ParamId::all)
    {
        auto* first = xml->getChildByAttribute ("id", id);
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
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SoolAudioProcessor();
}
