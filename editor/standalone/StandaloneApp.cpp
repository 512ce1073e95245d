// The Standalone build's application: JUCE's own standalone window around the plug-in, with one
// difference. Without a display JUCE's window code dereferences a screen that is not there and the
// program dies with a segmentation fault; this one says what is missing and exits with an error.
// The same headers, in the same order, as JUCE's own standalone application includes.
// clang-format off
#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
// clang-format on
#include <cstdio>

namespace
{
// Runs the plug-in as a program of its own: the constructor points the settings store at a file,
// initialise opens the window on those settings, and shutdown closes the window before the file is
// written. The window exists only if a display was found, so the later steps have to cope with a
// null one. A request to quit saves the plug-in's state, gets open dialogs out of the way and only
// then ends the message loop.
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // The value only serves the message; the empty display list has already decided.
            // DISPLAY can be set and still lead nowhere: with :5 and no server behind it, the text
            // reads DISPLAY is ":5".
            const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
            std::fprintf (
                stderr,
                "%s: no display to open the window on (DISPLAY is %s). Start it from a desktop "
                "session, or with a virtual display: xvfb-run -a \"%s\"\n",
                JucePlugin_Name, display.isEmpty() ? "not set" : display.quoted().toRawUTF8(),
                juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toRawUTF8());
            setApplicationReturnValue (1);
            // quit only asks the message loop to stop, so the return is needed to keep the window
            // below from being built.
            quit();
            return;
        }

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false);
        window->setVisible (true);
    }

    void shutdown() override
    {
        // The window borrows the settings that properties owns, so it goes first; what it writes
        // while closing is then part of the save.
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // Cancelled dialogs close through later messages, so the quit is tried again after 100
            // ms, until none is left. The application is looked up anew because it may be gone by
            // then.
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
