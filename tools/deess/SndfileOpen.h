#pragma once

#include <sndfile.h>
#include <string>

namespace deess
{
// Opens a libsndfile stream. libsndfile keeps the reason an open failed in one variable for the
// whole process, which renders on other threads would overwrite: opens are made one at a time,
// and a failure's reason is read before the next. `failure` is empty when the file opened.
struct SndfileOpened
{
    SNDFILE* file = nullptr;
    std::string failure;
};
SndfileOpened openSndfile (SF_VIRTUAL_IO& io, int mode, SF_INFO& info, void* userData);
} // namespace deess
