#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Whether the dark theme is in force: the plug-in state's "darkMode" property when it has one
// (a project reopens in its own theme), else the default read from the preference files.
class ThemeState
{
public:
    // Reads the stored default: the shared file's "darkMode", else the older "Tirn" file's, else light.
    explicit ThemeState (juce::ValueTree& pluginState);

    static juce::PropertiesFile::Options options (const juce::String& folderName, const juce::String& applicationName);

    bool isDark() const;
    bool storedDefault() const noexcept { return defaultDark; }

    // The theme button: flips the theme in this instance's state and in the shared file.
    void toggle();

private:
    juce::ValueTree& state;
    bool defaultDark = false;
};
