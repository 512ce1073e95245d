#pragma once

#include <stdexcept>
#include <string>

namespace deess
{
// A problem with one file or with the command line, told to the user as it stands.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A library's message as a clause of ours: no "Error : " before it, no full stop after it.
inline std::string reasonText (std::string text)
{
    if (text.rfind ("Error : ", 0) == 0)
        text.erase (0, 8);
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}
} // namespace deess
