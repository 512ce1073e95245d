#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The family's shared preferences file: one small file per user, read and written key by key by
// every plug-in of the family. Nothing is kept open; each access opens, reads or writes, closes.
namespace family
{
namespace prefs
{
inline constexpr const char* folder = "Arlo Venmire";
inline constexpr const char* application = "Plugins";
inline constexpr const char* olderFolder = "Tirn";
inline constexpr const char* olderApplication = "Tirn";

inline constexpr const char* darkMode = "darkMode";
inline constexpr const char* help = "help";
inline constexpr const char* truePeak = "truePeak";
inline constexpr const char* scale = "scale";
} // namespace prefs

// The per-user folder that holds the family's folders: $XDG_CONFIG_HOME (else ~/.config) on
// Linux, where users expect settings rather than in a visible folder of their home.
juce::File userSettingsRoot();

// Options for a settings file of the family, with the given folder and application name.
juce::PropertiesFile::Options settingsOptions (const juce::String& folderName, const juce::String& applicationName);

// Opens a settings file and reads it. Another process may replace the file while it is read,
// and JUCE sizes that read by the file's name rather than by the file it opened, so the read can
// come out cut short; such a read is tried again at once. A file that cannot be read counts as
// empty, without waiting for it: this is called on the message thread, on timers.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::PropertiesFile::Options& options);

juce::PropertiesFile::Options helpSettingsOptions();
juce::PropertiesFile::Options meterSettingsOptions();

// Opens the shared file, writes one value, saves at once and closes. A failed save is ignored:
// the caller keeps the change for this instance. So is a file that is there but cannot be read:
// it is left as it is rather than replaced by one holding only this key.
void writeSharedPreference (const juce::String& key, const juce::var& value);

// Pop-up help on or off. Re-reads the file at most every 500 ms; shared by every instance in the process.
bool helpOn();
// The same at a given millisecond-counter time, so the 500 ms rule can be checked exactly.
bool helpOnAt (juce::uint32 nowMs);
// Stores a help setting this process has just written, so the cache does not wait for the file.
void setHelpOn (bool on);
// The level meters' true-peak preference, read from the file on every call.
bool truePeakPreferred();
} // namespace family
