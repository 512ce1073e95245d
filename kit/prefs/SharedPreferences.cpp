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

namespace
{
// What a settings file holds, from our own read of the file that was opened, to its end.
enum class Contents
{
    nothing,    // no file, or an empty one
    settings,   // a settings file as the family writes them
    garbage,    // read in full, but not a settings file
    unreadable, // there, but it could not be read
};

Contents inspect (const juce::File& file)
{
    if (!file.existsAsFile())
        return Contents::nothing;
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return Contents::unreadable;
    juce::MemoryOutputStream text;
    char buffer[4096];
    for (int n; (n = in.read (buffer, (int) sizeof (buffer))) > 0;)
        text.write (buffer, (size_t) n);
    if (in.getStatus().failed())
        return Contents::unreadable;
    if (text.getDataSize() == 0)
        return Contents::nothing;
    const auto xml = juce::parseXML (text.toString());
    return xml != nullptr && xml->hasTagName ("PROPERTIES") ? Contents::settings : Contents::garbage;
}

enum class Patience
{
    readNow,        // a reader: an unreadable file counts as empty at once
    waitForTheFile, // a writer: an unreadable file is given a few short pauses to come back
};

// Opens and reads a settings file, reading it again where a second read can change the outcome.
// Another process replacing the file is over at once (the new file is renamed into place), so a
// read cut short by it is tried again straight away. A file that could not be opened or read
// through is waited for only when the caller is about to write: readers run on the
// message thread, many times a second between them, and a file that stays unreadable would stall
// the window on every one of them.
std::unique_ptr<juce::PropertiesFile> openAndRead (const juce::PropertiesFile::Options& options, Patience patience)
{
    auto file = std::make_unique<juce::PropertiesFile> (options);
    for (int retry = 0; retry < 3 && !file->isValidFile(); ++retry)
    {
        // A file that is plainly not a settings file stays so however often it is read.
        const auto contents = inspect (file->getFile());
        if (contents == Contents::nothing || contents == Contents::garbage)
            break;
        if (contents == Contents::unreadable)
        {
            // A failing disk or a slow network home may come back after a short pause.
            if (patience == Patience::readNow)
                break;
            juce::Thread::sleep (5);
        }
        file->reload();
    }
    return file;
}
} // namespace

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::PropertiesFile::Options& options)
{
    return openAndRead (options, Patience::readNow);
}

juce::PropertiesFile::Options helpSettingsOptions() { return settingsOptions (prefs::folder, prefs::application); }

juce::PropertiesFile::Options meterSettingsOptions() { return settingsOptions (prefs::folder, prefs::application); }

void writeSharedPreference (const juce::String& key, const juce::var& value)
{
    auto file = openAndRead (settingsOptions (prefs::folder, prefs::application), Patience::waitForTheFile);
    // A file that is there but could not be read holds the keys of the family's other plug-ins
    // too: saving now would replace it with a file of this one key. The change then holds in this
    // instance only. A file that reads but is no settings file is mended by the save.
    if (!file->isValidFile())
    {
        const auto contents = inspect (file->getFile());
        if (contents == Contents::unreadable || contents == Contents::settings)
            return;
    }
    file->setValue (key, value);
    file->saveIfNeeded();
}

bool helpOn() { return helpOnAt (juce::Time::getMillisecondCounter()); }

bool helpOnAt (juce::uint32 now)
{
    auto& cache = helpCache();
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
    cache.cached = on;
    cache.lastRead = juce::Time::getMillisecondCounter();
}

bool truePeakPreferred() { return openSettings (meterSettingsOptions())->getBoolValue (prefs::truePeak, false); }
} // namespace family
