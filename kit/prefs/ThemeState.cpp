/*
 * Answers which theme is in force from two layers: a property in the plug-in state wins, and a
 * default read from disk once, at construction, serves while that property is absent.
 */
#include "ThemeState.h"
#include "SharedPreferences.h"

namespace
{
bool readDefaultTheme()
{
    auto shared = family::openSettings (ThemeState::options (family::prefs::folder, family::prefs::application));
    auto older = family::openSettings (ThemeState::options (family::prefs::olderFolder, family::prefs::olderApplication));
    // Used only when the shared file has no value of its own.
    const bool olderDark = older->getBoolValue (family::prefs::darkMode, false);
    return shared->getBoolValue (family::prefs::darkMode, olderDark);
}
} // namespace

ThemeState::ThemeState (juce::ValueTree& pluginState) : state (pluginState), defaultDark (readDefaultTheme())
{
}

juce::PropertiesFile::Options ThemeState::options (const juce::String& folderName, const juce::String& applicationName)
{
    return family::settingsOptions (folderName, applicationName);
}

bool ThemeState::isDark() const
{
    if (const auto* value = state.getPropertyPointer (family::prefs::darkMode))
        return (bool) *value;
    return defaultDark;
}

void ThemeState::toggle()
{
    const bool dark = ! isDark();
    state.setProperty (family::prefs::darkMode, dark, nullptr);
    // Set before the file is written, so the new default holds here even when
    // writeSharedPreference() leaves the file alone.
    defaultDark = dark;
    family::writeSharedPreference (family::prefs::darkMode, dark);
}
