/*
 * Walks a byte string one UTF-8 sequence at a time, to test it or to make it printable. Both
 * public functions lean on sequenceAt, whose 0 means no well-formed sequence starts there: isUtf8
 * gives up at it, printableName escapes that one byte and carries on.
 */
#include "FileNames.h"
#include <cstdio>

namespace deess
{
namespace
{
// The length of the well-formed UTF-8 sequence that starts at `i`, or 0 when none does.
size_t sequenceAt (const std::string& s, size_t i)
{
    const auto byte = [&s] (size_t k) { return (unsigned char) s[k]; };
    const unsigned char lead = byte (i);
    if (lead < 0x80)
        return 1;
    // 0xc0 and 0xc1 could only start overlong forms, so two-byte leads begin at 0xc2; a stray
    // continuation byte (0x80 to 0xbf) ends up as 0.
    const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;
    if (length == 0 || i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte (i + k) & 0xc0) != 0x80)
            return 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    const unsigned char second = byte (i + 1);
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;
    return length;
}
} // namespace

bool isUtf8 (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = sequenceAt (bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string printableName (const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size();)
    {
        if (const auto length = sequenceAt (bytes, i); length > 0)
        {
            text.append (bytes, i, length);
            i += length;
            continue;
        }
        char escaped[5];
        std::snprintf (escaped, sizeof escaped, "\\x%02X", (unsigned) (unsigned char) bytes[i]);
        text += escaped;
        // Stepping one byte, not a presumed sequence, keeps the readable text after it: 0xe9
        // followed by "t" gives \xE9t.
        ++i;
    }
    return text;
}
} // namespace deess
