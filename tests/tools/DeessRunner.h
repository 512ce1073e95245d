#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the built za-deess as a user would, in its own process, and reads and writes the audio
// files it works on with JUCE's own readers and writers.
namespace za::test
{
// Writes the bytes to a blocking descriptor, as far as the reader takes them, and closes it.
inline void writeAllAndClose (int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();)
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    ::close (fd);
}

struct CommandResult
{
    int exitCode = -1; // 128 + the signal's number when a signal ended it, as a shell reports it
    std::string out, err;
    long peakMemoryKb = 0; // the process's largest resident set
};

// How the command's process is set up beyond its arguments.
struct CommandSetup
{
    // The largest file the process may write (RLIMIT_FSIZE), with SIGXFSZ ignored so that a
    // write past it fails as on a full disk instead of ending the process.
    std::optional<rlim_t> fileSizeLimit;
    // Standard output goes into a pipe the test reads (and may close) instead of a file.
    bool outputToPipe = false;
    // Bytes fed to the process's standard input through a pipe (else it reads /dev/null).
    std::optional<std::string> standardInput;
    // The process is killed (and the run reported as failed) when it takes longer.
    int timeLimitSeconds = 300;
};

// A started za-deess; `finish` waits for it and collects what it printed.
class RunningCommand
{
public:
    RunningCommand (const std::vector<std::string>& args, const juce::File& folder, const CommandSetup& setup = {})
        : outFile (captureFile ("stdout"))
        , errFile (captureFile ("stderr"))
    {
        std::vector<std::string> argv{ZA_DEESS_COMMAND};
        argv.insert (argv.end(), args.begin(), args.end());
        int pipeEnds[2] = {-1, -1}, inputEnds[2] = {-1, -1};
        if (setup.outputToPipe && ::pipe (pipeEnds) != 0)
            return;
        if (setup.standardInput && ::pipe (inputEnds) != 0)
            return;
        timeLimitSeconds = setup.timeLimitSeconds;
        pid = ::fork();
        if (pid == 0)
        {
            std::vector<char*> raw;
            for (auto& a : argv)
                raw.push_back (a.data());
            raw.push_back (nullptr);
            const int out = setup.outputToPipe
                                ? pipeEnds[1]
                                : ::open (outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = setup.standardInput ? inputEnds[0] : ::open ("/dev/null", O_RDONLY);
            ::dup2 (in, STDIN_FILENO);
            ::dup2 (out, STDOUT_FILENO);
            ::dup2 (err, STDERR_FILENO);
            if (setup.standardInput)
            {
                ::close (inputEnds[0]);
                ::close (inputEnds[1]);
            }
            if (setup.outputToPipe)
            {
                ::close (pipeEnds[0]);
                ::close (pipeEnds[1]);
            }
            if (setup.fileSizeLimit)
            {
                ::signal (SIGXFSZ, SIG_IGN); // an ignored signal stays ignored across exec
                const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
                ::setrlimit (RLIMIT_FSIZE, &limit);
            }
            // A command that hangs is ended after five minutes (an alarm outlives exec; its signal
            // ends the process), so that the test fails instead of holding up the suite.
            ::alarm (300);
            if (::chdir (folder.getFullPathName().toRawUTF8()) == 0)
                ::execv (raw[0], raw.data());
            ::_exit (127);
        }
        if (setup.outputToPipe)
        {
            ::close (pipeEnds[1]);
            pipeOut = pipeEnds[0];
        }
        if (setup.standardInput)
        {
            ::close (inputEnds[0]);
            // Written from a thread of its own: the pipe holds only so much until the command reads.
            feeder = std::thread (
                [fd = inputEnds[1], bytes = *setup.standardInput]
                {
                    ::signal (SIGPIPE, SIG_IGN);
                    writeAllAndClose (fd, bytes);
                });
        }
    }

    ~RunningCommand()
    {
        closeOutput();
        if (feeder.joinable())
            feeder.join();
    }

    pid_t processId() const noexcept { return pid; }

    // With the output in a pipe: the first line the command prints, newline included (empty at
    // the end of the output).
    std::string readLine()
    {
        std::string line;
        for (char c; pipeOut >= 0 && ::read (pipeOut, &c, 1) == 1;)
        {
            line += c;
            if (c == '\n')
                break;
        }
        return line;
    }

    // Closes the test's end of the pipe, as `head` does once it has what it wanted.
    void closeOutput()
    {
        if (pipeOut >= 0)
            ::close (pipeOut);
        pipeOut = -1;
    }

    // What the command prints is kept outside the folder it works in, which the tests list,
    // under a name no other test process picks.
    static juce::File captureFile (const char* stream)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("za-deess-" + juce::String (stream) + "-" + juce::String ((int) ::getpid()) + "-" +
                           juce::String::toHexString (juce::Random().nextInt64()) + ".txt");
    }

    CommandResult finish()
    {
        CommandResult result;
        int status = 0;
        if (pipeOut >= 0)
            for (std::string line; !(line = readLine()).empty();)
                result.out += line;
        rusage usage{};
        const auto started = std::chrono::steady_clock::now();
        pid_t ended = 0;
        while ((ended = ::wait4 (pid, &status, WNOHANG, &usage)) == 0)
        {
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds (timeLimitSeconds))
            {
                ::kill (pid, SIGKILL);
                ::wait4 (pid, &status, 0, &usage);
                result.err = "(killed after " + std::to_string (timeLimitSeconds) + " s)\n";
                outFile.deleteFile();
                errFile.deleteFile();
                return result;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        if (ended == pid)
        {
            if (WIFEXITED (status))
                result.exitCode = WEXITSTATUS (status);
            else if (WIFSIGNALED (status))
                result.exitCode = 128 + WTERMSIG (status);
            result.peakMemoryKb = usage.ru_maxrss;
        }
        if (pipeOut < 0 && outFile.existsAsFile())
            result.out = outFile.loadFileAsString().toStdString();
        result.err = errFile.loadFileAsString().toStdString();
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

private:
    juce::File outFile, errFile;
    pid_t pid = -1;
    int pipeOut = -1;
    int timeLimitSeconds = 300;
    std::thread feeder;
};

// Runs za-deess with `args` in `folder` (relative paths are relative to it) and waits.
inline CommandResult runDeess (const std::vector<std::string>& args, const juce::File& folder,
                               const CommandSetup& setup = {})
{
    return RunningCommand (args, folder, setup).finish();
}

// Runs another program (sox, lame, flac, opusenc...) in `folder` with a time limit; its exit code,
// or -1 when it could not be run or took too long.
inline int runProgram (const std::vector<std::string>& args, const juce::File& folder, int timeLimitSeconds = 60)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::vector<std::string> copy (args);
        std::vector<char*> raw;
        for (auto& a : copy)
            raw.push_back (a.data());
        raw.push_back (nullptr);
        const int quiet = ::open ("/dev/null", O_RDWR);
        ::dup2 (quiet, STDIN_FILENO);
        ::dup2 (quiet, STDOUT_FILENO);
        ::dup2 (quiet, STDERR_FILENO);
        if (::chdir (folder.getFullPathName().toRawUTF8()) == 0)
            ::execvp (raw[0], raw.data());
        ::_exit (127);
    }
    if (child < 0)
        return -1;
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    while (::waitpid (child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds (timeLimitSeconds))
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitDepth = 0;
};

inline juce::AudioFormatManager& audioFormats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

// Writes a buffer as WAV (or the format the extension names).
inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    file.deleteFile();
    auto* format = audioFormats().findFormatForFileExtension (file.getFileExtension());
    std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (file));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned) samples.getNumChannels(), bits, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
}

// Reads a whole file; an empty Audio when it cannot be read.
inline Audio readAudio (const juce::File& file)
{
    Audio audio;
    std::unique_ptr<juce::AudioFormatReader> reader (audioFormats().createReaderFor (file));
    if (reader == nullptr)
        return audio;
    audio.sampleRate = reader->sampleRate;
    audio.bitDepth = (int) reader->bitsPerSample;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

inline juce::AudioBuffer<float> toBuffer (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> b ((int) channels.size(), (int) channels[0].size());
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        b.copyFrom (ch, 0, channels[(size_t) ch].data(), b.getNumSamples());
    return b;
}

inline std::vector<float> channel (const Audio& audio, int ch)
{
    const auto* p = audio.samples.getReadPointer (ch);
    return {p, p + audio.samples.getNumSamples()};
}

// Every file in a folder, by name, with its size and modification time: what a run left there.
inline std::vector<std::string> listing (const juce::File& folder)
{
    std::vector<std::string> names;
    // Hidden files too: a temporary file left behind would be one.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.push_back (entry.getFile().getFileName().toStdString() + " " + std::to_string (entry.getFileSize()) +
                         " " + std::to_string (entry.getModificationTime().toMilliseconds()));
    std::sort (names.begin(), names.end());
    return names;
}
// A test with a folder of its own (in the test's temporary home), where za-deess runs.
class DeessFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const std::string& name) const { return folder.getChildFile (juce::String (name)); }

    void write (const std::string& name, const std::string& bytes) const
    {
        file (name).replaceWithData (bytes.data(), bytes.size());
    }

    // za-deess run in the folder; a JUCE assertion in its output fails the test.
    CommandResult run (const std::vector<std::string>& args, const CommandSetup& setup = {}) const
    {
        auto result = runDeess (args, folder, setup);
        EXPECT_EQ (result.err.find ("JUCE Assertion"), std::string::npos) << result.err;
        return result;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("deess-files", "", false);
};
} // namespace za::test
