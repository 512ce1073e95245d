/*
 * Checks what a host and an editor see of the processor before any audio runs: the parameter list,
 * its ranges and texts, the accepted bus layouts, the start-up values and the stored dark default.
 * Each test builds its own SoolAudioProcessor and none prepares it, so a changed value can't leak
 * into another test. Where a value is changed, setParam normalises it and rawValue reads it back
 * in its own unit, so the round trip goes through the parameter's range.
 */
#include "ParameterTable.h"
#include "ProcessorFixture.h"
#include "TestHome.h"

using za::test::parameterTable;
using za::test::rawValue;
using za::test::setParam;

TEST (Parameters, FreshInstanceListsTheFourteenInHostOrderWithDefaultsAndTexts)
{
    SoolAudioProcessor p;
    const auto& params = p.getParameters();
    // Stops the test on a count mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ (params.size(), (int) std::size (parameterTable));
    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& e = parameterTable[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (e.id);
        EXPECT_EQ (param->getParameterID(), e.id);
        // The length limit of 100 is longer than every name in the table, so nothing is cut off.
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), e.label);
        // The current value and the default are both normalised here, while rawValue below gives
        // the parameter's own unit: threshold reads 0.7143 here and -4.0 there.
        EXPECT_NEAR (param->getValue(), e.normalisedDefault, 1e-4f);
        EXPECT_NEAR (param->getDefaultValue(), e.normalisedDefault, 1e-4f);
        EXPECT_FLOAT_EQ (rawValue (p, e.id), e.defaultValue);
        EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getVersionHint(), 1);
    }
}

TEST (Parameters, FrequencySkewGivesTheLowerRangeMoreTravel)
{
    SoolAudioProcessor p;
    struct Case
    {
        const char* id;
        float normalised;
        float hz;
    };
    // The lowFreq points fit 2000 + 10000 * n^(1/0.7): n = 0.5 gives about 5715 Hz, where a
    // straight line would give 7000. The first quarter of travel covers about 1380 Hz, the second
    // about 2335. The last row ties the curve to the normalised defaults in the parameter table.
    const Case cases[] = {
        {"lowFreq", 0.25f, 3380.0f},   {"lowFreq", 0.5f, 5715.0f},      {"lowFreq", 0.75f, 8630.0f},
        {"highFreq", 0.25f, 4794.0f},  {"highFreq", 0.5f, 7829.0f},     {"highFreq", 0.75f, 11619.0f},
        {"lowFreq", 0.4305f, 5000.0f}, {"highFreq", 0.6483f, 10000.0f},
    };
    for (const auto& c : cases)
    {
        auto* param = p.parameters.getParameter (c.id);
        EXPECT_NEAR (param->convertFrom0to1 (c.normalised), c.hz, 2.0f) << c.id << " at " << c.normalised;
    }
}

TEST (Parameters, ValuesSnapToTheirStepAndClampToTheirRange)
{
    SoolAudioProcessor p;
    struct Case
    {
        const char* id;
        float set;
        float expected;
    };
    // Rows either round to the step (5000.4 to 5000, 5000.6 to 5001, -4.04 to -4.0) or stop at an
    // end of the range (lowFreq 1000 to 2000, range 25 to 20). Width 0.805 lies halfway between
    // two steps and goes up to 0.81.
    const Case cases[] = {
        {"lowFreq", 5000.4f, 5000.0f}, {"lowFreq", 5000.6f, 5001.0f}, {"lowFreq", 1000.0f, 2000.0f},
        {"range", 25.0f, 20.0f},       {"threshold", -4.04f, -4.0f},  {"width", 0.805f, 0.81f},
        {"inGain", -30.0f, -24.0f},    {"lookahead", 7.96f, 8.0f},
    };
    for (const auto& c : cases)
    {
        setParam (p, c.id, c.set);
        EXPECT_NEAR (rawValue (p, c.id), c.expected, 1e-3f) << c.id << " set to " << c.set;
    }
}

TEST (Parameters, TypedHostTextIsReadAsTheFrameworkDoes)
{
    SoolAudioProcessor p;
    auto* autoBand = p.parameters.getParameter ("auto");
    auto* mode = p.parameters.getParameter ("mode");
    auto* threshold = p.parameters.getParameter ("threshold");

    EXPECT_EQ (autoBand->getValueForText ("YES"), 1.0f);
    EXPECT_EQ (autoBand->getValueForText ("off"), 0.0f);
    // A number other than zero counts as on, and the words above match in either case, unlike the
    // mode names below.
    EXPECT_EQ (autoBand->getValueForText ("2"), 1.0f);
    EXPECT_EQ (mode->getValueForText ("Band"), 0.0f);
    EXPECT_EQ (mode->getValueForText ("Highs"), 1.0f);
    EXPECT_EQ (mode->getValueForText ("highs"), 0.0f); // case counts: anything else selects "Band"
    // The unit after the number is ignored and the result snaps to the 0.1 dB step, so -6.24
    // becomes -6.2.
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValueForText ("-6.24 dB")), -6.2f, 1e-4f);
    // Text without a number reads as 0, which is 0 dB here and not the default of -4 dB.
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValueForText ("rubbish")), 0.0f, 1e-4f);
}

TEST (Processor, AnswersTheHostsQuestions)
{
    SoolAudioProcessor p;
    EXPECT_EQ (p.getName(), "ZA De-Esser");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    // The host gets the very parameter the plug-in uses, so both switch one and the same bypass.
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
    EXPECT_STREQ (p.ioOutputId(), "outGain");
    EXPECT_TRUE (p.ioHasMatch());
    // Comparing addresses proves that the interface hands out the processor's own objects, not
    // copies.
    EXPECT_EQ (&p.ioState(), &p.parameters);
    EXPECT_EQ (&p.ioStage(), &p.io);
}

TEST (Processor, AcceptsOnlyMonoAndStereoWithOutputEqualToInput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Equal input and output are not enough: 5.1, quadraphonic and fully disabled layouts match on
    // both sides and are still refused.
    const Case cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::disabled(), Set::disabled(), false},
    };
    SoolAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, EditorBeforeFirstPrepareSeesTheConstructedValues)
{
    SoolAudioProcessor p;
    for (int k = 0; k < SibilanceEngine::numBands; ++k)
    {
        // An editor can read these atomics before the first prepare, so the constructed values
        // must already be meaningful: -100 in every band, no reduction, and band edges equal to
        // the parameter defaults.
        EXPECT_EQ (p.dsp.spectrumIn[(size_t) k].load(), -100.0f);
        EXPECT_EQ (p.dsp.spectrumOut[(size_t) k].load(), -100.0f);
    }
    EXPECT_EQ (p.dsp.detectorDb.load(), -60.0f);
    EXPECT_EQ (p.dsp.reductionDb.load(), 0.0f);
    EXPECT_EQ (p.dsp.bandLowHz.load(), 5000.0f);
    EXPECT_EQ (p.dsp.bandHighHz.load(), 10000.0f);
    EXPECT_EQ (p.dsp.autoCentreHz.load(), 6500.0f);
    EXPECT_EQ (p.getLatencySamples(), 0); // the constructor reports nothing

    // Opening the (placeholder) editor before any audio must be safe.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    // The unique_ptr owns the editor and is declared after the processor, so the editor is
    // destroyed first, as JUCE requires.
    EXPECT_NE (editor, nullptr);
}

TEST (Processor, DarkDefaultComesFromTheOlderFileAlone)
{
    // No shared file yet, only the older plug-in's, saying dark: the processor starts dark.
    za::test::ScopedHome home;
    const auto older = home.olderFile();
    // The folder has to exist before the file can be written into it.
    ASSERT_TRUE (older.getParentDirectory().createDirectory());
    ASSERT_TRUE (older.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                        "  <VALUE name=\"darkMode\" val=\"1\"/>\n</PROPERTIES>\n"));
    // Guards the premise: with a shared file present, the dark setting could come from there and
    // the test would prove nothing about the older file.
    ASSERT_FALSE (home.sharedFile().exists());
    // Constructed only once the file is in place, since the dark state is checked straight
    // afterwards with no further loading step.
    SoolAudioProcessor p;
    EXPECT_TRUE (p.ioDark());
    EXPECT_TRUE (p.theme.storedDefault());
}
