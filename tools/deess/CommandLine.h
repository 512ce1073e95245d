#pragma once

#include "Delivery.h"
#include "ParameterOptions.h"
#include "SampleFormat.h"
#include <optional>
#include <string>
#include <vector>

namespace deess
{
// What the command line asks for, checked for form but not yet against the file system.
struct Command
{
    std::vector<std::string> inputs;
    std::string output;
    std::optional<std::string> state;  // --state FILE
    std::optional<std::string> essMap; // --ess-map
    std::optional<std::string> plot;   // --plot
    std::string format;                // --format for a folder output, or empty
    std::optional<SampleFormat> bits;  // --bits; none keeps the input's
    int jobs = 1;
    bool json = false;
    bool partial = false;                              // --partial: render what a damaged input holds
    bool force = false;                                // --force: replace read-only outputs
    bool analyze = false;                              // --analyze: measure and report, write no audio
    std::vector<std::pair<std::string, float>> values; // parameter id, raw value, as given
    std::optional<int> preset;                         // --preset NAME: the factory preset's index
    std::optional<DeliveryTarget> delivery;            // --deliver, --loudness, --true-peak, --loudness-mode
    bool strictDelivery = false;                       // --strict-delivery: a failed check fails the run
};

// Exit codes: 0 all rendered, 1 a file failed, 2 the command line is wrong, 3 a delivered file
// failed its target's check (with --strict-delivery), 130 interrupted.
enum ExitCode
{
    exitOk = 0,
    exitFileFailed = 1,
    exitUsage = 2,
    exitDeliveryFailed = 3,
    exitInterrupted = 130
};

struct ParsedCommand
{
    std::optional<Command> command; // empty when the run ends here
    int exitCode = exitOk;
    std::string out, err; // what to print: help or version on stdout, an error on stderr
};

// Reads the arguments. The parameter options come from the plug-in (`parameters`); a value is
// refused, with a message naming the option, when it does not parse or lies outside its range.
ParsedCommand parseCommandLine (int argc, const char* const* argv, const std::vector<ParameterOption>& parameters);
} // namespace deess
