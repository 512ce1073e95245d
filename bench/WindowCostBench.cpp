// What an open window costs, measured from outside as a user would measure it: the real editor in
// a real top-level window on an X display, the processor playing the demo voice on a thread paced
// in real time, and the message loop running as in a host. For each case it reports the CPU time
// of the whole process (every thread: audio, message loop, painting) as a share of one core over
// the interval, and beside it the X server's when ZA_XSERVER_PID names the server's process (it
// copies every pixel the window repaints).
//
//   za_window_bench [SECONDS [CASE]]   (10 s by default; CASE: only the cases whose name contains
//                                       it, e.g. "2.0, voice"; scripts/window-cost.sh starts a display)
#include "BenchSupport.h"
#include "kit/ui/ScalingEditor.h"
#include "processor/PluginProcessor.h"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// In XErrorHandler.cpp, away from the macros of Xlib's headers.
void installXErrorHandler();

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> demoVoice()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (ZA_DEMO_VOICE)));
    if (reader == nullptr)
    {
        std::fputs ("za_window_bench: cannot read " ZA_DEMO_VOICE "\n", stderr);
        std::exit (1);
    }
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return {buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples()};
}

// The processor playing in real time on its own thread, a block every 10.7 ms, for as long as it
// lives; `silent` feeds it zeros instead.
struct PlayingProcessor
{
    PlayingProcessor()
    {
        processor.setPlayConfigDetails (2, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        audio = std::thread (
            [this, voice = demoVoice()]
            {
                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                size_t position = 0;
                const auto period = std::chrono::duration<double> (blockSize / rate);
                auto next = std::chrono::steady_clock::now();
                while (!stop)
                {
                    if (position + blockSize > voice.size())
                        position = 0;
                    for (int ch = 0; ch < 2; ++ch)
                        if (silent)
                            block.clear (ch, 0, blockSize);
                        else
                            block.copyFrom (ch, 0, voice.data() + position, blockSize);
                    position += blockSize;
                    processor.processBlock (block, midi);
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                    std::this_thread::sleep_until (next);
                }
            });
    }
    ~PlayingProcessor()
    {
        stop = true;
        audio.join();
    }

    SoolAudioProcessor processor;
    std::atomic<bool> stop{false}, silent{false};
    std::thread audio;
};

double processSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// Another process's CPU time from /proc, or a negative value when it cannot be read.
double otherProcessSeconds (int pid)
{
    if (pid <= 0)
        return -1.0;
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields counted here start after its closing bracket.
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    double utime = 0.0, stime = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stod (field);
        if (i == 15)
            stime = std::stod (field);
    }
    return (utime + stime) / (double) ::sysconf (_SC_CLK_TCK);
}

struct Cost
{
    double process = 0.0, server = -1.0; // % of one core
};

// Runs the message loop for a while and says what the process and the X server used meanwhile.
Cost measure (double seconds, int serverPid)
{
    const double cpu0 = processSeconds(), server0 = otherProcessSeconds (serverPid);
    const auto wall0 = std::chrono::steady_clock::now();
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
    const double server1 = otherProcessSeconds (serverPid);
    Cost cost;
    cost.process = 100.0 * (processSeconds() - cpu0) / wall;
    if (server0 >= 0.0 && server1 >= 0.0)
        cost.server = 100.0 * (server1 - server0) / wall;
    return cost;
}

// The host's window: the editor the processor makes, on the desktop at a scale.
struct OpenWindow
{
    OpenWindow (SoolAudioProcessor& p, float scale)
        : processor (p)
        , editor (dynamic_cast<family::ScalingEditor*> (p.createEditorIfNeeded()))
    {
        editor->setSize (juce::roundToInt ((float) editor->getBaseWidth() * scale),
                         juce::roundToInt ((float) editor->getBaseHeight() * scale));
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }
    ~OpenWindow()
    {
        editor->removeFromDesktop();
        processor.editorBeingDeleted (editor.get());
    }

    SoolAudioProcessor& processor;
    std::unique_ptr<family::ScalingEditor> editor;
};
} // namespace

int main (int argc, char** argv)
{
    const za::bench::TemporaryHome home;
    const double seconds = argc > 1 ? juce::jmax (1.0, std::atof (argv[1])) : 10.0;
    const juce::String only = argc > 2 ? juce::String (argv[2]) : juce::String();
    const char* serverEnv = std::getenv ("ZA_XSERVER_PID");
    const int serverPid = serverEnv != nullptr ? std::atoi (serverEnv) : 0;

    installXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fputs ("za_window_bench: no display (scripts/window-cost.sh runs it on a virtual one)\n", stderr);
        return 1;
    }

    PlayingProcessor playing;
    const double settle = 2.0; // the spectra and meters come up, the window is mapped
    std::printf ("%.0f s per case, 48 kHz stereo, blocks of %d; %% of one core\n", seconds, blockSize);
    std::printf ("%-28s %9s %9s %9s\n", "case", "process", "window", "X server");

    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (settle * 1000.0));
    const auto closed = measure (seconds, serverPid);
    auto row = [&] (const char* name, const Cost& cost)
    {
        std::printf ("%-28s %8.1f%% %8.1f%% ", name, cost.process, cost.process - closed.process);
        if (cost.server >= 0.0)
            std::printf ("%8.1f%%\n", cost.server);
        else
            std::printf ("%9s\n", "-");
        std::fflush (stdout);
    };
    row ("window closed, voice", closed);

    struct Case
    {
        const char* name;
        float scale;
        bool silent;
    };
    for (const auto& c : {Case{"open at 1.0, voice", 1.0f, false}, Case{"open at 2.0, voice", 2.0f, false},
                          Case{"open at 1.0, silence", 1.0f, true}, Case{"open at 2.0, silence", 2.0f, true}})
    {
        if (!juce::String (c.name).contains (only))
            continue;
        playing.silent = c.silent;
        OpenWindow window (playing.processor, c.scale);
        // Silence needs longer to settle: the spectra and meters fall back before nothing moves.
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) ((c.silent ? 12.0 : settle) * 1000.0));
        row (c.name, measure (seconds, serverPid));
    }
    return 0;
}
