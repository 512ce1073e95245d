#include "ProcessorFixture.h"
#include "TestHome.h"
#include "kit/prefs/SharedPreferences.h"
#include "processor/PluginState.h"

using za::test::allValues;
using za::test::rawValue;
using za::test::setParam;

namespace
{
juce::MemoryBlock saveState (SoolAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock envelope (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// Magic, a length field of our choosing, the text and the closing zero byte.
juce::MemoryBlock rawEnvelope (const std::string& text, int lengthField)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (lengthField);
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

void restore (SoolAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A few settings away from the defaults, so that a reset to defaults would show.
void moveAwayFromDefaults (SoolAudioProcessor& p)
{
    setParam (p, ParamId::threshold, -9.5f);
    setParam (p, ParamId::lookahead, 3.2f);
    setParam (p, ParamId::mode, 0.0f);
    setParam (p, ParamId::lowFreq, 4321.0f);
    setParam (p, ParamId::gainMatch, 1.0f);
}
} // namespace

TEST (State, EnvelopeHoldsTheParametersAsSingleLineXml)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    const auto block = saveState (p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u); // "VC2!"
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    juce::StringArray ids;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (param->getStringAttribute ("id"));
    EXPECT_EQ (
        ids.joinIntoString (","),
        "auto,bypass,gainMatch,highFreq,inGain,listen,live,lookahead,lowFreq,mode,outGain,range,threshold,width");
    EXPECT_EQ (xml->getChildByAttribute ("id", "lowFreq")->getDoubleAttribute ("value"), 5000.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "threshold")->getDoubleAttribute ("value"), -4.0);
}

TEST (State, SavedSettingsReopenInAnotherInstance)
{
    za::test::ScopedHome home;
    SoolAudioProcessor a, b, fresh;
    moveAwayFromDefaults (a);
    restore (b, saveState (a));
    EXPECT_EQ (allValues (b), allValues (a));

    // A fresh instance's state restored into another fresh one changes nothing.
    SoolAudioProcessor c;
    restore (c, saveState (fresh));
    EXPECT_EQ (allValues (c), allValues (fresh));
}

TEST (State, RestoreClampsSnapsAndDefaultsWhatTheDocumentLacks)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    moveAwayFromDefaults (p);
    restore (p, envelope ("<state>"
                          "<PARAM id=\"threshold\" value=\"5\"/>"
                          "<PARAM id=\"mode\" value=\"0.05\"/>"
                          "<PARAM id=\"lowFreq\" value=\"5000.6\"/>"
                          "<PARAM id=\"range\" value=\"abc\"/>"
                          "<PARAM id=\"mystery\" value=\"42\" note=\"kept\"/>"
                          "<EXTRA flavour=\"kept too\"/>"
                          "</state>"));

    EXPECT_EQ (rawValue (p, ParamId::threshold), 0.0f);  // clamped
    EXPECT_EQ (rawValue (p, ParamId::mode), 0.0f);       // "Band"
    EXPECT_EQ (rawValue (p, ParamId::lowFreq), 5001.0f); // snapped
    EXPECT_EQ (rawValue (p, ParamId::range), 0.0f);      // not a number reads as 0
    EXPECT_EQ (rawValue (p, ParamId::lookahead), 8.0f);  // absent: its default
    EXPECT_EQ (rawValue (p, ParamId::gainMatch), 0.0f);

    restore (p, envelope ("<STATE><PARAM id=\"mode\" value=\"0.6\"/></STATE>"));
    EXPECT_EQ (rawValue (p, ParamId::mode), 1.0f); // "Highs"

    // Unknown content survives a restore and the next save.
    restore (p, envelope ("<STATE somethingElse=\"7\"><PARAM id=\"mystery\" value=\"42\"/><EXTRA a=\"b\"/></STATE>"));
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (p).getData(), (int) saveState (p).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("somethingElse"), "7");
    ASSERT_NE (xml->getChildByAttribute ("id", "mystery"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mystery")->getStringAttribute ("value"), "42");
    EXPECT_NE (xml->getChildByName ("EXTRA"), nullptr);
}

TEST (State, EmptyStateRootGivesDefaultsAndAppendsEveryParam)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p, fresh;
    moveAwayFromDefaults (p);
    restore (p, envelope ("<STATE/>"));
    EXPECT_EQ (allValues (p), allValues (fresh));
    EXPECT_EQ (p.parameters.state.getNumChildren(), ParamId::count);
    EXPECT_FALSE (p.ioDark());
}

TEST (State, BlocksThatDoNotQualifyChangeNothing)
{
    za::test::ScopedHome home;
    SoolAudioProcessor reference;
    const auto good = saveState (reference);
    const std::string goodText (static_cast<const char*> (good.getData()) + 8);
    auto prefix = [&] (size_t bytes) { return juce::MemoryBlock (good.getData(), bytes); };
    const std::string badUtf8 =
        "<STATE><PARAM id=\"range\" value=\"3\"/><NOTE text=\"" + std::string (40, '\xff') + "\"/></STATE>";
    const std::string cutUtf8 = "<STATE><PARAM id=\"range\" value=\"3\"/></STATE>\xe2\x82";
    const std::string overlong = "<STATE><PARAM id=\"range\" value=\"3\"/><PAR\xc0\xb2 id=\"mode\"/></STATE>";
    const std::string innerInstruction =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE><?pi?><PARAM id=\"range\" value=\"3\"/><?pi?>h</STATE>";
    const std::string unclosedReference = "<STATE><PARAM id=\"range\" value=\"3\"/><E note=\"&#x";
    const std::string unclosedEntity = "<STATE><PARAM id=\"range\" value=\"3\"/><E note=\"&lt x\"/></STATE>";
    const std::string surrogate = "<STATE><PARAM id=\"range\" value=\"3\" note=\"\xed\xa0\x80\"/></STATE>";
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        {"empty", {}},
        {"truncated header", prefix (5)},
        {"header only", prefix (8)},
        {"truncated text", prefix (good.getSize() / 2)},
        {"wrong magic", wrongMagic},
        {"zero length", rawEnvelope (goodText, 0)},
        {"negative length", rawEnvelope (goodText, (int) 0x80000000u)},
        {"zero first byte", rawEnvelope (std::string (1, '\0') + goodText, (int) goodText.size() + 1)},
        {"not XML", rawEnvelope ("<STATE><PARAM id=\"threshold\" value=\"-1\"", 39)},
        // Not UTF-8: JUCE's XML reader would step past the end of the text on these.
        {"invalid UTF-8", rawEnvelope (badUtf8, (int) badUtf8.size())},
        {"cut UTF-8 sequence", rawEnvelope (cutUtf8, (int) cutUtf8.size())},
        // Overlong and surrogate forms: JUCE read them but saved something else back.
        {"overlong UTF-8", rawEnvelope (overlong, (int) overlong.size())},
        {"UTF-8 surrogate", rawEnvelope (surrogate, (int) surrogate.size())},
        // A processing instruction inside the content sent JUCE's reader round in circles.
        {"inner processing instruction", rawEnvelope (innerInstruction, (int) innerInstruction.size())},
        // A reference cut short at the end of the text: JUCE read on past the end.
        {"unclosed character reference", rawEnvelope (unclosedReference, (int) unclosedReference.size())},
        {"unclosed entity reference", rawEnvelope (unclosedEntity, (int) unclosedEntity.size())},
        // Not well-formed: the value the parameter took and the one saved back differed.
        {"repeated attribute", rawEnvelope ("<STATE><PARAM id=\"range\" value=\"x\" value=\"3\"/></STATE>", 54)},
        {"repeated attribute deeper",
         rawEnvelope ("<STATE><PARAM id=\"range\" value=\"3\"/><A><B c=\"1\" c=\"2\"/></A></STATE>", 67)},
        // JUCE reads "base64:value" as binary data named "value": the same property twice.
        {"a value given plainly and as binary data",
         envelope ("<STATE><PARAM id=\"range\" base64:value=\"" + juce::MemoryBlock ("ABC", 3).toBase64Encoding() +
                   "\" value=\"3\"/></STATE>")},
        // Nested deeper than a state can be: JUCE's reader would recurse once per level.
        {"nested 40 deep",
         envelope ("<STATE><PARAM id=\"range\" value=\"3\"/>" + juce::String::repeatedString ("<A>", 39) +
                   juce::String::repeatedString ("</A>", 39) + "</STATE>")},
        // Its entities can expand into elements nested past anything the text shows.
        {"a document type declaration",
         rawEnvelope ("<!DOCTYPE STATE><STATE><PARAM id=\"range\" value=\"3\"/></STATE>", 58)},
        {"plain text", juce::MemoryBlock ("not a state at all, just words", 30)},
        {"wrong root", envelope ("<PRESET><PARAM id=\"threshold\" value=\"-1\"/></PRESET>")},
    };

    for (const auto& c : cases)
    {
        SoolAudioProcessor p;
        moveAwayFromDefaults (p);
        const auto before = allValues (p);
        restore (p, c.block);
        EXPECT_EQ (allValues (p), before) << c.what;
    }
}

TEST (State, HugeLengthFieldReadsOnlyWhatTheBlockHolds)
{
    za::test::ScopedHome home;
    SoolAudioProcessor source;
    setParam (source, ParamId::range, 3.0f);
    const auto good = saveState (source);
    const std::string goodText (static_cast<const char*> (good.getData()) + 8);

    SoolAudioProcessor p;
    restore (p, rawEnvelope (goodText, 0x7fffffff));
    EXPECT_EQ (rawValue (p, ParamId::range), 3.0f);
}

TEST (State, RandomBytesNeverCrashAndLeaveValuesInRange)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    moveAwayFromDefaults (p);
    const auto before = allValues (p);
    juce::Random random (1234);
    for (int i = 0; i < 500; ++i)
    {
        juce::MemoryBlock block ((size_t) random.nextInt (200));
        random.fillBitsRandomly (block.getData(), block.getSize());
        // Every other block wears the right magic, so the parser is exercised too.
        if (i % 2 == 0 && block.getSize() >= 8)
        {
            const juce::uint8 magic[] = {0x56, 0x43, 0x32, 0x21};
            block.copyFrom (magic, 0, sizeof (magic));
        }
        restore (p, block);
    }
    EXPECT_EQ (allValues (p), before);
}

TEST (State, ThemeFollowsTheRestoredStateElseThePreference)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    EXPECT_FALSE (p.ioDark());
    restore (p, envelope ("<STATE darkMode=\"1\"/>"));
    EXPECT_TRUE (p.ioDark());
    restore (p, envelope ("<STATE/>"));
    EXPECT_FALSE (p.ioDark());

    // Saved after a toggle: reopens in that theme whatever the shared file says later.
    p.theme.toggle();
    const auto saved = saveState (p);
    family::writeSharedPreference ("darkMode", false);
    SoolAudioProcessor reopened;
    EXPECT_FALSE (reopened.ioDark());
    restore (reopened, saved);
    EXPECT_TRUE (reopened.ioDark());
}

TEST (State, NonNumberValuesReadAsZeroAndInfinitiesClamp)
{
    // A damaged or hand-edited project can carry these; a NaN parameter would poison the DSP.
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {ParamId::inGain, "nan", 0.0f},     {ParamId::outGain, "-nan", 0.0f},       {ParamId::threshold, "NaN", 0.0f},
        {ParamId::width, "nan", 0.3f}, // 0, clamped up
        {ParamId::lowFreq, "nan", 2000.0f}, {ParamId::mode, "nan", 0.0f},           {ParamId::range, "inf", 20.0f},
        {ParamId::lookahead, "-inf", 0.0f}, {ParamId::highFreq, "1e999", 16000.0f},
    };
    for (const auto& c : cases)
    {
        za::test::ScopedHome home;
        SoolAudioProcessor p;
        restore (p, envelope (juce::String ("<STATE><PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/></STATE>"));
        EXPECT_EQ (rawValue (p, c.id), c.expected) << c.id << " = " << c.text;
        EXPECT_GE (p.parameters.getParameter (c.id)->getValue(), 0.0f) << c.id;
    }

    // An unknown element's text is not ours to change: it is written out again as it came.
    SoolAudioProcessor p;
    restore (p, envelope ("<STATE><PARAM id=\"mystery\" value=\"nan\"/></STATE>"));
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mystery")->getStringAttribute ("value"), "nan");
}

TEST (State, SavesEveryParameterAsTheNumberItHolds)
{
    // Restored text that only reads as a number, or no value at all: the next save must still
    // say what the instance does, so another instance or version reads the same settings.
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    restore (p, envelope ("<STATE><PARAM id=\"width\" value=\"2).37e0\"/><PARAM id=\"lowFreq\" value=\"25 Hz\"/>"
                          "<PARAM id=\"range\"/><PARAM id=\"mystery\" value=\"abc\"/></STATE>"));
    const auto saved = saveState (p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* id : ParamId::all)
    {
        auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        const auto text = param->getStringAttribute ("value");
        EXPECT_TRUE (text.containsOnly ("-0123456789.e")) << id << " = " << text;
        EXPECT_EQ ((float) param->getDoubleAttribute ("value"), rawValue (p, id)) << id;
    }
    EXPECT_EQ (xml->getChildByAttribute ("id", "width")->getDoubleAttribute ("value"), 2.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mystery")->getStringAttribute ("value"), "abc");
}

TEST (State, AParameterNamedTwiceSavesTheSameWayAfterEveryRestore)
{
    // The first element counts; the save writes every one, so a round trip is stable.
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    restore (p, envelope ("<STATE><PARAM id=\"mode\" value=\"5\"/><PARAM id=\"range\" value=\"3\"/>"
                          "<PARAM id=\"mode\" value=\"0\"/></STATE>"));
    EXPECT_EQ (rawValue (p, ParamId::mode), 1.0f);
    const auto first = saveState (p);
    SoolAudioProcessor copy;
    restore (copy, first);
    EXPECT_EQ (allValues (copy), allValues (p));
    EXPECT_EQ (saveState (copy), first);
}

TEST (State, TextInAnyLanguageStillRestores)
{
    // The strict UTF-8 check must not refuse real text: two-, three- and four-byte characters.
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    restore (p, envelope (juce::String (juce::CharPointer_UTF8 (
                    "<STATE note=\"Stimme \xc3\x9f \xe2\x80\x93 \xe5\xa3\xb0 \xf0\x9f\x8e\xa4\">"
                    "<PARAM id=\"range\" value=\"3\"/></STATE>"))));
    EXPECT_EQ (rawValue (p, ParamId::range), 3.0f);
}

TEST (State, WellFormedHandEditsRestore)
{
    // What comments hold is not markup: an ampersand or a "<?" in one is no reason to refuse.
    const char* documents[] = {
        "<STATE><!-- R&D --><PARAM id=\"range\" value=\"3\"/></STATE>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!-- made by hand --> <STATE><PARAM id=\"range\" "
        "value=\"3\"/></STATE>",
        "<STATE><PARAM id=\"range\" value=\"3\"/><!-- <?pi?> & &#x --></STATE>",
        "<STATE note=\"Tom &amp; Jerry &#x41;&#66;\"><PARAM id=\"range\" value=\"3\" <!-- a comment between attributes "
        "--> /></STATE>",
        // Words between the tags: a tree holds none, so they are dropped (quietly: JUCE's own
        // conversion would assert).
        "<STATE>my settings<PARAM id=\"range\" value=\"3\">three</PARAM> for <EXTRA>x</EXTRA></STATE>",
    };
    for (const std::string text : documents)
    {
        za::test::ScopedHome home;
        SoolAudioProcessor p;
        restore (p, rawEnvelope (text, (int) text.size()));
        EXPECT_EQ (rawValue (p, ParamId::range), 3.0f) << text;
    }
}

namespace
{
// A state with `levels` elements nested inside STATE (each one an EXTRA), and a range of 3 dB.
std::string nestedState (int levels)
{
    std::string text = "<STATE><PARAM id=\"range\" value=\"3\"/>";
    text.reserve (text.size() + (size_t) levels * 16);
    for (int i = 0; i < levels; ++i)
        text += "<EXTRA>";
    for (int i = 0; i < levels; ++i)
        text += "</EXTRA>";
    return text + "</STATE>";
}
} // namespace

TEST (State, NestingDeeperThanAStateCanBeIsRefusedUnparsed)
{
    // JUCE reads, converts and frees XML one stack frame per level: 100,000 levels ran any
    // thread out of stack. A state is two levels deep; up to 32 still restore.
    struct Case
    {
        int levels; // inside STATE
        bool restores;
    };
    for (const auto c : {Case{31, true}, Case{32, false}, Case{100000, false}})
    {
        SCOPED_TRACE (c.levels);
        za::test::ScopedHome home;
        SoolAudioProcessor p;
        const auto text = nestedState (c.levels);
        restore (p, rawEnvelope (text, (int) text.size()));
        EXPECT_EQ (rawValue (p, ParamId::range), c.restores ? 3.0f : 12.0f);
    }

    // Hosts restore on whatever thread they like, some with little stack.
    struct Restorer : juce::Thread
    {
        Restorer()
            : juce::Thread ("small stack", 512 * 1024)
        {
        }
        void run() override
        {
            const auto block = rawEnvelope (nestedState (100000), (int) nestedState (100000).size());
            p.setStateInformation (block.getData(), (int) block.getSize());
        }
        SoolAudioProcessor p;
    };
    Restorer restorer;
    ASSERT_TRUE (restorer.startThread());
    ASSERT_TRUE (restorer.waitForThreadToExit (60000));
    EXPECT_EQ (rawValue (restorer.p, ParamId::range), 12.0f);
}

TEST (State, ManyAttributesOnOneElementRestoreOrAreRefusedInTime)
{
    // Twenty thousand attributes: a check that found each one by index took minutes. With
    // every name its own the state restores; with one name repeated it is refused.
    for (const bool repeated : {false, true})
    {
        SCOPED_TRACE (repeated ? "one name repeated" : "all names different");
        std::string text = "<STATE><PARAM id=\"range\" value=\"3\"";
        for (int i = 0; i < 20000; ++i)
            text += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        if (repeated)
            text += " a7=\"again\"";
        text += "/></STATE>";

        za::test::ScopedHome home;
        SoolAudioProcessor p;
        restore (p, rawEnvelope (text, (int) text.size()));
        EXPECT_EQ (rawValue (p, ParamId::range), repeated ? 12.0f : 3.0f);
        if (!repeated)
        {
            const auto saved = saveState (p);
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getChildByAttribute ("id", "range")->getNumAttributes(), 20002);
        }
    }
}

namespace
{
juce::MemoryBlock fixture (const char* name)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (juce::File (ZA_FIXTURES_DIR).getChildFile (name).loadFileAsData (block)) << name;
    return block;
}
} // namespace

TEST (State, StatesSavedByRelease1_7_10RestoreExactly)
{
    // Kept as files: what this release saved for a fresh instance, and for one with every
    // parameter away from its default and the theme toggled dark. Each must restore to exactly
    // these settings and save to exactly its bytes again, so that a change to the writer that
    // also changes the reader cannot pass unnoticed: hosts keep these in their projects.
    struct Case
    {
        const char* file;
        std::array<float, ParamId::count> values; // in host order
        bool dark;
    };
    const Case cases[] = {
        {"state-1.7.10-defaults.bin",
         {-4.0f, 8.0f, 1.0f, 0.8f, 5000.0f, 10000.0f, 12.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
         false},
        {"state-1.7.10-settings.bin",
         {-9.5f, 3.2f, 0.0f, 1.37f, 4321.0f, 12345.0f, 7.5f, 0.0f, 1.0f, 1.0f, -3.5f, 2.5f, 1.0f, 1.0f},
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        za::test::ScopedHome home;
        const auto stored = fixture (c.file);
        SoolAudioProcessor p;
        restore (p, stored);
        for (size_t i = 0; i < std::size (ParamId::all); ++i)
            EXPECT_FLOAT_EQ (rawValue (p, ParamId::all[i]), c.values[i]) << ParamId::all[i];
        EXPECT_EQ (p.ioDark(), c.dark);
        EXPECT_EQ (saveState (p), stored);
    }
}

TEST (PluginState, TextIsSafeToParseUnlessItCouldHangOverrunOrNestTooDeep)
{
    const auto nested = [] (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<A>";
        for (int i = 0; i < levels; ++i)
            text += "</A>";
        return text;
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool safe;
    };
    const Case cases[] = {
        {"a state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE><PARAM id=\"range\" value=\"3\"/></STATE>",
         true},
        {"references", "<STATE note=\"&amp;&lt;&#65;&#x42;\">&quot;&apos;&gt;</STATE>", true},
        {"markup in a comment", "<STATE><!-- R&D <?pi?> <!DOCTYPE x> <A><A> --></STATE>", true},
        {"markup in CDATA", "<STATE><N><![CDATA[ R&D <?pi?> <!DOCTYPE x> <A> ]]></N></STATE>", true},
        {"markup in a quoted value", "<STATE note='<?pi?> <!-- x' other=\"<A>\"/>", true},
        {"a comment between attributes", "<STATE a=\"1\" <!-- > --> b=\"2\"/>", true},
        {"32 levels", nested (32), true},
        {"empty", "", true},
        {"a processing instruction in the content", "<STATE><?pi?>text</STATE>", false},
        {"a processing instruction in a tag", "<STATE <?pi?> a=\"1\"/>", false},
        // A '<' without a name ends only the element it is in; the reader carries on in the one
        // around it, where a processing instruction sent it round in circles (found by fuzzing).
        {"a nameless tag, then a processing instruction", std::string ("<?x?><E><P><\x01<?\?>="), false},
        {"a declaration that never ends", "<?xml version=\"1.0\" <STATE/>", false},
        {"an unclosed reference in the content", "<STATE>&lt x</STATE>", false},
        {"an unclosed reference in a value", "<STATE a=\"&#x41\"/>", false},
        {"a reference cut short at the end", "<STATE a=\"&#", false},
        {"a document type declaration", "<!DOCTYPE STATE [<!ENTITY e \"<A><A>\">]><STATE>&e;</STATE>", false},
        {"another declaration in the content", "<STATE><!ELEMENT A ANY></STATE>", false},
        {"a comment that never ends", "<STATE><!-- </STATE>", false},
        {"a CDATA section that never ends", "<STATE><![CDATA[ </STATE>", false},
        {"a quoted value that never ends", "<STATE a=\"1/>", false},
        {"33 levels", nested (33), false},
        // Where the reader pairs quotes differently from a naive look (no quote after '=' ends
        // the element), what follows is markup to it: here 40 levels.
        {"nesting behind a quote the reader does not open",
         "<R><A b=x\">" + juce::String::repeatedString ("<A>", 40).toStdString() + "<A c=\"/></R>", false},
        {"a value cut short behind such a quote", "<S><P id=\x01<_\"t\" v=\"0\"/><S n=\"&#x", false},
        {"\"/>\" in text closes nothing", "<R>" + juce::String::repeatedString ("<A>/>", 40).toStdString(), false},
        {"33 levels, each closed by a bare </>",
         []
         {
             std::string t;
             for (int i = 0; i < 33; ++i)
                 t += "<A>";
             for (int i = 0; i < 33; ++i)
                 t += "</>";
             return t;
         }(),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginState::isSafeToParse (c.text.data(), (int) c.text.size()), c.safe)
            << c.what << ": " << c.text.substr (0, 80);
}
