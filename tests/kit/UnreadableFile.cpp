/*
 * Makes one chosen path fail to open for reading by defining open and open64 in the program
 * itself. A ScopedUnreadableFile stores its path in a process-wide atomic pointer, both functions
 * check their arguments against it, and the destructor clears it. There is one slot, so one object
 * at a time is in force.
 */
#include "UnreadableFile.h"
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZA_OPEN_WATCH 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZA_OPEN_WATCH 0
#endif
#endif
#if !defined(ZA_OPEN_WATCH) && defined(__GLIBC__)
#define ZA_OPEN_WATCH 1
#endif
#ifndef ZA_OPEN_WATCH
#define ZA_OPEN_WATCH 0
#endif

namespace
{
std::atomic<const char*> unreadablePath{nullptr};

[[maybe_unused]] bool refuses (const char* path, int flags) noexcept
{
    const char* refused = unreadablePath.load();
    // O_RDONLY is 0 and has no bit to test, so the whole access mode is compared: O_RDWR is
    // refused too, O_WRONLY passes.
    return refused != nullptr && path != nullptr && (flags & O_ACCMODE) != O_WRONLY && std::strcmp (path, refused) == 0;
}
} // namespace

#if ZA_OPEN_WATCH
// Every open of the program comes through here (JUCE's file streams call open); all but the
// refused one go on to glibc's own.
extern "C" int __open64 (const char* path, int flags, ...);

namespace
{
int openUnlessRefused (const char* path, int flags, va_list args) noexcept
{
    // The mode argument exists only with these flags; reading an absent one is undefined.
    // O_TMPFILE contains the O_DIRECTORY bit, hence the comparison with the full mask.
    const mode_t mode = ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) ? va_arg (args, mode_t) : 0;
    if (refuses (path, flags))
    {
        errno = EIO;
        return -1;
    }
    return __open64 (path, flags, mode);
}
} // namespace

extern "C"
{
    int open (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const int descriptor = openUnlessRefused (path, flags, args);
        va_end (args);
        return descriptor;
    }

    int open64 (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const int descriptor = openUnlessRefused (path, flags, args);
        va_end (args);
        return descriptor;
    }
}
#endif

namespace za::test
{
ScopedUnreadableFile::ScopedUnreadableFile (const juce::File& file)
    : path (file.getFullPathName().toStdString())
{
    // Points into the member string, which outlives the destructor body that clears the pointer.
    unreadablePath.store (path.c_str());
}

ScopedUnreadableFile::~ScopedUnreadableFile() { unreadablePath.store (nullptr); }

bool ScopedUnreadableFile::isAvailable() noexcept { return ZA_OPEN_WATCH != 0; }
} // namespace za::test
