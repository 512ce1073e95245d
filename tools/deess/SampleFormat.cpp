/*
 * Spells a sample format for reports or for --bits, and parses the latter back: an integer or
 * floating format that parseBits accepts survives optionText and parseBits unchanged.
 */
#include "SampleFormat.h"

namespace deess
{
std::string SampleFormat::text() const
{
    switch (kind)
    {
        case Kind::integer:
            return std::to_string (bits) + "-bit";
        case Kind::floating:
            return std::to_string (bits) + "-bit float";
        case Kind::coded:
            break;
    }
    return codec;
}

std::string SampleFormat::optionText() const
{
    return kind == Kind::coded ? codec : std::to_string (bits) + (kind == Kind::floating ? "f" : "");
}

std::optional<SampleFormat> parseBits (const std::string& text)
{
    // The whole text must match, so "016" or "16-bit" yields nullopt; "32" is integer, "32f"
    // floating.
    for (int bits : {8, 16, 24, 32})
        if (text == std::to_string (bits))
            return SampleFormat{SampleFormat::Kind::integer, bits, {}};
    for (int bits : {32, 64})
        if (text == std::to_string (bits) + "f" || text == std::to_string (bits) + "F")
            return SampleFormat{SampleFormat::Kind::floating, bits, {}};
    return std::nullopt;
}
} // namespace deess
