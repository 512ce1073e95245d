/*
 * Checks where the preference files live, which value wins when a key is missing or held twice,
 * and what a change leaves in memory and on disk. Each test makes a ScopedHome before touching
 * preferences, because the paths it checks hang on that environment. Files are planted as raw XML
 * and read back through the family functions or ThemeState. The help value is cached across calls,
 * so tests pass helpOnAt times of their own choosing.
 */
#include "TestHome.h"
#include "kit/prefs/SharedPreferences.h"
#include "kit/prefs/ThemeState.h"
#include <gtest/gtest.h>

using za::test::ScopedHome;

namespace
{
// A failed ASSERT_TRUE returns from this helper only, so the calling test runs on.
void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// Key and value go in unescaped, so callers must pass text without XML special characters.
juce::String settingsXml (const juce::String& key, const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + key + "\" val=\"" + value +
           "\"/>\n</PROPERTIES>\n";
}

bool themeDefault()
{
    // A fresh state holds no darkMode property, so the answer has to come from the files or the
    // built-in default.
    juce::ValueTree state ("STATE");
    return ThemeState (state).isDark();
}
} // namespace

TEST (Preferences, FilesLiveUnderTheXdgConfigFolder)
{
    ScopedHome home;
    family::writeSharedPreference ("truePeak", true);
    EXPECT_TRUE (home.sharedFile().existsAsFile());
    EXPECT_TRUE (family::truePeakPreferred());
    EXPECT_EQ (ThemeState::options ("Tirn", "Tirn").getDefaultFile(), home.olderFile());

    // Without XDG_CONFIG_HOME, or with one that is not an absolute path (which the XDG rules
    // say to ignore), the folder is ~/.config.
    for (const char* xdg : {(const char*) nullptr, "", "relative/config", "./config"})
    {
        if (xdg == nullptr)
            ::unsetenv ("XDG_CONFIG_HOME");
        else
            ::setenv ("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ (family::helpSettingsOptions().getDefaultFile(), home.sharedFile()) << (xdg ? xdg : "(unset)");
    }
}

TEST (Preferences, MissingFilesGiveTheDefaults)
{
    ScopedHome home;
    // The time lies 100 s ahead so that a help value cached shortly before counts as stale.
    EXPECT_TRUE (family::helpOnAt (juce::Time::getMillisecondCounter() + 100000));
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_FALSE (themeDefault());
}

TEST (Preferences, ThemeDefaultComesFromTheSharedFileThenTheOlderOne)
{
    struct Case
    {
        const char* shared; // nullptr: no such key
        const char* older;
        bool dark;
    };
    // With shared "0" and older "1" the result is light: a stored "0" is a choice and must not
    // fall through to the older file.
    const Case cases[] = {
        {nullptr, "1", true}, {"0", "1", false}, {"1", nullptr, true}, {nullptr, nullptr, false}, {"1", "0", true},
    };
    for (const auto& c : cases)
    {
        ScopedHome home;
        if (c.shared != nullptr)
            writeFile (home.sharedFile(), settingsXml ("darkMode", c.shared));
        if (c.older != nullptr)
            writeFile (home.olderFile(), settingsXml ("darkMode", c.older));
        EXPECT_EQ (themeDefault(), c.dark) << (c.shared ? c.shared : "-") << " / " << (c.older ? c.older : "-");
    }
}

TEST (Preferences, KeysAreCaseSensitive)
{
    ScopedHome home;
    writeFile (home.sharedFile(), settingsXml ("DarkMode", "1"));
    // The planted value is "1", so a reader that ignored case would return true here.
    EXPECT_FALSE (themeDefault());
    writeFile (home.sharedFile(), settingsXml ("TRUEPEAK", "1"));
    EXPECT_FALSE (family::truePeakPreferred());
}

TEST (Preferences, HelpIsReReadAfterMoreThan500ms)
{
    ScopedHome home;
    writeFile (home.sharedFile(), settingsXml ("help", "0"));
    // Starting 300 s ahead keeps clear of the 100 s used above; t0 + 500 then sits on the limit
    // and t0 + 501 just past it.
    const juce::uint32 t0 = juce::Time::getMillisecondCounter() + 300000;
    EXPECT_FALSE (family::helpOnAt (t0));

    writeFile (home.sharedFile(), settingsXml ("help", "1"));
    EXPECT_FALSE (family::helpOnAt (t0 + 500)); // still the cached value
    EXPECT_TRUE (family::helpOnAt (t0 + 501));  // read again

    // This process's own toggle is seen at once.
    family::setHelpOn (false);
    EXPECT_FALSE (family::helpOn());
    EXPECT_EQ (juce::PropertiesFile (family::helpSettingsOptions()).getValue ("help"), "0");
}

TEST (Preferences, ThemeToggleWritesStateAndFile)
{
    ScopedHome home;
    juce::ValueTree state ("STATE");
    state.setProperty ("darkMode", true, nullptr); // a project saved dark
    ThemeState theme (state);
    EXPECT_TRUE (theme.isDark());

    theme.toggle();
    EXPECT_FALSE (theme.isDark());
    EXPECT_FALSE ((bool) state.getProperty ("darkMode"));
    // A missing property also casts to false, so this shows that toggle stored the value instead
    // of removing it.
    EXPECT_TRUE (state.hasProperty ("darkMode"));
    EXPECT_FALSE (theme.storedDefault());
    EXPECT_EQ (juce::PropertiesFile (family::helpSettingsOptions()).getValue ("darkMode"), "0");

    // Other keys of the file survive a write.
    family::writeSharedPreference ("truePeak", true);
    theme.toggle();
    EXPECT_TRUE (family::truePeakPreferred());
    EXPECT_EQ (juce::PropertiesFile (family::helpSettingsOptions()).getValue ("darkMode"), "1");
}

TEST (Preferences, UnwritableFolderKeepsTheChangeInThisInstance)
{
    ScopedHome home;
    // A plain file where the family's folder belongs: nothing can be saved below it (even as root).
    writeFile (home.config().getChildFile ("Arlo Venmire"), "in the way");
    juce::ValueTree state ("STATE");
    ThemeState theme (state);
    theme.toggle();
    EXPECT_TRUE (theme.isDark());
    // The file could not take the change, so this true comes from what the instance remembers.
    EXPECT_TRUE (theme.storedDefault());

    family::setHelpOn (false);
    EXPECT_FALSE (family::helpOn());
    EXPECT_EQ (home.config().getChildFile ("Arlo Venmire").loadFileAsString(), "in the way");
}
