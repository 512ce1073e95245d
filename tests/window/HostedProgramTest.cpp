// The built VST3 in JUCE's host with its window open, as in a DAW. On Linux, JUCE's VST3 wrapper
// takes the host's thread for its message thread once the window is attached to the host's run
// loop (until then it runs one of its own, and reports changes the plug-in makes through the next
// process call instead). From then on a program change reaches the host as one edit per setting
// (begin, value, end), which is what a host records as automation.
#include "TestFailures.h"
#include "WindowTestSupport.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
void pump (int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Every change the plug-in reports to the host, in order ("begin Range", "set Range", "end Range"),
// leaving out the program parameter, which the host moves itself.
struct HostRecorder : juce::AudioProcessorListener
{
    explicit HostRecorder (juce::AudioPluginInstance& p)
        : plugin (p)
    {
        plugin.addListener (this);
    }
    ~HostRecorder() override { plugin.removeListener (this); }

    void add (const char* what, int index)
    {
        const auto name = plugin.getParameters()[index]->getName (100);
        if (name != "Program")
            events.add (juce::String (what) + " " + name);
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("set", index); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioPluginInstance& plugin;
    juce::StringArray events;
};

juce::AudioProcessorParameter* findParam (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// The plug-in loaded through JUCE's VST3 hosting with its editor on the desktop.
struct HostedWithWindow
{
    HostedWithWindow()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, ZA_VST3_BUNDLE);
        for (const auto* type : types)
            if (type->name == "ZA De-Esser")
            {
                juce::String error;
                plugin = format.createInstanceFromDescription (*type, 44100.0, 512, error);
            }
        if (plugin == nullptr)
            return;
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return;
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (300);
        // Prepared once the window is attached, so that the latency it reports reaches the host on
        // the host's thread.
        plugin->prepareToPlay (44100.0, 512);
        pump();
    }
    ~HostedWithWindow()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    bool ready() const { return editor != nullptr && editor->getPeer() != nullptr; }

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST (HostedProgram, Vst3ProgramChangeReachesTheHostAsOneEditPerSetting)
{
    za::test::ScopedHome home;
    // JUCE's VST3 client embeds the plug-in's window in the host's and takes it out again through
    // an X connection of its own; on a display without a window manager some of those requests
    // (and a last paint) name windows the other side has already let go.
    const za::test::ScopedXErrorAllowance embedding ("BadWindow", "JUCE's plug-in window embedding");
    const za::test::ScopedXErrorAllowance lastPaint ("BadDrawable", "JUCE's plug-in window painting as it goes");
    HostedWithWindow hosted;
    REQUIRE_DISPLAY (hosted);
    auto& plugin = *hosted.plugin;
    ASSERT_EQ (plugin.getNumPrograms(), numFactoryPresets);

    // "Default" is the program the plug-in starts with, and choosing the program already chosen
    // is no change to a VST3 host: it comes last.
    SoolAudioProcessor reference;
    HostRecorder host (plugin);
    for (int step = 1; step <= numFactoryPresets; ++step)
    {
        const int index = step % numFactoryPresets;
        SCOPED_TRACE (factoryPresets[index].name);
        struct Expected
        {
            juce::String name, text;
            float normalised;
        };
        std::vector<Expected> expected;
        factoryPresets[index].settings.forEach (
            [&] (const char* id, float value)
            {
                auto* parameter = reference.parameters.getParameter (id);
                const auto normalised = parameter->convertTo0to1 (value);
                expected.push_back ({parameter->getName (100), parameter->getText (normalised, 100), normalised});
            });

        // Every setting away from where the preset puts it, as a user might have left them.
        for (const auto& e : expected)
            findParam (plugin, e.name)->setValueNotifyingHost (e.normalised < 0.5f ? 1.0f : 0.0f);
        pump();

        host.events.clear();
        plugin.setCurrentProgram (index);
        const auto recorded = host.events.joinIntoString (", ");
        pump();

        juce::StringArray edits;
        for (const auto& e : expected)
        {
            edits.addArray (juce::StringArray{"begin " + e.name, "set " + e.name, "end " + e.name});
            auto* parameter = findParam (plugin, e.name);
            EXPECT_NEAR (parameter->getValue(), e.normalised, 1e-6f) << e.name;
            EXPECT_EQ (parameter->getCurrentValueAsText(), e.text) << e.name;
        }
        EXPECT_EQ (recorded, edits.joinIntoString (", "));
        EXPECT_EQ (plugin.getCurrentProgram(), index);
    }
}
