// The shared preferences file as it is found on users' machines: broken, in the way, blocked,
// and written by several plug-in instances at once. Whatever happens, the plug-in carries on
// with the defaults or the last value and leaves alone what it did not mean to change.
#include "FakeIoHost.h"
#include "PauseCount.h"
#include "TestHome.h"
#include "UnreadableFile.h"
#include "kit/ui/ScalingEditor.h"
#include "kit/prefs/SharedPreferences.h"
#include "kit/prefs/ThemeState.h"
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using za::test::ScopedHome;

namespace
{
juce::String settingsXml (std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (auto& [key, value] : values)
        text << "  <VALUE name=\"" << key << "\" val=\"" << value << "\"/>\n";
    return text + "</PROPERTIES>\n";
}

void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// The whole of the file that was opened, read to its end. (File::loadFileAsString sizes its
// read by the name, which another process may have pointed at a new, shorter file meanwhile.)
juce::String readWholeFile (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return juce::String::fromUTF8 (text.str().data(), (int) text.str().size());
}

juce::String valueInFile (const juce::String& key)
{
    return juce::PropertiesFile (family::helpSettingsOptions()).getValue (key, "(absent)");
}

// Reads every key through the plug-in's own readers.
struct Readings
{
    Readings()
    {
        juce::ValueTree state ("STATE");
        dark = ThemeState (state).isDark();
        truePeak = family::truePeakPreferred();
        // Far from any earlier read, so the help cache reads the file again.
        static juce::uint32 later = juce::Time::getMillisecondCounter() + 1000000;
        later += 1000;
        help = family::helpOnAt (later);
    }
    bool dark, truePeak, help;
};

// Files in a folder left behind by a save: the temporary copies the writer renames into place.
juce::StringArray leftoverFiles (const juce::File& folder, const juce::String& besides)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName() != besides)
            names.add (entry.getFile().getFileName());
    return names;
}

const char* const foreignKeys[][2] = {{"otherPlugin.meterFall", "11.5"}, {"scale", "1.5"}, {"help", "0"}};
} // namespace

TEST (PreferencesFiles, ReadingNeverRewritesTheFile)
{
    ScopedHome home;
    writeFile (
        home.sharedFile(),
        settingsXml (
            {{"darkMode", "1"}, {"truePeak", "1"}, {"help", "0"}, {"scale", "2"}, {"otherPlugin.meterFall", "11.5"}}));
    writeFile (home.olderFile(), settingsXml ({{"darkMode", "0"}}));
    const auto sharedBefore = home.sharedFile().loadFileAsString();
    const auto olderBefore = home.olderFile().loadFileAsString();
    const auto stamp = juce::Time (2001, 0, 1, 0, 0);
    home.sharedFile().setLastModificationTime (stamp);
    home.olderFile().setLastModificationTime (stamp);

    const Readings r;
    EXPECT_TRUE (r.dark);
    EXPECT_TRUE (r.truePeak);
    EXPECT_FALSE (r.help);

    EXPECT_EQ (home.sharedFile().loadFileAsString(), sharedBefore);
    EXPECT_EQ (home.olderFile().loadFileAsString(), olderBefore);
    EXPECT_EQ (home.sharedFile().getLastModificationTime(), stamp);
    EXPECT_EQ (home.olderFile().getLastModificationTime(), stamp);
}

TEST (PreferencesFiles, EveryWriterKeepsTheKeysItDoesNotOwn)
{
    struct Writer
    {
        const char* what;
        const char* key;
        std::function<void()> write;
    };
    const Writer writers[] = {
        {"theme toggle", "darkMode",
         []
         {
             juce::ValueTree s ("STATE");
             ThemeState (s).toggle();
         }},
        {"help toggle", "help", [] { family::setHelpOn (true); }},
        {"true-peak click", "truePeak", [] { family::writeSharedPreference (family::prefs::truePeak, true); }},
        {"editor closing", "scale",
         []
         {
             za::test::FakeIoHost host;
             auto content = std::make_unique<juce::Component>();
             content->setSize (700, 520);
             family::ScalingEditor editor (host, std::move (content));
         }},
    };
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.what);
        ScopedHome home;
        writeFile (home.sharedFile(),
                   settingsXml ({{"otherPlugin.meterFall", "11.5"}, {"scale", "1.5"}, {"help", "0"}}));
        // The older plug-in's file is only ever read.
        writeFile (home.olderFile(), settingsXml ({{"darkMode", "0"}}));
        const auto olderBefore = home.olderFile().loadFileAsString();

        w.write();
        for (auto& [key, value] : foreignKeys)
        {
            if (juce::String (key) != w.key)
            {
                EXPECT_EQ (valueInFile (key), value) << key;
            }
        }
        EXPECT_NE (valueInFile (w.key), "(absent)");
        EXPECT_EQ (home.olderFile().loadFileAsString(), olderBefore);
        EXPECT_TRUE (leftoverFiles (home.sharedFile().getParentDirectory(), "Plugins.settings").isEmpty());
    }
}

TEST (PreferencesFiles, BrokenFilesGiveDefaultsUntilTheFirstWriteMendsThem)
{
    juce::MemoryBlock binaryWithHugeCount;
    {
        // JUCE's binary settings format, claiming two billion entries and holding none.
        juce::MemoryOutputStream out (binaryWithHugeCount, false);
        out.write ("PROP", 4);
        out.writeInt (0x7fffffff);
    }
    struct Case
    {
        const char* what;
        juce::MemoryBlock contents;
    };
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    const Case cases[] = {
        {"empty", {}},
        {"binary garbage", text ("\x01\x02 not a settings file")},
        {"cut short", text ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"truePeak\" val=\"1\"")},
        {"another root", text ("<PREFERENCES><VALUE name=\"truePeak\" val=\"1\"/></PREFERENCES>")},
        {"JSON", text ("{ \"truePeak\": true, \"darkMode\": true }")},
        {"binary format claiming two billion entries", binaryWithHugeCount},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        ASSERT_TRUE (home.sharedFile().getParentDirectory().createDirectory() &&
                     home.sharedFile().replaceWithData (c.contents.getData(), c.contents.getSize()));

        const Readings before;
        EXPECT_FALSE (before.dark);
        EXPECT_FALSE (before.truePeak);
        EXPECT_TRUE (before.help);

        family::writeSharedPreference (family::prefs::truePeak, true);
        EXPECT_TRUE (family::truePeakPreferred());
        EXPECT_NE (juce::parseXML (home.sharedFile()), nullptr) << home.sharedFile().loadFileAsString();
    }
}

// A file that cannot be read at the moment (a failing disk, a network home gone away) still
// holds the keys of every plug-in of the family: a write then must not replace it with a file of
// one key. The change holds in this instance; the file, readable again, has all it had.
TEST (PreferencesFiles, AFileThatCannotBeReadIsNeverOverwritten)
{
    if (!za::test::ScopedUnreadableFile::isAvailable())
        GTEST_SKIP() << "this build's sanitizer runtime opens files itself";
    ScopedHome home;
    writeFile (home.sharedFile(), settingsXml ({{"otherPlugin.meterFall", "11.5"}, {"scale", "1.5"}, {"help", "0"}}));
    const auto before = readWholeFile (home.sharedFile());

    juce::ValueTree state ("STATE");
    ThemeState theme (state);
    {
        const za::test::ScopedUnreadableFile unreadable (home.sharedFile());
        theme.toggle();
        family::setHelpOn (true);
        family::writeSharedPreference (family::prefs::truePeak, true);
        family::writeSharedPreference (family::prefs::scale, 2.0);
        {
            // The editor window saves its scale when it closes.
            za::test::FakeIoHost host;
            auto content = std::make_unique<juce::Component>();
            content->setSize (700, 520);
            family::ScalingEditor editor (host, std::move (content));
            editor.setSize (editor.getBaseWidth() * 2, editor.getBaseHeight() * 2);
        }
        EXPECT_TRUE (theme.isDark());
        EXPECT_TRUE (family::helpOn());
    }

    EXPECT_EQ (readWholeFile (home.sharedFile()), before);
    for (auto& [key, value] : foreignKeys)
        EXPECT_EQ (valueInFile (key), juce::String (value)) << key;
    EXPECT_TRUE (leftoverFiles (home.sharedFile().getParentDirectory(), "Plugins.settings").isEmpty());
}

// The file is read on the message thread: by the meters every 20 ticks, by the help button and
// its tooltips, by every new editor. A file that stays unreadable must not stall the window each
// time: reading it takes no pause; it reads as empty, and the file is left as it was.
TEST (PreferencesFiles, ReadingAFileThatCannotBeReadNeverPauses)
{
    if (!za::test::ScopedUnreadableFile::isAvailable() || !za::test::ScopedPauseCount::isAvailable())
        GTEST_SKIP() << "this build's sanitizer runtime opens files and pauses itself";
    {
        // The count sees a pause, so a count of none below means none was taken.
        const za::test::ScopedPauseCount count;
        juce::Thread::sleep (1);
        ASSERT_EQ (count.pauses(), 1);
    }

    ScopedHome home;
    writeFile (home.sharedFile(), settingsXml ({{"darkMode", "1"}, {"truePeak", "1"}, {"help", "0"}, {"scale", "2"}}));
    const auto before = readWholeFile (home.sharedFile());
    za::test::FakeIoHost host;
    // JUCE makes its desktop on first use (here when the editor shows its parts), and pauses
    // while it asks the system for its theme: that is JUCE's once per process, not ours.
    juce::Desktop::getInstance();
    {
        const za::test::ScopedUnreadableFile unreadable (home.sharedFile());
        const za::test::ScopedPauseCount count;
        for (int i = 0; i < 5; ++i)
        {
            const Readings r;
            EXPECT_FALSE (r.dark);
            EXPECT_FALSE (r.truePeak);
            EXPECT_TRUE (r.help);
        }
        // A meter picks up the true-peak choice on ticks 0, 20 and 40.
        family::LevelMeter meter (host, true, 58, 14);
        for (int tick = 0; tick <= 40; ++tick)
            meter.timerCallback();
        EXPECT_FALSE (meter.showsTruePeak());

        auto content = std::make_unique<juce::Component>();
        content->setSize (700, 520);
        auto editor = std::make_unique<family::ScalingEditor> (host, std::move (content));
        EXPECT_EQ (editor->getWidth(), editor->getBaseWidth()); // scale 1.0, not the 2 in the file
        EXPECT_EQ (count.pauses(), 0);
        editor.reset();
    }
    EXPECT_EQ (readWholeFile (home.sharedFile()), before);
}

TEST (PreferencesFiles, BlockedPathsKeepTheChangeInThisInstanceAndLeaveTheBlockerAlone)
{
    // Running as root, permissions stop nothing; these stop a save for anyone.
    struct Case
    {
        const char* what;
        std::function<juce::File (const ScopedHome&)> block; // returns the thing in the way
    };
    const Case cases[] = {
        {"a file where the family's folder belongs",
         [] (const ScopedHome& h)
         {
             auto f = h.config().getChildFile ("Arlo Venmire");
             writeFile (f, "in the way");
             return f;
         }},
        {"a file where the config folder belongs",
         [] (const ScopedHome& h)
         {
             auto f = h.config();
             writeFile (f, "in the way");
             return f;
         }},
        {"a folder with content where the file belongs",
         [] (const ScopedHome& h)
         {
             auto f = h.sharedFile();
             writeFile (f.getChildFile ("keep.txt"), "mine");
             return f;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        const auto blocker = c.block (home);
        const auto parent = blocker.getParentDirectory();
        const auto siblingsBefore = leftoverFiles (parent, {});

        const Readings before;
        EXPECT_FALSE (before.dark);
        EXPECT_FALSE (before.truePeak);
        EXPECT_TRUE (before.help);

        juce::ValueTree state ("STATE");
        ThemeState theme (state);
        theme.toggle();
        family::setHelpOn (false);
        family::writeSharedPreference (family::prefs::truePeak, true);
        family::writeSharedPreference (family::prefs::scale, 2.0);

        // The instance keeps what the user chose; the file could not take it.
        EXPECT_TRUE (theme.isDark());
        EXPECT_FALSE (family::helpOn());
        EXPECT_FALSE (family::truePeakPreferred());

        // What was in the way is as it was, and no temporary file is left beside it.
        if (blocker.isDirectory())
            EXPECT_EQ (blocker.getChildFile ("keep.txt").loadFileAsString(), "mine");
        else
            EXPECT_EQ (blocker.loadFileAsString(), "in the way");
        EXPECT_EQ (leftoverFiles (parent, {}), siblingsBefore);
    }
}

// Two plug-in instances in two hosts: separate processes writing the file at once, while this
// one keeps reading it. Every read finds a whole file; keys nobody wrote survive; and the file
// still works afterwards.
TEST (PreferencesFiles, TwoProcessesWritingAtOnceNeverLeaveABrokenFile)
{
    ScopedHome home;
    writeFile (home.sharedFile(), settingsXml ({{"otherPlugin.meterFall", "11.5"}, {"scale", "1.5"}, {"help", "0"}}));

    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const juce::StringArray args{exe, "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=PreferencesFiles.DISABLED_WriterProcess"};
    ::setenv ("ZA_PREFS_WRITER_CONFIG", home.config().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess writers[2];
    const char* keys[2] = {family::prefs::darkMode, family::prefs::truePeak};
    for (int i = 0; i < 2; ++i)
    {
        ::setenv ("ZA_PREFS_WRITER_KEY", keys[i], 1);
        ASSERT_TRUE (writers[i].start (args, juce::ChildProcess::wantStdErr));
    }
    ::unsetenv ("ZA_PREFS_WRITER_KEY");
    ::unsetenv ("ZA_PREFS_WRITER_CONFIG");

    int reads = 0, broken = 0;
    juce::String firstBroken;
    // The writers take a second or two; a minute means one of them hangs.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while ((writers[0].isRunning() || writers[1].isRunning()) && juce::Time::getMillisecondCounter() < deadline)
    {
        const auto text = readWholeFile (home.sharedFile());
        auto xml = juce::parseXML (text);
        ++reads;
        if (xml == nullptr || xml->getChildByAttribute ("name", "otherPlugin.meterFall") == nullptr)
            if (broken++ == 0)
                firstBroken = "[" + text + "] exists: " + juce::String ((int) home.sharedFile().existsAsFile());
    }
    for (auto& w : writers)
    {
        const bool finished = w.waitForProcessToFinish (1000);
        if (!finished)
            w.kill();
        ASSERT_TRUE (finished) << "a writer did not finish within a minute";
        EXPECT_EQ (w.getExitCode(), 0u) << w.readAllProcessOutput();
    }
    EXPECT_EQ (broken, 0) << "of " << reads << " reads; the first: " << firstBroken;

    for (auto& [key, value] : foreignKeys)
        EXPECT_EQ (valueInFile (key), value) << key;
    for (auto* key : keys)
        EXPECT_TRUE (valueInFile (key) == "0" || valueInFile (key) == "1") << key << " = " << valueInFile (key);

    // Last writer wins, and the file keeps working for the next one.
    family::writeSharedPreference (family::prefs::darkMode, true);
    EXPECT_TRUE (Readings().dark);
    EXPECT_TRUE (leftoverFiles (home.sharedFile().getParentDirectory(), "Plugins.settings").isEmpty());
}

// The writer of the test above, run in its own process; does nothing unless started by it.
TEST (PreferencesFiles, DISABLED_WriterProcess)
{
    const auto key = juce::SystemStats::getEnvironmentVariable ("ZA_PREFS_WRITER_KEY", {});
    const auto config = juce::SystemStats::getEnvironmentVariable ("ZA_PREFS_WRITER_CONFIG", {});
    if (key.isEmpty() || config.isEmpty())
        GTEST_SKIP() << "started only by TwoProcessesWritingAtOnceNeverLeaveABrokenFile";
    ::setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
    for (int i = 0; i < 300; ++i)
        family::writeSharedPreference (key, i % 2 == 0);
}
