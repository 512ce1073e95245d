#include "processor/FactoryPresets.h"
#include "ParameterTable.h"
#include "ProcessorFixture.h"
#include "TestHome.h"

using za::test::allValues;
using za::test::rawValue;
using za::test::setParam;

namespace
{
// Every change the processor reports to its host, in order: "begin id", "set id", "end id".
struct HostRecorder : juce::AudioProcessorListener
{
    explicit HostRecorder (SoolAudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostRecorder() override { processor.removeListener (this); }

    juce::String idOf (int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.add ("set " + idOf (index));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + idOf (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + idOf (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    SoolAudioProcessor& processor;
    juce::StringArray events;
};

// Every setting away from its default, bypass on, so that a preset has to set each one.
void moveEverythingAway (SoolAudioProcessor& p)
{
    setParam (p, ParamId::threshold, -11.0f);
    setParam (p, ParamId::lookahead, 2.5f);
    setParam (p, ParamId::autoBand, 0.0f);
    setParam (p, ParamId::width, 1.9f);
    setParam (p, ParamId::lowFreq, 3100.0f);
    setParam (p, ParamId::highFreq, 14000.0f);
    setParam (p, ParamId::range, 3.0f);
    setParam (p, ParamId::mode, 0.0f);
    setParam (p, ParamId::listen, 1.0f);
    setParam (p, ParamId::live, 1.0f);
    setParam (p, ParamId::inGain, 5.0f);
    setParam (p, ParamId::outGain, -5.0f);
    setParam (p, ParamId::gainMatch, 1.0f);
    setParam (p, ParamId::bypass, 1.0f);
}
} // namespace

TEST (FactoryPresets, ProgramsAreThePresetsByNameWithDefaultFirst)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    // What hosts list, in this order; a rename or reorder changes users' menus and recalled
    // program numbers, so it must be made here too.
    const juce::StringArray expected{"Default", "Gentle", "Strong", "Bright Voice", "Keep the Air", "Live", "Podcast"};
    ASSERT_EQ (p.getNumPrograms(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (p.getProgramName (i), expected[i]);
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (expected.size()), "");
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // The names go into Turtle strings and host menus as they are: plain, short, distinct.
    for (const auto& preset : factoryPresets)
    {
        const juce::String name (preset.name);
        EXPECT_TRUE (name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -")) << name;
        EXPECT_LE (name.length(), 16) << name;
    }
}

TEST (FactoryPresets, DefaultIsTheParametersDefaults)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    moveEverythingAway (p);
    p.setCurrentProgram (0);
    for (const auto& row : za::test::parameterTable)
    {
        if (juce::String (row.id) == ParamId::bypass)
            continue;
        EXPECT_FLOAT_EQ (rawValue (p, row.id), row.defaultValue) << row.id;
    }
}

TEST (FactoryPresets, EachProgramSetsItsSettingsAndLeavesBypassAlone)
{
    za::test::ScopedHome home;
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        const auto& preset = factoryPresets[index];
        SCOPED_TRACE (preset.name);
        for (const float bypass : {0.0f, 1.0f})
        {
            SoolAudioProcessor p;
            moveEverythingAway (p);
            setParam (p, ParamId::bypass, bypass);
            p.setCurrentProgram (index);
            EXPECT_EQ (p.getCurrentProgram(), index);
            int set = 0;
            preset.settings.forEach (
                [&] (const char* id, float value)
                {
                    EXPECT_FLOAT_EQ (rawValue (p, id), value) << id;
                    ++set;
                });
            EXPECT_EQ (set, ParamId::count - 1);
            EXPECT_EQ (rawValue (p, ParamId::bypass), bypass);
        }
    }
}

// A host records what the plug-in reports: a program change reaches it as one gesture for each
// setting that moves, and nothing for those already in place.
TEST (FactoryPresets, ProgramChangeReportsOneGesturePerChangedSetting)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    setParam (p, ParamId::range, 3.0f);      // Strong moves it to 18
    setParam (p, ParamId::listen, 1.0f);     // and switches listening off
    setParam (p, ParamId::threshold, -8.0f); // already where Strong puts it
    const auto strong = findFactoryPreset ("Strong");
    ASSERT_TRUE (strong.has_value());

    HostRecorder host (p);
    p.setCurrentProgram (*strong);
    EXPECT_EQ (host.events.joinIntoString (", "),
               "begin range, set range, end range, begin listen, set listen, end listen");
    EXPECT_FLOAT_EQ (rawValue (p, ParamId::range), 18.0f);
    EXPECT_FLOAT_EQ (rawValue (p, ParamId::listen), 0.0f);

    // The same program again changes nothing and says nothing.
    host.events.clear();
    p.setCurrentProgram (*strong);
    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");
}

TEST (FactoryPresets, NumbersOutsideTheListAndRenamesChangeNothing)
{
    za::test::ScopedHome home;
    SoolAudioProcessor p;
    moveEverythingAway (p);
    p.setCurrentProgram (2);
    const auto before = allValues (p);
    for (const int index : {-1, numFactoryPresets, 1000})
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 2);
        EXPECT_EQ (allValues (p), before);
    }
    p.changeProgramName (2, "Mine");
    EXPECT_EQ (p.getProgramName (2), "Strong");
}

// The program is not part of the saved state: a project reopens with its own settings, and the
// states older releases saved restore to the same bytes whichever program was chosen before.
TEST (FactoryPresets, SavedStatesDoNotDependOnTheProgram)
{
    za::test::ScopedHome home;
    juce::MemoryBlock stored;
    ASSERT_TRUE (juce::File (ZA_FIXTURES_DIR).getChildFile ("state-1.7.10-settings.bin").loadFileAsData (stored));
    SoolAudioProcessor reference;
    reference.setStateInformation (stored.getData(), (int) stored.getSize());

    for (int index = 0; index < numFactoryPresets; ++index)
    {
        SCOPED_TRACE (factoryPresets[index].name);
        SoolAudioProcessor p;
        p.setCurrentProgram (index);
        p.setStateInformation (stored.getData(), (int) stored.getSize());
        EXPECT_EQ (allValues (p), allValues (reference));
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_EQ (saved, stored);
    }
}

TEST (FactoryPresets, FoundByNameInAnyCase)
{
    struct Case
    {
        const char* name;
        std::optional<int> index;
    };
    const Case cases[] = {
        {"Default", 0},      {"default", 0},      {"GENTLE", 1},
        {"bright voice", 3}, {"kEEP tHE aIR", 4}, {"Bright  Voice", {}},
        {"BrightVoice", {}}, {"Gentle ", {}},     {"", {}},
        {"Dark Voice", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (findFactoryPreset (c.name), c.index) << "'" << c.name << "'";
}
