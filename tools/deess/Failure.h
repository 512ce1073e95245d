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
} // namespace deess
