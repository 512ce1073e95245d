#pragma once

#include <string>

namespace deess
{
// Linux file names are bytes; JUCE's paths are UTF-8 text and replace what does not decode, so
// a name that is not UTF-8 would be opened, and reported, as another name.

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8 (const std::string& bytes);

// The name as a terminal or a JSON document can show it: well-formed UTF-8 as it stands, each
// other byte as \xHH.
std::string printableName (const std::string& bytes);
} // namespace deess
