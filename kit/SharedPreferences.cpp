/*
 * Keeps preferences in one settings file and opens it afresh for each uncached read and each
 * write, so values saved elsewhere are picked up. The help switch alone sits behind a short-lived
 * cache, which helpOnAt refreshes from disk and setHelpOn overwrites after saving. The path and
 * format come from settingsOptions for reads and writes alike, so both reach the same file.
 */
#include "SharedPreferences.h"

namespace family
{
namespace
{
struct HelpCache
{
    bool cached = true;
    juce::uint32 lastRead = 0; // 0: never read
};

HelpCache& helpCache()
{
    static HelpCache cache;
    return cache;
}
} // namespace

juce::File userSettingsRoot()
{
   #if JUCE_LINUX || JUCE_BSD
    auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // A relative XDG_CONFIG_HOME is ignored and falls through to ~/.config.
    if (xdg.isNotEmpty() && juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
   #else
    return {};
   #endif
}

juce::PropertiesFile::Options settingsOptions (const juce::String& folderName, const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
   #if JUCE_LINUX || JUCE_BSD
    // An absolute folder name makes PropertiesFile use it as it stands.
    options.folderName = userSettingsRoot().getChildFile (folderName).getFullPathName();
   #else
    options.folderName = folderName;
   #endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::PropertiesFile::Options& options)
{
    auto file = std::make_unique<juce::PropertiesFile> (options);
    // Up to three reloads if the load failed; after that the file is returned as it is, and
    // getters fall back to their defaults.
    for (int retry = 0; retry < 3 && ! file->isValidFile(); ++retry)
        file->reload();
    return file;
}

juce::PropertiesFile::Options helpSettingsOptions()
{
    return settingsOptions (prefs::folder, prefs::application);
}

juce::PropertiesFile::Options meterSettingsOptions()
{
    return settingsOptions (prefs::folder, prefs::application);
}

void writeSharedPreference (const juce::String& key, const juce::var& value)
{
    auto file = openSettings (settingsOptions (prefs::folder, prefs::application));
    file->setValue (key, value);
    // Saves now, without waiting for the 3000 ms timer.
    file->saveIfNeeded();
}

bool helpOn()
{
    return helpOnAt (juce::Time::getMillisecondCounter());
}

bool helpOnAt (juce::uint32 now)
{
    auto& cache = helpCache();
    // Unsigned subtraction survives the counter's wrap: lastRead 0xFFFFFFF0 and now 0x10 give 32
    // ms. An age of 500 still uses the cache, 501 reads again.
    if (cache.lastRead != 0 && (juce::uint32) (now - cache.lastRead) < 501)
        return cache.cached;

    cache.cached = openSettings (helpSettingsOptions())->getBoolValue (prefs::help, true);
    cache.lastRead = now;
    return cache.cached;
}

void setHelpOn (bool on)
{
    writeSharedPreference (prefs::help, on);
    auto& cache = helpCache();
    // Lets the next helpOn see the new value without reading the file.
    cache.cached = on;
    cache.lastRead = juce::Time::getMillisecondCounter();
}

bool truePeakPreferred()
{
    // Uncached: each call reads the file, and a missing key gives false.
    return openSettings (meterSettingsOptions())->getBoolValue (prefs::truePeak, false);
}
} // namespace family
