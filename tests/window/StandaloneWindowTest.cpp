// The built Standalone as a user starts it: on a display it opens its window with the plug-in's
// 828 x 598 content drawn, and quits cleanly when asked; on a display that is not there it says
// so and exits with an error instead of crashing. Every process started here has a time limit.
#include "UiTestSupport.h"
#include "WindowTestSupport.h"
#include <csignal>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace za::test;

namespace
{
const juce::File standalone (ZA_STANDALONE_APP);

// Runs a command to its end and returns what it printed (standard output and error). It gets a
// minute at most: then `timeout` stops it (and kills it five seconds later), so that a command
// that hangs fails the test instead of holding up the suite.
juce::String run (const juce::StringArray& command, int* exitCode = nullptr)
{
    juce::StringArray limited{"timeout", "-k", "5", "60"};
    limited.addArray (command);
    juce::ChildProcess child;
    if (!child.start (limited))
        return "(could not start " + command[0] + ")";
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (70000);
    if (exitCode != nullptr)
        *exitCode = (int) child.getExitCode();
    return output;
}

// The Standalone started as a process of its own, whose id we keep so that it can be asked to quit
// the way a terminal's Ctrl+C asks it.
struct RunningApp
{
    RunningApp()
    {
        const auto path = standalone.getFullPathName().toStdString();
        char* argv[] = {const_cast<char*> (path.c_str()), nullptr};
        started = posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
    }
    ~RunningApp()
    {
        if (started && !finished)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }
    // Sends SIGINT and waits up to ten seconds; the exit status, or -1 when it did not end.
    int quit()
    {
        ::kill (pid, SIGINT);
        for (int i = 0; i < 200; ++i)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                finished = true;
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
            juce::Thread::sleep (50);
        }
        return -1;
    }

    pid_t pid = 0;
    bool started = false, finished = false;
};

// The window's place and size on the screen, from xwininfo ("836x662+385+272"), once it has grown
// to hold the plug-in (JUCE maps it small first and then sizes it to its content).
juce::Rectangle<int> findWindow (const juce::String& title, juce::Point<int> atLeast)
{
    juce::Rectangle<int> found;
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        const auto tree = run ({"xwininfo", "-root", "-tree"});
        for (const auto& line : juce::StringArray::fromLines (tree))
            if (line.contains ("\"" + title + "\":"))
            {
                const auto geometry =
                    line.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
                const int w = geometry.upToFirstOccurrenceOf ("x", false, false).getIntValue();
                const auto rest = geometry.fromFirstOccurrenceOf ("x", false, false);
                const int h = rest.upToFirstOccurrenceOf ("+", false, false).getIntValue();
                const auto position = rest.fromFirstOccurrenceOf ("+", false, false);
                const int x = position.upToFirstOccurrenceOf ("+", false, false).getIntValue();
                const int y = position.fromFirstOccurrenceOf ("+", false, false).getIntValue();
                found = {x, y, w, h};
                if (w >= atLeast.x && h >= atLeast.y)
                    return found;
            }
        juce::Thread::sleep (100);
    }
    return found;
}

// The whole screen as it is now.
juce::Image screenshot (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    run ({"import", "-window", "root", file.getFullPathName()});
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST (StandaloneWindow, OpensDrawsThePluginAndQuitsCleanly)
{
    // Only whether there is a display: a window of this program's own, of the same name and size,
    // could be taken for the Standalone's.
    struct DisplayOnly
    {
        bool ready() const { return !juce::Desktop::getInstance().getDisplays().displays.isEmpty(); }
    } display;
    REQUIRE_DISPLAY (display);
    ASSERT_TRUE (standalone.existsAsFile()) << standalone.getFullPathName();

    RunningApp app;
    ASSERT_TRUE (app.started);
    const auto window = findWindow ("ZA De-Esser", {828, 598});
    ASSERT_GE (window.getWidth(), 828) << "no window titled ZA De-Esser of the plug-in's size appeared";
    ASSERT_GE (window.getHeight(), 598);

    // JUCE's own title and notice bars sit above the plug-in; its window frame is the same width
    // all round. The plug-in's 828 x 598 fill the bottom of the window.
    const int frame = (window.getWidth() - 828) / 2;
    const juce::Point<int> content (window.getX() + frame, window.getBottom() - frame - 598);
    const auto light = FamilyPalette::light();
    const auto shotFile = juce::File (ZA_SNAPSHOT_DIR).getChildFile ("standalone-window.png");

    // Photographed once it has drawn (a slow build, under a sanitizer, takes a while): the editor's
    // background at its top.
    juce::Image image;
    const auto at = [&] (int x, int y) { return image.getPixelAt (content.x + x, content.y + y); };
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        juce::Thread::sleep (attempt == 0 ? 1000 : 500);
        image = screenshot (shotFile);
        ASSERT_TRUE (image.isValid()) << "no screenshot at " << shotFile.getFullPathName();
        if (colourNear (at (64 + 300, 3), light.background, 3))
            break;
    }

    // The editor's background at its top, the help button (help is on by default) in the accent,
    // the strip's colour at the bottom.
    EXPECT_TRUE (colourNear (at (64 + 300, 3), light.background, 3)) << at (364, 3).toDisplayString (true);
    EXPECT_TRUE (colourNear (at (64 + 628 - 6, 34), light.accent, 3)) << at (686, 34).toDisplayString (true);
    EXPECT_TRUE (colourNear (at (150, 590), light.backgroundLow, 3)) << at (150, 590).toDisplayString (true);

    // Not a blank rectangle: text, curves and controls give many colours.
    std::set<juce::uint32> colours;
    for (int y = 0; y < 598; y += 2)
        for (int x = 0; x < 828; x += 2)
            colours.insert (at (x, y).getARGB());
    EXPECT_GT (colours.size(), 100u);

    EXPECT_EQ (app.quit(), 0) << "the Standalone did not quit cleanly on SIGINT";
}

TEST (StandaloneWindow, WithoutADisplayExitsWithAMessage)
{
    // A display that is not there: the Standalone says so and exits with an error. (With DISPLAY
    // unset or empty JUCE opens display :0 by itself, which on a desktop is the user's screen: that
    // case is not started here.)
    ASSERT_TRUE (standalone.existsAsFile()) << standalone.getFullPathName();
    int number = 4711;
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
           || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
        ++number;
    const auto display = ":" + juce::String (number);
    int exitCode = -1;
    const auto output = run ({"env", "DISPLAY=" + display, standalone.getFullPathName()}, &exitCode);
    EXPECT_EQ (exitCode, 1) << output;
    EXPECT_TRUE (output.contains ("no display to open the window on")) << output;
    EXPECT_TRUE (output.contains (display)) << output;
}
