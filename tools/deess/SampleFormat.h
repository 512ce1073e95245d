#pragma once

#include <optional>
#include <string>

namespace deess
{
// How a file stores its samples: integers of a bit depth, floating point of a width, or a
// codec of its own (MP3, Vorbis, Opus, ADPCM...) that has no bit depth to keep.
struct SampleFormat
{
    enum class Kind
    {
        integer,
        floating,
        coded
    };

    Kind kind = Kind::integer;
    int bits = 0;      // 0 for a codec
    std::string codec; // a codec's name ("MP3", "Vorbis"), for reports

    bool operator== (const SampleFormat& other) const noexcept { return kind == other.kind && bits == other.bits; }

    // "16-bit", "32-bit float", "MP3".
    std::string text() const;
    // As --bits spells it: "16", "32f".
    std::string optionText() const;
};

// The sample format `--bits` asks for: 8, 16, 24 or 32 (integers), 32f or 64f (floating point).
std::optional<SampleFormat> parseBits (const std::string& text);

// What --bits accepts, for messages.
inline constexpr const char* bitsChoices = "8, 16, 24 or 32 (integers) or 32f or 64f (floating point)";
} // namespace deess
