#pragma once

#include <optional>
#include <string>
#include <vector>

class SoolAudioProcessor;

namespace deess
{
// One plug-in parameter as the command line offers it, read from the processor's own parameter
// objects so that ranges, defaults and words cannot drift from the plug-in.
struct ParameterOption
{
    enum class Kind
    {
        number,
        words // a switch or a choice: the texts the host shows, by index
    };

    std::string id, name, unit;
    Kind kind = Kind::number;
    float start = 0.0f, end = 1.0f, step = 0.0f, defaultValue = 0.0f;
    std::vector<std::string> words;

    // What --help says: range, step, default and unit, or the words.
    std::string describe() const;
    // A raw value as the command line would spell it, with its unit; the default likewise.
    // Numbers are given to the parameter's own step ("-3.1", not "-3.099999").
    std::string valueText (float raw) const;
    // The number alone, to the parameter's step.
    std::string numberText (float raw) const;
    std::string defaultText() const { return valueText (defaultValue); }
};

// Every parameter of the processor, in the host's order.
std::vector<ParameterOption> parameterOptions (const SoolAudioProcessor& processor);

// The raw value (in the parameter's unit, or the word's index) that `text` asks for, or an
// error saying why it is refused. Numbers must parse whole, lie inside the range and on one of
// the parameter's steps: a typo in a batch job must not be clamped or rounded into a plausible
// setting.
struct ParsedValue
{
    std::optional<float> value;
    std::string error;
};
ParsedValue parseValue (const ParameterOption& option, const std::string& text);

// A number as the help and the report print it: no trailing zeros, no exponent; at most
// `decimals` places.
std::string formatNumber (double value, int decimals = 6);
} // namespace deess
