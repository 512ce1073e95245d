// za-deess: de-esses audio files from the command line with the plug-in's own processor.
// Run `za-deess --help` for the options.
#include "Batch.h"
#include "Cleanup.h"
#include "Failure.h"
#include "Settings.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<bool> interrupted{false};
std::atomic<int> stopSignals{0};

static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "the signal handler uses them");

// The first signal stops the renders at their next block, and the pending files are removed on
// the way out. A second one ends the program at once, removing them itself.
extern "C" void onSignal (int)
{
    if (stopSignals.fetch_add (1) == 0)
    {
        interrupted.store (true);
        return;
    }
    deess::cleanup::removeAllNow();
    ::_exit (deess::exitInterrupted);
}

// Ctrl-C, a closed terminal or a kill stop the renders. A reader that goes away (`| head`) is
// seen as a failed write rather than a SIGPIPE that would end the program with its temporary
// files left behind.
void stopOnSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction (signal, &action, nullptr);

    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    sigaction (SIGPIPE, &ignore, nullptr);
}

// Standard output could not be written: nobody reads the reports any more, so the batch stops
// like an interrupted one.
void outputClosed()
{
    if (!interrupted.exchange (true))
        std::fputs ("za-deess: standard output was closed; stopping\n", stderr);
}

struct SettingsInForce
{
    nlohmann::ordered_json json;
    std::string line;
};

// The settings a render will use, read back from a processor that took them (so values show
// as the parameters snapped them).
SettingsInForce settingsInForce (SoolAudioProcessor& processor, const std::vector<deess::ParameterOption>& parameters)
{
    SettingsInForce s;
    size_t changed = 0;
    for (const auto& p : parameters)
    {
        float raw = processor.parameters.getRawParameterValue (p.id)->load();
        // A manual band narrower than the plug-in allows is shown as it plays.
        if (p.id == ParamId::highFreq && !deess::whyNotInUse (processor, p.id))
            raw = deess::highEdgeAsPlayed (processor);
        if (p.kind == deess::ParameterOption::Kind::words)
            s.json[p.id] = p.valueText (raw);
        else
            s.json[p.id] = std::stod (p.numberText (raw));
        if (p.valueText (raw) != p.defaultText())
        {
            s.line += (s.line.empty() ? "" : ", ") + p.id + " " + p.valueText (raw) +
                      (deess::whyNotInUse (processor, p.id) ? " (not used)" : "");
            ++changed;
        }
    }
    s.line = changed == 0                   ? "settings: the plug-in's defaults\n"
             : changed == parameters.size() ? "settings: " + s.line + "\n"
                                            : "settings: " + s.line + " (the rest at defaults)\n";
    return s;
}

// Progress is counted in the inputs' bytes (their headers' lengths are not to be believed), and
// is worth showing on a terminal when a file takes more than a moment. A FIFO's size is unknown.
std::int64_t totalBytes (const std::vector<deess::RenderJob>& jobs, bool& anyLarge)
{
    std::int64_t total = 0;
    anyLarge = false;
    for (const auto& job : jobs)
    {
        struct stat info
        {
        };
        if (::stat (job.input.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
            continue;
        total += (std::int64_t) info.st_size;
        anyLarge = anyLarge || info.st_size > 2 * 1024 * 1024;
    }
    return total;
}

// Said on standard error as well as in the report, so that a batch's log shows it.
void warnAbout (const deess::FileReport& report, deess::Progress& progress)
{
    std::string text;
    if (!report.complete())
        text += "za-deess: warning: " + report.input + ": damaged: " + report.damage + "; rendered what was readable\n";
    if (!report.ignored.empty())
        text += "za-deess: warning: " + report.input + ": ignored " + report.ignored + "\n";
    if (report.nonFiniteSamples > 0)
        text += "za-deess: warning: " + report.input + ": " + std::to_string (report.nonFiniteSamples) +
                " samples were not numbers (NaN or infinity) and were rendered as silence\n";
    if (!report.metadataNotKept.empty())
        text += "za-deess: warning: " + report.output + ": not kept: " + deess::notKeptText (report) + "\n";
    if (report.overSamples > 0 && report.clipped)
        text += "za-deess: warning: " + report.output + ": " + deess::overText (report) + "\n";
    if (!text.empty())
        progress.print (text, stderr);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    using namespace deess;

    // The options are read from the plug-in's own parameters, so they cannot drift from it.
    auto probe = std::make_unique<SoolAudioProcessor>();
    const auto parameters = parameterOptions (*probe);
    auto parsed = parseCommandLine (argc, argv, parameters);
    std::fputs (parsed.out.c_str(), stdout);
    std::fputs (parsed.err.c_str(), stderr);
    if (!parsed.command)
        return parsed.exitCode;
    const auto& command = *parsed.command;

    const auto here = juce::File::getCurrentWorkingDirectory();
    Settings settings;
    std::vector<RenderJob> jobs;
    try
    {
        if (command.state)
        {
            std::vector<std::string> warnings;
            try
            {
                settings.state =
                    readStateFile (here.getChildFile (juce::String (*command.state)), *probe, parameters, warnings);
            }
            catch (const Failure& failure)
            {
                throw Failure (std::string ("--state ") + failure.what());
            }
            for (const auto& warning : warnings)
                std::fprintf (stderr, "za-deess: warning: --state %s\n", warning.c_str());
        }
        // A preset's settings first, so that the options given beside it override them.
        if (command.preset)
            factoryPresets[*command.preset].settings.forEach ([&settings] (const char* id, float value)
                                                              { settings.values.emplace_back (id, value); });
        settings.values.insert (settings.values.end(), command.values.begin(), command.values.end());
        jobs = planJobs (command, here);
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "za-deess: %s\n", failure.what());
        return exitUsage;
    }
    settings.applyTo (*probe);
    const auto band = checkManualBand (*probe, command.values, command.state.value_or (""));
    if (!band.error.empty())
    {
        std::fprintf (stderr, "za-deess: %s\n", band.error.c_str());
        return exitUsage;
    }
    if (!band.warning.empty())
        std::fprintf (stderr, "za-deess: warning: %s\n", band.warning.c_str());
    for (const auto& note : optionsNotInUse (*probe, command.values))
        std::fprintf (stderr, "za-deess: warning: %s\n", note.c_str());
    auto inForce = settingsInForce (*probe, parameters);
    if (command.preset)
        inForce.line.insert (std::string ("settings: ").size(),
                             "preset " + std::string (factoryPresets[*command.preset].name) + "; ");
    probe.reset();

    stopOnSignals();
    bool anyLarge = false;
    const auto total = totalBytes (jobs, anyLarge);
    Progress progress (anyLarge && ::isatty (STDERR_FILENO) == 1, total, (int) jobs.size());
    if (!command.json && !progress.print (inForce.line))
        outputClosed();

    bool anyFailed = false;
    const auto reports = runJobs (jobs, settings, command.jobs, interrupted, progress,
                                  [&] (const FileReport& report)
                                  {
                                      if (!report.ok())
                                      {
                                          anyFailed = true;
                                          progress.print ("za-deess: " + report.error + "\n", stderr);
                                          return;
                                      }
                                      warnAbout (report, progress);
                                      if (!command.json && !progress.print (formatText (report)))
                                          outputClosed();
                                  });
    const auto delivery = summarise (reports);
    if (!command.json && command.delivery && (delivery.album != nullptr || jobs.size() > 1))
        if (!progress.print (formatText (delivery, *command.delivery, command.analyze)))
            outputClosed();
    if (command.json)
    {
        auto document = toJson (reports, inForce.json);
        if (command.delivery)
            document["delivery"] = toJson (delivery, *command.delivery);
        if (command.preset)
            document["preset"] = factoryPresets[*command.preset].name;
        if (command.state)
            document["state"] = here.getChildFile (juce::String (*command.state)).getFullPathName().toStdString();
        // Should any text not decode, it shows a replacement character rather than end the run
        // with an exception after the files are written.
        if (!progress.print (document.dump (2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"))
            outputClosed();
    }

    if (interrupted.load())
        return exitInterrupted;
    if (anyFailed)
        return exitFileFailed;
    return command.strictDelivery && delivery.failed > 0 ? exitDeliveryFailed : exitOk;
}
