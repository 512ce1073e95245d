/*
 * Serialises sf_open_virtual across threads and returns its handle or failure text.
 */
#include "SndfileOpen.h"
#include "Failure.h"
#include <mutex>

namespace deess
{
SndfileOpened openSndfile (SF_VIRTUAL_IO& io, int mode, SF_INFO& info, void* userData)
{
    static std::mutex opening;
    const std::lock_guard<std::mutex> hold (opening);
    SndfileOpened opened;
    opened.file = sf_open_virtual (&io, mode, &info, userData);
    // A null handle reads the process-wide error, so the lock must still be held.
    if (opened.file == nullptr)
        opened.failure = reasonText (sf_strerror (nullptr));
    return opened;
}
} // namespace deess
