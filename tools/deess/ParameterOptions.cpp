#include "ParameterOptions.h"
#include "processor/PluginProcessor.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace deess
{
namespace
{
std::string lowerCase (std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

ParameterOption describeParameter (juce::RangedAudioParameter& parameter)
{
    ParameterOption option;
    option.id = parameter.getParameterID().toStdString();
    option.name = parameter.getName (100).toStdString();
    option.unit = parameter.getLabel().toStdString();
    const auto& range = parameter.getNormalisableRange();
    option.start = range.start;
    option.end = range.end;
    option.step = range.interval;
    option.defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());

    if (parameter.isBoolean() || dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
    {
        option.kind = ParameterOption::Kind::words;
        // The host's own texts, index by index (Off/On, Band/Highs).
        for (int index = (int) range.start; index <= (int) range.end; ++index)
            option.words.push_back (parameter.getText (parameter.convertTo0to1 ((float) index), 100).toStdString());
    }
    return option;
}
} // namespace

std::string formatNumber (double value, int decimals)
{
    std::ostringstream text;
    text.precision (decimals);
    text << std::fixed << value;
    auto s = text.str();
    if (s.find ('.') != std::string::npos)
    {
        s.erase (s.find_last_not_of ('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string ParameterOption::numberText (float raw) const
{
    // The places the step needs: 0.1 one, 0.01 two, 1 none. A parameter without steps keeps six.
    int decimals = 6;
    if (step > 0.0f)
        for (decimals = 0; decimals < 6; ++decimals)
        {
            const double scaled = (double) step * std::pow (10.0, decimals);
            if (std::abs (scaled - std::round (scaled)) < 1e-4 * scaled)
                break;
        }
    return formatNumber (raw, decimals);
}

std::string ParameterOption::valueText (float raw) const
{
    if (kind == Kind::words)
        return words[(size_t) std::clamp (std::lround (raw - start), 0L, (long) words.size() - 1)];
    return numberText (raw) + (unit.empty() ? "" : " " + unit);
}

std::string ParameterOption::describe() const
{
    if (kind == Kind::words)
        return name + ", default " + defaultText();
    std::string text = name + ": ";
    return text + formatNumber (start) + " to " + valueText (end) + " in steps of " + formatNumber (step) +
           ", default " + defaultText();
}

std::vector<ParameterOption> parameterOptions (const SoolAudioProcessor& processor)
{
    std::vector<ParameterOption> options;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            options.push_back (describeParameter (*ranged));
    return options;
}

ParsedValue parseValue (const ParameterOption& option, const std::string& text)
{
    if (option.kind == ParameterOption::Kind::words)
    {
        for (size_t i = 0; i < option.words.size(); ++i)
            if (lowerCase (text) == lowerCase (option.words[i]))
                return {option.start + (float) i, {}};
        std::string expected;
        for (size_t i = 0; i < option.words.size(); ++i)
            expected += (i == 0 ? "" : (i + 1 == option.words.size() ? " or " : ", ")) + option.words[i];
        return {std::nullopt, "'" + text + "' is not one of " + expected};
    }

    // from_chars reads the whole text or says where it stopped; it takes no leading '+' and
    // no spaces, and knows nothing of the locale.
    double value = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (!text.empty() && text.front() == '+')
        ++first;
    const auto [end, error] = std::from_chars (first, last, value);
    if (text.empty() || error != std::errc() || end != last || !std::isfinite (value))
        return {std::nullopt, "'" + text + "' is not a number"};
    // Compared in float, the parameters' own precision: "0.3" is the lower end of a range that
    // starts at 0.3f, although the double 0.3 lies just below that float.
    const auto v = (float) value;
    const auto unit = option.unit.empty() ? std::string() : " " + option.unit;
    if (v < option.start || v > option.end)
        return {std::nullopt,
                text + " is outside " + formatNumber (option.start) + " to " + formatNumber (option.end) + unit};

    // The parameter snaps to its steps: a value between two would be changed without notice
    // (0.04 ms of look-ahead would switch it off). A rounding error of the decimal text is no change.
    if (option.step > 0.0f)
    {
        const double steps = (value - option.start) / option.step;
        const double nearest = std::round (steps);
        if (std::abs (steps - nearest) > 1e-3)
        {
            const auto below = option.start + std::floor (steps) * (double) option.step;
            const auto above = option.start + std::ceil (steps) * (double) option.step;
            return {std::nullopt, text + " lies between steps of " + formatNumber (option.step) + unit +
                                      "; the nearest values are " + formatNumber (below) + " and " +
                                      formatNumber (above)};
        }
    }
    return {v, {}};
}
} // namespace deess
