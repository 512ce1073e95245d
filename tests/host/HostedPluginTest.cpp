// Loads the built bundles through JUCE's own plug-in hosting, the way a DAW does, and checks
// what a host sees. Instances are created on the message thread (the test's main thread).
#include "TestFailures.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"
#include "processor/PluginProcessor.h"
#include "processor/PluginState.h"
#include "processor/SignalHelpers.h"
#include <gtest/gtest.h>
#include <map>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The host-side VST3 id of a parameter: JUCE's string hash of its id with the top bit cleared.
juce::uint32 vst3ParamId (const char* id)
{
    juce::uint32 h = 0;
    for (auto* c = id; *c != 0; ++c)
        h = 31 * h + (juce::uint32) (unsigned char) *c;
    return h & 0x7fffffffu;
}

void pump (int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Runs the message loop until the hosted plug-in reports the given latency, or gives up after a
// few seconds (under valgrind the report takes far longer than the usual 50 ms).
int pumpForLatency (juce::AudioPluginInstance& plugin, int expected)
{
    for (int i = 0; i < 100 && plugin.getLatencySamples() != expected; ++i)
        pump();
    return plugin.getLatencySamples();
}

juce::AudioProcessorParameter* findParam (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

void processSilence (juce::AudioPluginInstance& plugin, int channels, int n = 512)
{
    juce::AudioBuffer<float> buffer (channels, n);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

// One setting of a factory preset: the parameter (its id, and its name as hosts show it), the
// raw value the preset gives it, and that value as the plug-in's own parameter normalises and
// shows it.
struct PresetSetting
{
    const char* id;
    juce::String name;
    float value, normalised;
    juce::String text;
    bool discrete;
    // A normalised value of this parameter far from the preset's, where a user might have left it.
    float elsewhere() const { return normalised < 0.5f ? 1.0f : 0.0f; }
};

std::vector<PresetSetting> settingsOf (const FactoryPreset& preset, SoolAudioProcessor& reference)
{
    std::vector<PresetSetting> settings;
    preset.settings.forEach (
        [&] (const char* id, float value)
        {
            auto* parameter = reference.parameters.getParameter (id);
            const auto normalised = parameter->convertTo0to1 (value);
            settings.push_back ({id, parameter->getName (100), value, normalised, parameter->getText (normalised, 100),
                                 parameter->isDiscrete()});
        });
    return settings;
}

class HostedPlugin : public ::testing::Test
{
protected:
    // The plug-in of ours among the types a file or identifier holds, or null (and a failure
    // that says what was found instead).
    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                     juce::PluginDescription* descriptionOut = nullptr)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, identifier);
        const auto* ours = [&types]() -> const juce::PluginDescription*
        {
            for (const auto* type : types)
                if (type->name == "ZA De-Esser" && type->manufacturerName == "Zembrot Audio")
                    return type;
            return nullptr;
        }();
        if (ours == nullptr)
        {
            juce::StringArray found;
            for (const auto* type : types)
                found.add (type->name + " (" + type->manufacturerName + ")");
            ADD_FAILURE() << "ZA De-Esser is not in " << identifier << "; found: " << found.joinIntoString (", ");
            return nullptr;
        }
        if (descriptionOut != nullptr)
            *descriptionOut = *ours;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*ours, 44100.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::PluginDescription* description = nullptr)
    {
        return load (vst3, ZA_VST3_BUNDLE, description);
    }

    // lilv lists every LV2 plug-in it can see, the system's included, whatever the search path
    // says: ours is the one with our URI.
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (juce::PluginDescription* description = nullptr)
    {
        const juce::File bundle (ZA_LV2_BUNDLE);
        const auto ids =
            lv2.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true);
        if (!ids.contains (ZA_LV2_URI))
        {
            ADD_FAILURE() << "no LV2 plug-in with the URI " << ZA_LV2_URI << " among: " << ids.joinIntoString (", ");
            return nullptr;
        }
        return load (lv2, ZA_LV2_URI, description);
    }

    // JUCE's VST3 client on Linux runs a message thread of its own until a host attaches the
    // editor with its run loop, and tells the host of a new latency from there; JUCE's hosting
    // asserts that such news comes on its own message thread, then handles it all the same (as
    // real hosts do). For a test that prepares a VST3 instance, from before it loads the instance.
    [[nodiscard]] static za::test::ScopedJuceAssertionAllowance latencyNewsFromThePluginsThread()
    {
        return {"juce_VST3PluginFormat.cpp:3635", "restartComponent from the VST3 client's own message thread"};
    }

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
};
} // namespace

TEST_F (HostedPlugin, Vst3IdentityAsTheHostReadsIt)
{
    juce::PluginDescription description;
    auto plugin = loadVst3 (&description);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (description.name, "ZA De-Esser");
    EXPECT_EQ (description.manufacturerName, "Zembrot Audio");
    EXPECT_EQ (description.version, "1.7.10");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.category, "Fx|Dynamics");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (plugin->getName(), "ZA De-Esser");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_F (HostedPlugin, Vst3ParametersInOrderWithIdsDefaultsAndTexts)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    // Ours in order, then the program change JUCE adds for the factory presets.
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), (int) std::size (za::test::parameterTable) + 1);
    EXPECT_EQ (params.getLast()->getName (100), "Program");
    for (int i = 0; i + 1 < params.size(); ++i)
    {
        const auto& e = za::test::parameterTable[i];
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        SCOPED_TRACE (e.id);
        EXPECT_EQ (params[i]->getName (100), e.name);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), e.defaultText);
        EXPECT_EQ (hosted->getParameterID(), juce::String (vst3ParamId (e.id)));
    }

    // Typed text goes through the plug-in's own parsing.
    auto* lowFreq = findParam (*plugin, "Band Low");
    ASSERT_NE (lowFreq, nullptr);
    lowFreq->setValue (lowFreq->getValueForText ("7000"));
    EXPECT_EQ (lowFreq->getCurrentValueAsText(), "7000");
}

TEST_F (HostedPlugin, Vst3AcceptsOnlyMonoAndStereoPairs)
{
    const auto latencyNews = latencyNewsFromThePluginsThread();
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    EXPECT_TRUE (plugin->setBusesLayout (layout (Set::mono(), Set::mono())));
    plugin->prepareToPlay (44100, 512);
    processSilence (*plugin, 1);
    plugin->releaseResources();
}

TEST_F (HostedPlugin, Vst3LatencyFollowsLive)
{
    const auto latencyNews = latencyNewsFromThePluginsThread();
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100, 512);
    EXPECT_EQ (pumpForLatency (*plugin, 353), 353);

    auto* live = findParam (*plugin, "Live");
    ASSERT_NE (live, nullptr);
    live->setValueNotifyingHost (1.0f);
    processSilence (*plugin, 2);
    EXPECT_EQ (pumpForLatency (*plugin, 0), 0);

    live->setValueNotifyingHost (0.0f);
    processSilence (*plugin, 2);
    EXPECT_EQ (pumpForLatency (*plugin, 353), 353);
    plugin->releaseResources();
}

// The host's bypass switch is the plug-in's own "bypass": once its 8 ms fade is over, what comes
// out is the input delayed by the latency the host was told, so the track stays in time.
TEST_F (HostedPlugin, Vst3HostBypassPlaysTheInputDelayedByTheLatency)
{
    const auto latencyNews = latencyNewsFromThePluginsThread();
    using namespace za::test;
    constexpr double rate = 44100.0;
    constexpr int blockSize = 441;
    const int total = (int) rate;
    const int bypassFrom = 40 * blockSize;

    auto esses = bandNoise (total, rate, 5000.0, 9000.0, 0.2f, 6);
    gateIntoBursts (esses, rate, 0.05, 0.2, 0.1);
    const auto input = mix (voicedTone (total, rate, 190.0, 0.3f), esses);

    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->setRateAndBufferSizeDetails (rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);
    const int latency = pumpForLatency (*plugin, 353);
    ASSERT_EQ (latency, 353);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    Samples left = input, right = input;
    juce::MidiBuffer midi;
    runInBlocks (
        left, &right, blockSize, [&] (juce::AudioBuffer<float>& b) { plugin->processBlock (b, midi); },
        [&] (int start, int n)
        {
            if (start + n == bypassFrom)
                bypass->setValueNotifyingHost (1.0f);
        });
    plugin->releaseResources();

    const auto expected = delayed (input, latency);
    // Before: the de-esser was at work, so the comparison below means something.
    float largestBefore = 0.0f;
    for (int i = 0; i < bypassFrom; ++i)
        largestBefore = std::max (largestBefore, std::abs (left[(size_t) i] - expected[(size_t) i]));
    EXPECT_GT (largestBefore, 0.01f);
    // After the fade (8 ms, 353 samples at this rate): the delayed input, sample for sample.
    for (int i = bypassFrom + 353; i < total; ++i)
    {
        ASSERT_EQ (left[(size_t) i], expected[(size_t) i]) << "sample " << i;
        ASSERT_EQ (right[(size_t) i], expected[(size_t) i]) << "sample " << i;
    }
    EXPECT_EQ (bypass->getValue(), 1.0f);
}

TEST_F (HostedPlugin, Vst3StateMovesBetweenInstances)
{
    auto a = loadVst3();
    auto b = loadVst3();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    findParam (*a, "Threshold")->setValueNotifyingHost (0.25f);
    findParam (*a, "Mode")->setValueNotifyingHost (0.0f);
    findParam (*a, "Band High")->setValueNotifyingHost (0.9f);
    pump();

    juce::MemoryBlock state;
    a->getStateInformation (state);
    b->setStateInformation (state.getData(), (int) state.getSize());
    pump();
    for (const auto& e : za::test::parameterTable)
        EXPECT_EQ (findParam (*b, e.name)->getCurrentValueAsText(), findParam (*a, e.name)->getCurrentValueAsText())
            << e.id;
    EXPECT_EQ (findParam (*b, "Mode")->getCurrentValueAsText(), "Band");
}

// A host that restores a saved state reads back exactly what was saved, whatever it had set in
// between: switches too, which it may have left between their steps (0.61 for "on"). The host's
// values are drawn at random (a table of seeds).
TEST_F (HostedPlugin, RestoringAStateGivesBackExactlyTheSavedValues)
{
    const auto latencyNews = latencyNewsFromThePluginsThread();
    for (const int seed : {1, 2, 3, 4, 5, 6, 7, 8})
        for (const bool viaLv2 : {false, true})
        {
            SCOPED_TRACE ("seed " + std::to_string (seed) + (viaLv2 ? ", LV2" : ", VST3"));
            auto plugin = viaLv2 ? loadLv2() : loadVst3();
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (44100, 512);
            juce::Random random (seed);
            auto settle = [&]
            {
                processSilence (*plugin, 2);
                pump();
            };
            // Each of the plug-in's parameters (not the program, which the host lists beside them
            // and which would load a factory preset) at a random value, between steps.
            auto moveEverything = [&]
            {
                for (const auto& e : za::test::parameterTable)
                    findParam (*plugin, e.name)->setValueNotifyingHost (random.nextFloat());
                settle();
            };
            // A state away from the defaults, saved. What it holds is each value as the plug-in's
            // own parameter takes it, on its steps: a fresh instance that restores it shows which.
            moveEverything();
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            std::map<juce::String, float> saved;
            {
                auto fresh = viaLv2 ? loadLv2() : loadVst3();
                ASSERT_NE (fresh, nullptr);
                fresh->prepareToPlay (44100, 512);
                fresh->setStateInformation (state.getData(), (int) state.getSize());
                processSilence (*fresh, 2);
                pump();
                for (const auto& e : za::test::parameterTable)
                    saved[e.name] = findParam (*fresh, e.name)->getValue();
                fresh->releaseResources();
            }

            // Everything moved, and left between steps, then the state restored.
            moveEverything();
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            settle();
            for (const auto& [name, value] : saved)
                EXPECT_EQ (findParam (*plugin, name)->getValue(), value) << name;
            plugin->releaseResources();
        }
}

TEST_F (HostedPlugin, Lv2LoadsWithItsUriParametersAndLatency)
{
    juce::PluginDescription description;
    auto plugin = loadLv2 (&description);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (description.name, "ZA De-Esser");
    EXPECT_EQ (description.manufacturerName, "Zembrot Audio");
    EXPECT_EQ (description.fileOrIdentifier, "https://www.zembrot-audio.com/plugins/za-de-esser");

    const auto& params = plugin->getParameters();
    juce::StringArray names;
    for (auto* p : params)
        names.add (p->getName (100));
    for (const auto& e : za::test::parameterTable)
        EXPECT_TRUE (names.contains (e.name)) << e.name << " in " << names.joinIntoString (", ").toStdString();

    plugin->prepareToPlay (44100, 512);
    processSilence (*plugin, 2);
    pump();
    EXPECT_EQ (plugin->getLatencySamples(), 353);
    plugin->releaseResources();
}

TEST_F (HostedPlugin, Vst3ProducesTheSameSamplesAsTheProcessorCalledDirectly)
{
    const auto latencyNews = latencyNewsFromThePluginsThread();
    using namespace za::test;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    const int total = (int) rate * 2;

    // A voice with esses: a voiced tone and bursts of 5-9 kHz noise.
    auto esses = bandNoise (total, rate, 5000.0, 9000.0, 0.2f);
    gateIntoBursts (esses, rate, 0.2, 0.5, 0.15);
    const auto left = mix (voicedTone (total, rate, 180.0, 0.3f), esses);
    const auto right = mix (voicedTone (total, rate, 200.0, 0.25f), esses);

    auto hosted = loadVst3();
    ASSERT_NE (hosted, nullptr);
    hosted->setRateAndBufferSizeDetails (rate, blockSize);
    hosted->prepareToPlay (rate, blockSize);
    SoolAudioProcessor direct;
    direct.prepareToPlay (rate, blockSize);
    pump();
    ASSERT_EQ (hosted->getLatencySamples(), direct.getLatencySamples());

    Samples hostedL = left, hostedR = right, directL = left, directR = right;
    juce::MidiBuffer midi;
    runInBlocks (hostedL, &hostedR, blockSize, [&] (juce::AudioBuffer<float>& b) { hosted->processBlock (b, midi); });
    runInBlocks (directL, &directR, blockSize, [&] (juce::AudioBuffer<float>& b) { direct.processBlock (b, midi); });
    hosted->releaseResources();

    float largestDifference = 0.0f;
    for (int i = 0; i < total; ++i)
        largestDifference = std::max ({largestDifference, std::abs (hostedL[(size_t) i] - directL[(size_t) i]),
                                       std::abs (hostedR[(size_t) i] - directR[(size_t) i])});
    EXPECT_LE (largestDifference, 1e-6f);
    // And the de-esser did something, so the comparison means something.
    EXPECT_GT (std::abs (rmsDb (directL, 0, total) - rmsDb (left, 0, total)), 0.1f);
}

// The settings the plug-in itself holds, read from the state the host would save in its project
// (JUCE's host keeps the component's state as base64 in an XML document).
std::map<juce::String, float> savedSettings (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    std::map<juce::String, float> settings;
    auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (document == nullptr || document->getChildByName ("IComponent") == nullptr)
        return settings;
    juce::MemoryBlock component;
    component.fromBase64Encoding (document->getChildByName ("IComponent")->getAllSubText());
    if (auto state = PluginState::readXml (component.getData(), (int) component.getSize()))
        for (auto* parameter : state->getChildWithTagNameIterator ("PARAM"))
            settings[parameter->getStringAttribute ("id")] = (float) parameter->getDoubleAttribute ("value");
    return settings;
}

// A host lists the factory presets as the plug-in's programs, by name, and choosing one gives the
// plug-in that preset's settings. (How the host hears of each change depends on the thread JUCE's
// wrapper takes for its message thread: see the window tests, where the plug-in's window is open.)
TEST_F (HostedPlugin, Vst3ProgramsAreTheFactoryPresetsAndSetTheirSettings)
{
    const auto latencyNews = latencyNewsFromThePluginsThread();
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100, 512);
    ASSERT_EQ (plugin->getNumPrograms(), numFactoryPresets);
    for (int index = 0; index < numFactoryPresets; ++index)
        EXPECT_EQ (plugin->getProgramName (index), factoryPresets[index].name);

    // The plug-in starts with "Default"; choosing the program already chosen is no change to a
    // VST3 host, so "Default" comes last.
    SoolAudioProcessor reference;
    for (int step = 1; step <= numFactoryPresets; ++step)
    {
        const int index = step % numFactoryPresets;
        const auto settings = settingsOf (factoryPresets[index], reference);
        SCOPED_TRACE (factoryPresets[index].name);
        for (const auto& setting : settings)
            findParam (*plugin, setting.name)->setValueNotifyingHost (setting.elsewhere());
        processSilence (*plugin, 2);
        pump();
        const auto before = savedSettings (*plugin);
        for (const auto& setting : settings)
            EXPECT_NE (before.at (setting.id), setting.value) << setting.id;

        plugin->setCurrentProgram (index);
        processSilence (*plugin, 2);
        pump();
        EXPECT_EQ (plugin->getCurrentProgram(), index);
        const auto after = savedSettings (*plugin);
        ASSERT_EQ (after.size(), (size_t) ParamId::count);
        for (const auto& setting : settings)
            EXPECT_FLOAT_EQ (after.at (setting.id), setting.value) << setting.id;
    }
    plugin->releaseResources();
}

// JUCE writes an LV2 preset for each program; a host applying it gets the program's settings.
// lilv lists presets in an order of its own, so they are found by name.
TEST_F (HostedPlugin, Lv2PresetsCarryTheProgramsNamesAndSettings)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100, 512);
    juce::StringArray names;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        names.add (plugin->getProgramName (i));
    EXPECT_EQ (names.size(), numFactoryPresets) << names.joinIntoString (", ");

    SoolAudioProcessor reference;
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const int index = names.indexOf (preset.name);
        ASSERT_GE (index, 0) << names.joinIntoString (", ");
        const auto settings = settingsOf (preset, reference);

        // The LV2 host works in the parameters' own units; a choice goes by its label.
        for (const auto& setting : settings)
        {
            auto* local = reference.parameters.getParameter (setting.id);
            const auto away = setting.elsewhere();
            const auto text = dynamic_cast<juce::AudioParameterChoice*> (local) != nullptr
                                  ? local->getText (away, 100)
                                  : juce::String (local->convertFrom0to1 (away));
            auto* hosted = findParam (*plugin, setting.name);
            hosted->setValueNotifyingHost (hosted->getValueForText (text));
        }
        processSilence (*plugin, 2);
        pump();

        plugin->setCurrentProgram (index);
        processSilence (*plugin, 2);
        pump();
        for (const auto& setting : settings)
        {
            const auto shown = findParam (*plugin, setting.name)->getCurrentValueAsText();
            if (setting.discrete)
                EXPECT_EQ (shown, setting.text) << setting.id;
            else
                EXPECT_NEAR (shown.getFloatValue(), setting.value, 1e-3f * std::max (1.0f, std::abs (setting.value)))
                    << setting.id << " shows " << shown;
        }
    }
    plugin->releaseResources();
}
