#pragma once

#include <cstdlib>
#include <juce_core/juce_core.h>

namespace za::test
{
// Points HOME and XDG_CONFIG_HOME at a new empty folder, so preference files are the test's own.
inline juce::File useFreshHome()
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("za-test-home", "", false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    return home;
}

// A fresh home for one test; removed again at the end of the test.
struct ScopedHome
{
    ScopedHome() : folder (useFreshHome()) {}
    ~ScopedHome() { folder.deleteRecursively(); }
    juce::File config() const { return folder.getChildFile (".config"); }
    juce::File sharedFile() const { return config().getChildFile ("Arlo Venmire/Plugins.settings"); }
    juce::File olderFile() const { return config().getChildFile ("Tirn/Tirn.settings"); }
    juce::File folder;
};
} // namespace za::test
