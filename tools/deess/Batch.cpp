#include "Batch.h"
#include "Failure.h"
#include "Loudness.h"
#include "OutputFile.h"
#include "PendingFile.h"
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace deess
{
namespace
{
// The same file: by device and inode when both exist (which sees through links and spellings
// like dir/../x.wav), else by full path.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    }, sb{};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

std::string quoted (const std::string& s) { return "'" + s + "'"; }

// A destination given on the command line: one file, or a folder that takes each input's name.
struct Destination
{
    juce::File path;
    bool isFolder = false;

    // `what` names the option in messages.
    static Destination from (const std::string& text, const std::string& what, bool severalInputs,
                             const juce::File& workingFolder)
    {
        if (text.empty())
            throw Failure (what + ": names no file");
        Destination d{workingFolder.getChildFile (juce::String (text)), false};
        d.isFolder = severalInputs || d.path.isDirectory() || text.back() == '/';
        if (d.isFolder && !d.path.isDirectory())
            throw Failure (
                what + " " + quoted (text) +
                (severalInputs ? ": with several inputs this must be an existing folder" : ": no such folder"));
        if (!d.isFolder && !d.path.getParentDirectory().isDirectory())
            throw Failure (what + " " + quoted (text) + ": folder " +
                           d.path.getParentDirectory().getFullPathName().toStdString() + " does not exist");
        return d;
    }

    juce::File forInput (const juce::File& input, const std::string& extension) const
    {
        return isFolder ? path.getChildFile (input.getFileNameWithoutExtension() + "." + extension) : path;
    }
};

std::string outputExtension (const Command& command, const juce::File& input)
{
    if (!command.format.empty())
        return juce::String (command.format).toLowerCase().toStdString();
    const auto own = input.getFileExtension().toLowerCase().trimCharactersAtStart (".").toStdString();
    return outputKindNamed (own) != nullptr ? own : "wav"; // CAF, W64 and the other kinds only read
}
} // namespace

std::vector<RenderJob> planJobs (const Command& command, const juce::File& workingFolder)
{
    const bool several = command.inputs.size() > 1;
    std::optional<Destination> output;
    if (!command.analyze)
    {
        output = Destination::from (command.output, "-o", several, workingFolder);
        if (!output->isFolder && !command.format.empty())
            throw Failure ("--format is for an output folder; here the extension of -o chooses the format");
        if (!output->isFolder && outputKindFor (output->path) == nullptr)
            throw Failure ("-o " + quoted (command.output) + ": cannot write this kind of file (use " +
                           writableExtensions() + ")");
    }
    std::optional<Destination> essMap, plot;
    if (command.essMap)
        essMap = Destination::from (*command.essMap, "--ess-map", several, workingFolder);
    if (command.plot)
        plot = Destination::from (*command.plot, "--plot", several, workingFolder);

    std::vector<RenderJob> jobs;
    for (const auto& input : command.inputs)
    {
        RenderJob job;
        job.input = workingFolder.getChildFile (juce::String (input));
        if (essMap)
            job.essMap = essMap->forInput (job.input, "csv");
        if (plot)
            job.plot = plot->forInput (job.input, "png");
        job.partial = command.partial;
        job.delivery = command.delivery;
        job.force = command.force;
        if (!output)
        {
            jobs.push_back (job);
            continue;
        }
        job.output = output->forInput (job.input, outputExtension (command, job.input));
        job.sampleFormat = command.bits;
        const auto* kind = outputKindFor (job.output);
        if (kind == nullptr)
            throw Failure (job.output.getFullPathName().toStdString() + ": cannot write this kind of file (use " +
                           writableExtensions() + ")");
        if (job.sampleFormat && std::find (kind->sampleFormats.begin(), kind->sampleFormats.end(), *job.sampleFormat) ==
                                    kind->sampleFormats.end())
            throw Failure ("--bits " + job.sampleFormat->optionText() + ": " + kind->name +
                           (kind->isCoded() ? " is lossy and has no bit depth to choose"
                                            : " is written with " + kind->sampleFormatsText()));
        jobs.push_back (job);
    }

    // Nothing written may be an input (the saved state is one too), or be written twice.
    std::vector<juce::File> inputs;
    for (const auto& job : jobs)
        inputs.push_back (job.input);
    if (command.state)
        inputs.push_back (workingFolder.getChildFile (juce::String (*command.state)));
    std::vector<juce::File> written;
    for (const auto& job : jobs)
        for (const auto& file : {job.writesAudio() ? std::optional<juce::File> (job.output) : std::nullopt, job.essMap,
                                 job.plot})
            if (file)
            {
                for (const auto& input : inputs)
                    if (sameFile (*file, input))
                        throw Failure (file->getFullPathName().toStdString() +
                                       ": is an input; choose another output so that the input is kept");
                for (const auto& earlier : written)
                    if (sameFile (*file, earlier))
                        throw Failure (file->getFullPathName().toStdString() + ": would be written twice");
                if (!command.force && isReadOnlyFile (*file))
                    throw Failure (file->getFullPathName().toStdString() +
                                   ": is read-only; give --force to replace it (it keeps its permissions)");
                written.push_back (*file);
            }
    if (plot && !plot->isFolder && !plot->path.hasFileExtension ("png"))
        throw Failure ("--plot " + quoted (*command.plot) + ": the picture is a PNG; give it a name ending in .png");
    return jobs;
}

namespace
{
// Runs work(i) for every i below `count` on up to `threads` threads, and hands each i to `done`
// on this thread in order, as soon as it and every one before it are finished.
void runInOrder (size_t count, int threads, const std::function<void (size_t)>& work,
                 const std::function<void (size_t)>& done)
{
    std::vector<char> finished (count, 0);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next{0};

    const auto worker = [&]
    {
        for (size_t i; (i = next.fetch_add (1)) < count;)
        {
            work (i);
            {
                const std::lock_guard<std::mutex> guard (lock);
                finished[i] = 1;
            }
            ready.notify_all();
        }
    };

    // The workers make the temporary files; a stop signal is handled by this thread instead,
    // which only waits, so that its cleanup never interrupts a file being made. Threads start
    // with the signal mask of the thread that starts them.
    sigset_t stopSignals, previous;
    sigemptyset (&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset (&stopSignals, signal);
    pthread_sigmask (SIG_BLOCK, &stopSignals, &previous);
    std::vector<std::thread> pool;
    for (int t = 0; t < std::min<int> (threads, (int) count); ++t)
        pool.emplace_back (worker);
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);

    for (size_t i = 0; i < count; ++i)
    {
        std::unique_lock<std::mutex> guard (lock);
        ready.wait (guard, [&] { return finished[i] != 0; });
        guard.unlock();
        done (i);
    }
    for (auto& t : pool)
        t.join();
}

// Every file of an album holds open files between its two steps (its de-essed audio, its ess map
// and picture): as many as the system lets this process have.
void allowManyOpenFiles()
{
    struct rlimit limit
    {
    };
    if (::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
    {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit (RLIMIT_NOFILE, &limit);
    }
}
} // namespace

std::vector<FileReport> runJobs (const std::vector<RenderJob>& jobs, const Settings& settings, int threads,
                                 const std::atomic<bool>& cancel, Progress& progress,
                                 const std::function<void (const FileReport&)>& onReport)
{
    const auto advance = [&progress] (std::int64_t n) { progress.advance (n); };
    std::vector<std::optional<FileReport>> results (jobs.size());
    std::vector<FileReport> reports;
    const auto report = [&] (size_t i)
    {
        reports.push_back (std::move (*results[i]));
        onReport (reports.back());
    };

    const bool album = !jobs.empty() && jobs.front().delivery && jobs.front().delivery->album;
    if (!album)
    {
        runInOrder (
            jobs.size(), threads,
            [&] (size_t i)
            {
                results[i] = render (jobs[i], settings, cancel, advance);
                progress.fileFinished();
            },
            report);
        return reports;
    }

    // An album: every file de-essed first; then one gain, chosen for all of them measured as one
    // programme, so that they keep their levels relative to each other; then each delivered.
    allowManyOpenFiles();
    std::vector<Deessing> deessed (jobs.size());
    runInOrder (
        jobs.size(), threads,
        [&] (size_t i)
        {
            deessed[i] = deess (jobs[i], settings, cancel, advance);
            progress.fileFinished();
        },
        [] (size_t) {});
    std::vector<LevelMeter*> meters;
    Level together;
    for (auto& file : deessed)
        if (file.file != nullptr)
        {
            meters.push_back (&deessedMeter (*file.file));
            const auto& out = file.report.out;
            if (out.dbtp)
                together.dbtp = std::max (together.dbtp.value_or (*out.dbtp), *out.dbtp);
            if (out.peakDbfs)
                together.peakDbfs = std::max (together.peakDbfs.value_or (*out.peakDbfs), *out.peakDbfs);
        }
    together.lufs = LevelMeter::loudnessTogether (meters);
    together.rmsDbfs = LevelMeter::rmsTogether (meters);
    const auto gain = planGain (*jobs.front().delivery, together);
    runInOrder (
        jobs.size(), threads, [&] (size_t i) { results[i] = deliver (std::move (deessed[i]), gain, cancel, together); },
        report);
    return reports;
}
} // namespace deess
