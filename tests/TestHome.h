#pragma once

#include <cstdlib>
#include <unistd.h>
#include <juce_core/juce_core.h>

namespace za::test
{
// Points HOME and XDG_CONFIG_HOME at a new empty folder, so preference files are the test's own.
inline juce::File useFreshHome()
{
    // ctest runs every test as its own process, many at once: a name that is only "not there
    // yet" can be picked by two of them, which then share (and delete) one home. The process id
    // and a random part keep each process's homes its own.
    const auto name = "za-test-home-" + juce::String ((int) ::getpid()) + "-"
                      + juce::String::toHexString (juce::Random().nextInt64());
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    return home;
}

// A fresh home for one test; removed, and the previous one restored, at the end of the test.
struct ScopedHome
{
    ScopedHome() : folder (useFreshHome()) {}
    ~ScopedHome()
    {
        folder.deleteRecursively();
        restore ("HOME", previousHome);
        restore ("XDG_CONFIG_HOME", previousConfig);
    }
    static juce::String current (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); }
    static void restore (const char* name, const juce::String& value)
    {
        if (value.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, value.toRawUTF8(), 1);
    }
    juce::File config() const { return folder.getChildFile (".config"); }
    juce::File sharedFile() const { return config().getChildFile ("Arlo Venmire/Plugins.settings"); }
    juce::File olderFile() const { return config().getChildFile ("Tirn/Tirn.settings"); }
    juce::String previousHome = current ("HOME"), previousConfig = current ("XDG_CONFIG_HOME");
    juce::File folder;
};
} // namespace za::test
