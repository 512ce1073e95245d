/*
 * Turns the program's arguments into either a filled Command or a text to print with an exit
 * status. CLI11 does the first pass: it writes some fields of the Command directly and leaves the
 * values that need closer checking in local strings. The checks after it run in a fixed order and
 * the first failure returns, so later ones may rely on what earlier ones stored, such as the saved
 * state before the preset and the delivery before its mode. The plug-in's parameters are not named
 * here: the caller's list supplies their options, their help and the parsing of their values. The
 * finished Command is handed over in the last step, after every name in it has passed the UTF-8
 * check.
 */
#include "CommandLine.h"
#include "FileNames.h"
#include "processor/FactoryPresets.h"
#include <CLI/CLI.hpp>
#include <juce_core/juce_core.h>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace deess
{
namespace
{
// Help is read in a terminal 80 columns wide. CLI11 prints each text as it stands, so the texts
// below are broken by hand and the options' descriptions by `wrapped`.
constexpr size_t helpWidth = 80, nameColumn = 30;

constexpr const char* description = "za-deess: de-esses audio files with ZA De-Esser, the same processing as the\n"
                                    "plug-in. Reads WAV (RF64, W64), AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3 and\n"
                                    "the other formats libsndfile reads; writes WAV, AIFF, FLAC, Ogg Vorbis, Opus\n"
                                    "or MP3 by the output's extension. The output has the input's length,\n"
                                    "channels, sample rate and (where the format allows) sample format, and lines\n"
                                    "up with it sample for sample.\n";

// The levels, limits and exit statuses in this text are typed by hand, not taken from the code
// that applies them. A change to a delivery target, to the order in which settings override each
// other or to an exit status has to be made here as well.
constexpr const char* footer = "Settings start at the plug-in's defaults, at a factory preset (--preset) or\n"
                               "at a saved state (--state); options given on the command line override\n"
                               "either. Switches take On or Off, the mode Band or Highs (any case). With\n"
                               "several inputs, -o, --ess-map and --plot name existing folders; each file's\n"
                               "results take its name there.\n"
                               "\n"
                               "An input that ends before its header says, or fails to decode, is an error\n"
                               "and nothing is written for it, unless --partial is given.\n"
                               "\n"
                               "Delivery: --deliver podcast (-16 LUFS, true peak -1 dBTP), broadcast (EBU\n"
                               "R128: -23 LUFS, -1 dBTP) or audiobook (ACX: -20 dBFS RMS, peaks -3 dB, noise\n"
                               "floor -60 dB) brings each output there with one gain after de-essing and\n"
                               "checks it against the platform's rules; --loudness and --true-peak set or\n"
                               "override the level and the ceiling. The gain stops at the ceiling (no\n"
                               "limiter): the report says when the level was not reached.\n"
                               "\n"
                               "Exit status: 0 all files rendered, 1 a file failed, 2 a mistake on the\n"
                               "command line, 3 a file failed its delivery check (--strict-delivery),\n"
                               "130 interrupted. A file appears only when complete; nothing is left behind\n"
                               "on failure. A name that starts with '-' goes after --.\n"
                               "\n"
                               "Examples:\n"
                               "  za-deess talk.wav -o talk-deessed.wav\n"
                               "  za-deess --threshold -6 --mode Band --auto off --lowFreq 5000 \\\n"
                               "           --highFreq 9000 --range 10 talk.flac -o talk-deessed.flac \\\n"
                               "           --ess-map talk.csv --plot talk.png\n"
                               "  za-deess --state voice.state --jobs 4 --json episode*.wav -o deessed/ \\\n"
                               "           > report.json\n"
                               "  za-deess --analyze --json season/*.flac > sibilance.json\n"
                               "  za-deess --deliver podcast --loudness-mode album season/*.wav -o season-out/";

// The factory presets, one a line: the name, then what it sets away from the defaults.
std::string presetList (const std::vector<ParameterOption>& parameters)
{
    std::string text;
    for (const auto& preset : factoryPresets)
    {
        std::string line = preset.name, changes;
        preset.settings.forEach (
            [&] (const char* id, float value)
            {
                // Values are compared as the text a user would see, not as floats, so a difference
                // too small to show does not list the parameter as changed. An id in the preset
                // that matches none of the parameters adds nothing to the line.
                for (const auto& p : parameters)
                    if (p.id == id && p.valueText (value) != p.defaultText())
                        changes += (changes.empty() ? "" : ", ") + p.id + " " + p.valueText (value);
            });
        // Pads the name so that the changes line up at column 16, with at least two spaces
        // between. A name of 6 characters is filled up to 16; one of 15 becomes 17 and pushes its
        // own line out instead of touching the text.
        line.resize (std::max (line.size() + 2, (size_t) 16), ' ');
        text += line + (changes.empty() ? "the plug-in's defaults" : changes) + "\n";
    }
    return text;
}

std::string presetNames()
{
    std::string names;
    for (const auto& preset : factoryPresets)
        names += (names.empty() ? "" : ", ") + std::string (preset.name);
    return names;
}

// A loose test for line breaking: it looks at the characters, not at their order, so "-" or
// "1.2.3" passes too. "32-bit" fails because of its letters. It is no check of a value the user
// typed.
bool isNumber (const std::string& word)
{
    return !word.empty() && word.find_first_not_of ("+-.0123456789") == std::string::npos;
}

// Breaks a text at spaces into lines of at most `width` characters (a longer word keeps its own
// line), never between a number and its unit or "default" and its value. CLI11 indents the
// lines after the first to the description column.
std::string wrapped (const std::string& text, size_t width)
{
    // First pass: words that must stay together become one piece. In "-70 to 0 LUFS", "to" follows
    // a number and starts with a letter, so the pieces are "-70 to" and "0 LUFS". The test for
    // "default" wants the bare word; "(default:" does not hold on to what follows it.
    std::vector<std::string> pieces;
    std::istringstream words (text);
    std::string previous;
    for (std::string word; words >> word; previous = word)
    {
        // The cast matters: isalpha is undefined for negative values, which a plain char can give
        // for bytes outside ASCII.
        const bool unitOfANumber = isNumber (previous) && std::isalpha ((unsigned char) word.front());
        if (!pieces.empty() && (unitOfANumber || previous == "default"))
            pieces.back() += " " + word;
        else
            pieces.push_back (word);
    }

    std::string result, line;
    for (const auto& piece : pieces)
    {
        // The 1 is the space that would join the piece to the line. At a width of 50, a line of 44
        // takes a piece of 5 (50 in all) but breaks before one of 6. The test for an empty line
        // lets an overlong piece through without putting a blank line before it.
        if (!line.empty() && line.size() + 1 + piece.size() > width)
        {
            result += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + piece;
    }
    return result + line;
}

// Up to 256 threads: the cleanup on a second stop signal has room for that many renders' files.
constexpr int maxJobs = 256;

// A file name that starts with '-' is read as an option. When one of the arguments looks like
// such a name, the message says how to give it.
std::string dashHint (int argc, const char* const* argv, const CLI::App& app)
{
    // Looks for the first argument that CLI11 would have taken for an option although no option
    // has that name. It is called after a parse has failed, so it only adds to a message and
    // decides nothing.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // What follows "--" is read as file names already, so it cannot be the cause.
        if (arg == "--")
            break;
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        // Cuts off an attached value, so that "--bits=24" is looked up as "--bits". Without an '='
        // the whole argument is kept.
        const auto name = arg.substr (0, arg.find ('='));
        bool known = false;
        for (const auto* option : app.get_options())
            known = known || option->check_name (name);
        if (known)
            continue;
        struct stat info
        {
        };
        // A dot is enough even when no such file exists, so a mistyped "-talk.wav" still gets the
        // hint. A word such as "-x" gets it only if a file of that name is there.
        const bool isFile = ::stat (arg.c_str(), &info) == 0 || arg.find ('.') != std::string::npos;
        if (isFile)
            return "za-deess: '" + arg +
                   "' was read as an option; to name a file that starts with '-', give it after --\n"
                   "          (za-deess -o out.wav -- " +
                   arg + ")\n";
    }
    return {};
}

// The placeholder shown after an option's name in the help: the permitted words joined as in
// "On|Off", or else the unit, or NUMBER for a parameter without one.
std::string unitOrWords (const ParameterOption& p)
{
    if (p.kind == ParameterOption::Kind::words)
    {
        std::string words;
        for (const auto& w : p.words)
            words += (words.empty() ? "" : "|") + w;
        return words;
    }
    return p.unit.empty() ? "NUMBER" : p.unit;
}
} // namespace

ParsedCommand parseCommandLine (int argc, const char* const* argv, const std::vector<ParameterOption>& parameters)
{
    Command command;
    // hardware_concurrency may return 0 when the number of cores is unknown; at least one job must
    // remain.
    command.jobs = (int) std::max (1u, std::thread::hardware_concurrency());

    CLI::App app{description, "za-deess"};
    app.get_formatter()->column_width (nameColumn);
    app.footer (footer);
    app.set_version_flag ("--version", std::string ("za-deess ") + ZA_DEESS_VERSION);

    app.add_option ("INPUT", command.inputs, "Audio files to de-ess")->required()->type_name ("FILE");
    // Not marked as required, because CLI11 would then refuse an --analyze run, which must do
    // without it. The check for a missing -o is made by hand after the parse.
    auto* outputOption =
        app.add_option ("-o,--output", command.output, "Output file, or a folder for several inputs")->type_name ("PATH");
    // These are read as text first, so that the checks below can tell an empty value from an
    // option not given and can quote what was typed in their own messages.
    std::string state, essMap, plot, bits, jobs;
    auto* stateOption =
        app.add_option ("--state", state, "Take every setting from a saved plug-in state (binary or XML)")
            ->type_name ("FILE");
    std::string presetName;
    bool listPresets = false;
    app.add_option ("--preset", presetName, "Start from a factory preset (--list-presets shows them; any case)")
        ->type_name ("NAME");
    app.add_flag_callback (
        "--list-presets",
        [&listPresets]
        {
            listPresets = true;
            throw CLI::Success(); // before the required options are asked for, like --version
        },
        "List the factory presets and what each sets, and exit");
    auto* essMapOption = app.add_option ("--ess-map", essMap,
                                         "Write a CSV with one row per analysis frame: time, band edges, centre, "
                                         "reduction, sibilant, first sample")
                             ->type_name ("FILE.csv");
    auto* plotOption =
        app.add_option ("--plot", plot, "Draw the input and output spectrum and the reduction over time as PNG")
            ->type_name ("FILE.png");
    // The check ignores case and stores the spelling from its list, so "FLAC" arrives as "flac".
    // The empty description keeps CLI11 from adding that whole list to the help, where the type
    // name already shows the main choices; "aif", "aifc" and "oga" are accepted besides.
    app.add_option ("--format", command.format,
                    "Output format when -o is a folder (default: the input's, WAV where it cannot be written)")
        ->type_name ("wav|aiff|flac|ogg|opus|mp3")
        ->check (CLI::IsMember ({"wav", "aiff", "aif", "aifc", "flac", "ogg", "oga", "opus", "mp3"}, CLI::ignore_case)
                     .description (""));
    auto* bitsOption =
        app.add_option ("--bits", bits,
                        "Sample format of the output: 8, 16, 24 or 32-bit integers, 32f or 64f floating point "
                        "(default: the input's where the format allows)")
            ->type_name ("8|16|24|32|32f|64f");
    auto* jobsOption =
        app.add_option ("-j,--jobs", jobs, "Files rendered at once (default: the number of cores)")->type_name ("N");
    app.add_flag ("--json", command.json, "Print the report as JSON on standard output");
    app.add_flag ("--partial", command.partial,
                  "Render what a damaged input holds (one cut short or failing to decode) instead of failing; "
                  "the report says how much was missing");
    app.add_flag ("--force", command.force, "Replace outputs that are read-only");
    app.add_flag ("--analyze", command.analyze,
                  "Measure only: the report (and --json, --ess-map, --plot) as a render would give it, "
                  "without writing audio; no -o");

    const std::string deliveryGroup = "Delivery (one gain after de-essing, and a check)";
    std::string deliverName, loudness, truePeak, loudnessMode;
    auto* deliverOption = app.add_option ("--deliver", deliverName,
                                          "Bring each output to a platform's level and check it against the "
                                          "platform's rules: podcast, broadcast or audiobook")
                              ->type_name ("TARGET")
                              ->group (deliveryGroup);
    auto* loudnessOption =
        app.add_option ("--loudness", loudness,
                        "Integrated loudness to bring each output to, -70 to 0 LUFS (overrides --deliver's)")
            ->type_name ("LUFS")
            ->group (deliveryGroup);
    auto* truePeakOption =
        app.add_option ("--true-peak", truePeak,
                        "True peak the gain may not push past, -30 to 0 dBTP (overrides --deliver's)")
            ->type_name ("dBTP")
            ->group (deliveryGroup);
    auto* modeOption = app.add_option ("--loudness-mode", loudnessMode,
                                       "file: each output to the level (default); album: one gain for all "
                                       "inputs, measured as one programme, keeping their levels relative to "
                                       "each other")
                           ->type_name ("file|album")
                           ->group (deliveryGroup);
    app.add_flag ("--strict-delivery", command.strictDelivery,
                  "Exit with status 3 when an output fails its --deliver check")
        ->group (deliveryGroup);

    const std::string group = "Settings (the plug-in's parameters)";
    // `texts` and `given` run parallel to `parameters`: index i means the same parameter in all
    // three. CLI11 keeps a reference to each string until the parse, so `texts` gets its full size
    // here and must not grow or be moved afterwards.
    std::vector<std::string> texts (parameters.size());
    std::vector<CLI::Option*> given;
    // A parameter's id becomes its option name, and case is ignored, so --lowfreq finds lowFreq.
    // An id equal to one of the options above would make CLI11 throw here, outside the try block
    // below.
    for (size_t i = 0; i < parameters.size(); ++i)
        given.push_back (app.add_option ("--" + parameters[i].id, texts[i], parameters[i].describe())
                             ->type_name (unitOrWords (parameters[i]))
                             ->ignore_case()
                             ->group (group));

    // Has to come after the last option is added, or that one would keep its long line. The
    // descriptions get 80 - 30 = 50 columns, which holds as long as the formatter's column width
    // is `nameColumn` too.
    for (auto* option : app.get_options())
        option->description (wrapped (option->get_description(), helpWidth - nameColumn));

    ParsedCommand parsed;
    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        // CLI11 derives the help and version exceptions from Success, so their handlers must stand
        // before the one for Success, which would otherwise catch them and print nothing.
        parsed.out = app.help();
        return parsed;
    }
    catch (const CLI::CallForVersion&)
    {
        parsed.out = std::string ("za-deess ") + ZA_DEESS_VERSION + "\n";
        return parsed;
    }
    catch (const CLI::Success&)
    {
        // The flag tells that it was the --list-presets callback that threw; another Success ends
        // the run without text.
        if (listPresets)
            parsed.out = presetList (parameters);
        return parsed;
    }
    catch (const CLI::ParseError& e)
    {
        parsed.exitCode = exitUsage;
        // The hint is empty when no argument looks like a file name, and the message then goes
        // straight on to the last line.
        parsed.err = std::string ("za-deess: ") + e.what() + "\n" + dashHint (argc, argv, app) +
                     "Run za-deess --help for the options.\n";
        return parsed;
    }

    const auto refuse = [&parsed] (const std::string& message)
    {
        // Returns a copy of `parsed`, so a check can end with `return refuse (...)`. The prefix
        // and the line end are added here and must not be part of the message.
        parsed.exitCode = exitUsage;
        parsed.err = "za-deess: " + message + "\n";
        return parsed;
    };
    // A measure-only run writes no audio, so nothing about the audio file may be asked for.
    if (command.analyze)
    {
        // Asks whether the option was typed, not what value it holds. --format is looked up by
        // name because no pointer to it was kept; get_option throws for an unknown name, so a
        // renamed option must be renamed here too.
        for (const auto* option : {outputOption, bitsOption, app.get_option ("--format")})
            if (option->count() > 0)
                return refuse (option->get_name() + " is about the audio written, and --analyze writes none");
    }
    else if (outputOption->count() == 0)
    {
        parsed.exitCode = exitUsage;
        parsed.err = "za-deess: --output is required (or --analyze to measure without writing audio)\n"
                     "Run za-deess --help for the options.\n";
        return parsed;
    }
    // Given but empty is a mistake, as it is for -o: a name lost to an unset shell variable
    // should not quietly drop the file it asked for.
    for (const auto& [option, text, target] :
         {std::tuple{stateOption, &state, &command.state}, std::tuple{essMapOption, &essMap, &command.essMap},
          std::tuple{plotOption, &plot, &command.plot}})
    {
        if (option->count() == 0)
            continue;
        if (text->empty())
            return refuse (option->get_name() + ": names no file");
        *target = *text;
    }
    if (bitsOption->count() > 0)
    {
        command.bits = parseBits (bits);
        if (!command.bits)
            return refuse ("--bits " + bits + ": not a sample format; use " + bitsChoices);
    }
    if (jobsOption->count() > 0)
    {
        // At most three digits, which keeps std::stoi from overflowing or throwing. "08" gives 8;
        // "4x", "-1" and "1000" count as 0 and fail the range check below, where "300" fails as
        // well for being over 256.
        const bool whole =
            !jobs.empty() && jobs.size() <= 3 && jobs.find_first_not_of ("0123456789") == std::string::npos;
        command.jobs = whole ? std::stoi (jobs) : 0;
        if (command.jobs < 1 || command.jobs > maxJobs)
            return refuse ("--jobs " + jobs + ": not a whole number of files from 1 to " + std::to_string (maxJobs));
    }

    // The count catches --preset with an empty name, which is then looked up and refused like
    // another unknown name instead of being passed over.
    if (!presetName.empty() || app.count ("--preset") > 0)
    {
        command.preset = findFactoryPreset (presetName);
        if (!command.preset)
        {
            parsed.exitCode = exitUsage;
            parsed.err =
                "za-deess: --preset '" + presetName + "' is not a factory preset; they are: " + presetNames() + "\n";
            return parsed;
        }
        // Relies on the loop above having stored --state already.
        if (command.state)
        {
            parsed.exitCode = exitUsage;
            parsed.err = "za-deess: --preset and --state each give every setting; use one of them\n";
            return parsed;
        }
    }

    if (deliverOption->count() + loudnessOption->count() + truePeakOption->count() > 0)
    {
        // Starts from the type's defaults, is replaced by the named target if there is one, and
        // then takes the single overrides, whatever their order on the command line. With
        // --deliver podcast --loudness -14, the level becomes -14 and the ceiling stays podcast's;
        // with --true-peak alone, aim and level keep their defaults.
        DeliveryTarget target;
        if (deliverOption->count() > 0)
        {
            const auto* named = namedTarget (juce::String (deliverName).toLowerCase().toStdString());
            if (named == nullptr)
                return refuse ("--deliver '" + deliverName + "' is not a target; use " + namedTargetNames());
            // A copy, so the overrides below leave the named target itself unchanged.
            target = *named;
        }
        // A number in decibels between the limits, refused with the option's name otherwise.
        const auto decibels = [] (const std::string& text, double low, double high) -> std::optional<double>
        {
            char* end = nullptr;
            const double value = std::strtod (text.c_str(), &end);
            // The whole text must be the number, so "-16 LUFS" is refused. The test for a finite
            // value is needed for "nan", which strtod accepts and which would pass both
            // comparisons with the limits, since each is false for it.
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite (value) || value < low ||
                value > high)
                return std::nullopt;
            return value;
        };
        if (loudnessOption->count() > 0)
        {
            const auto value = decibels (loudness, -70.0, 0.0);
            if (!value)
                return refuse ("--loudness " + loudness + ": not a loudness from -70 to 0 LUFS");
            // Sets the aim along with the level, so that the number is taken as loudness even over
            // a target that aims at something else, as audiobook does with RMS.
            target.aim = DeliveryTarget::Aim::loudness;
            target.level = value;
        }
        if (truePeakOption->count() > 0)
        {
            const auto value = decibels (truePeak, -30.0, 0.0);
            if (!value)
                return refuse ("--true-peak " + truePeak + ": not a true peak from -30 to 0 dBTP");
            target.ceilingDbtp = value;
        }
        command.delivery = target;
    }
    if (modeOption->count() > 0)
    {
        const auto mode = juce::String (loudnessMode).toLowerCase();
        if (mode != "file" && mode != "album")
            return refuse ("--loudness-mode " + loudnessMode + ": use file or album");
        // Applies to "file" as well, though that is the default. It also guards the next
        // statement, which writes into the optional and needs it to hold a target.
        if (!command.delivery)
            return refuse ("--loudness-mode is for a delivery: give --deliver, --loudness or --true-peak");
        command.delivery->album = mode == "album";
    }
    if (command.strictDelivery && (!command.delivery || command.delivery->name.empty()))
        return refuse ("--strict-delivery needs --deliver: it is that target's check that must pass");

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // Only parameters that were typed are passed on; for the others the preset, the saved
        // state or the defaults stand. The values end up in the order of `parameters`, not in the
        // order typed.
        if (given[i]->count() == 0)
            continue;
        const auto value = parseValue (parameters[i], texts[i]);
        if (!value.value)
        {
            parsed.exitCode = exitUsage;
            parsed.err = "za-deess: --" + parameters[i].id + ": " + value.error + "\n";
            return parsed;
        }
        command.values.emplace_back (parameters[i].id, *value.value);
    }

    // A name JUCE cannot hold would be opened, or written, as another file.
    std::vector<std::pair<std::string, const std::string*>> names{{"-o", &command.output}};
    // -o was refused above for this kind of run, so there is no output name to check.
    if (command.analyze)
        names.clear();
    // Each entry points to an optional string: the first star reaches the optional, the second its
    // string, and the address of that string goes on the list. The has_value test has to come
    // first.
    for (const auto& [what, name] : {std::pair{"--state", &command.state}, std::pair{"--ess-map", &command.essMap},
                                     std::pair{"--plot", &command.plot}})
        if (name->has_value())
            names.emplace_back (what, &**name);
    for (const auto& input : command.inputs)
        names.emplace_back ("input", &input);
    for (const auto& [what, name] : names)
        if (!isUtf8 (*name))
        {
            // The name is not valid UTF-8, so it goes through printableName before it enters the
            // message. The first bad name in the order -o, --state, --ess-map, --plot, inputs is
            // the one reported.
            parsed.exitCode = exitUsage;
            parsed.err = "za-deess: " + what + " '" + printableName (*name) +
                         "': the name is not valid UTF-8, which za-deess cannot open or write; use a UTF-8 name\n";
            return parsed;
        }
    // Must stay behind the loop above: `names` holds pointers to strings inside `command`, which
    // the move empties or takes over.
    parsed.command = std::move (command);
    return parsed;
}
} // namespace deess
