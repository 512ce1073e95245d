#include "PendingFile.h"
#include "Cleanup.h"
#include "Failure.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace deess
{
namespace
{
std::string nameOf (const juce::File& file) { return file.getFullPathName().toStdString(); }
const char* path (const juce::File& file) { return file.getFullPathName().toRawUTF8(); }

// A temporary file this young may be one another run has made but not yet locked.
constexpr std::time_t youngestAbandonedSeconds = 10;
// Runs for one target take the names .NAME.za-deess-partial, ...partial2, ...: this many unused
// names in a row end the search for abandoned ones.
constexpr int abandonedNamesLookedPast = 16;
} // namespace

struct PendingFile::Descriptor
{
    int fd = -1;
    std::string failure; // empty while every write went in
    int openWriters = 0;

    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool note (bool ok, const char* fallback)
    {
        if (!ok && failure.empty())
            failure = errno != 0 ? std::strerror (errno) : fallback;
        return ok;
    }
};

bool isReadOnlyFile (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (path (file), &info) != 0 || !S_ISREG (info.st_mode))
        return false;
    // No write permission for anyone counts even for a user the system lets through (root).
    return ::access (path (file), W_OK) != 0 || (info.st_mode & 0222) == 0;
}

juce::File PendingFile::temporaryName (const juce::File& target, int attempt)
{
    const auto base = "." + target.getFileName() + ".za-deess-partial";
    return target.getParentDirectory().getChildFile (attempt <= 1 ? base : base + juce::String (attempt));
}

int PendingFile::removeAbandoned (const juce::File& target)
{
    // Looked for by name rather than by listing the folder, which in a batch into one folder of
    // thousands of files would cost a listing per file. Names are taken from the first up, so
    // after a run of unused ones there are no more.
    int removed = 0;
    for (int attempt = 1, unused = 0; unused < abandonedNamesLookedPast; ++attempt)
    {
        const auto candidate = temporaryName (target, attempt);
        const int fd = ::open (path (candidate), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
        {
            unused = errno == ENOENT ? unused + 1 : 0;
            continue;
        }
        unused = 0;
        struct stat held
        {
        }, named{};
        // Ours: a regular file of this user, no longer locked by the run that wrote it. A file
        // still empty and only just made may belong to a run that has not locked it yet.
        const bool abandoned = ::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstat (fd, &held) == 0 &&
                               S_ISREG (held.st_mode) && held.st_uid == ::geteuid() &&
                               (held.st_size > 0 || std::time (nullptr) - held.st_mtime > youngestAbandonedSeconds);
        // Still the file by that name (not one made anew after another run removed this one).
        if (abandoned && ::lstat (path (candidate), &named) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev && ::unlink (path (candidate)) == 0)
            ++removed;
        ::close (fd);
    }
    return removed;
}

PendingFile::PendingFile (juce::File target, bool replaceReadOnlyTarget)
    : finalFile (std::move (target))
    , file (std::make_shared<Descriptor>())
    , replaceReadOnly (replaceReadOnlyTarget)
{
    const auto folder = finalFile.getParentDirectory();
    if (!folder.isDirectory())
        throw Failure (nameOf (finalFile) + ": folder " + nameOf (folder) + " does not exist");
    if (finalFile.isDirectory())
        throw Failure (nameOf (finalFile) + ": is a folder");
    if (!replaceReadOnly && isReadOnlyFile (finalFile))
        throw Failure (nameOf (finalFile) + ": is read-only; za-deess replaces it only when given --force");

    removeAbandoned (finalFile);

    // The name is taken by creating the file exclusively: a run started at the same moment for
    // the same target, in this process or another, gets a name of its own.
    for (int attempt = 1;; ++attempt)
    {
        const auto candidate = temporaryName (finalFile, attempt);
        // Made and remembered in one step as far as a second stop signal's cleanup is concerned.
        const cleanup::CreationScope scope;
        if (!scope.allowed)
            throw Failure (nameOf (finalFile) + ": interrupted");
        const int fd = ::open (path (candidate), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            // Held until the file is renamed or removed, and released by the system should the
            // process die first.
            ::flock (fd, LOCK_EX);
            file->fd = fd;
            temp = candidate;
            cleanupSlot = cleanup::remember (temp);
            break;
        }
        if (errno != EEXIST || attempt == 10000)
            throw Failure (nameOf (finalFile) + ": cannot write in folder " + nameOf (folder));
    }

    // A file that replaces another keeps its permissions, and its group where the user may give
    // it that group, so that a shared folder's files stay as their owners set them.
    struct stat old
    {
    };
    if (::stat (path (finalFile), &old) == 0 && S_ISREG (old.st_mode))
    {
        ::fchmod (file->fd, old.st_mode & 07777);
        if (old.st_gid != ::getegid() && ::fchown (file->fd, (uid_t) -1, old.st_gid) != 0)
            errno = 0; // not this user's to give: the file keeps the user's own group
    }
}

PendingFile::~PendingFile()
{
    if (!committed)
        ::unlink (path (temp));
    cleanup::forget (cleanupSlot);
}

bool PendingFile::write (const void* data, std::size_t bytes) const
{
    const auto* p = static_cast<const char*> (data);
    while (bytes > 0)
    {
        errno = 0;
        const auto n = ::write (file->fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        // A write the disk took only part of leaves no error number behind.
        if (!file->note (n > 0, "the disk took only part of it"))
            return false;
        p += n;
        bytes -= (std::size_t) n;
    }
    return true;
}

std::int64_t PendingFile::seek (std::int64_t offset, int whence) const
{
    errno = 0;
    const auto at = (std::int64_t)::lseek (file->fd, (off_t) offset, whence);
    file->note (at >= 0, "cannot seek");
    return at;
}

std::int64_t PendingFile::read (void* destination, std::size_t bytes) const
{
    const auto n = ::read (file->fd, destination, bytes);
    return n < 0 ? 0 : (std::int64_t) n;
}

bool PendingFile::truncate (std::int64_t length) const
{
    errno = 0;
    return file->note (::ftruncate (file->fd, (off_t) length) == 0, "cannot be truncated");
}

std::int64_t PendingFile::size() const
{
    struct stat info
    {
    };
    return ::fstat (file->fd, &info) == 0 ? (std::int64_t) info.st_size : -1;
}

namespace
{
class PendingStream : public juce::OutputStream
{
public:
    explicit PendingStream (const PendingFile& target)
        : file (target)
    {
        file.writerOpened();
    }
    ~PendingStream() override { file.writerClosed(); }

    void flush() override {}
    juce::int64 getPosition() override { return file.seek (0, SEEK_CUR); }
    bool setPosition (juce::int64 position) override { return file.seek (position, SEEK_SET) == position; }
    bool write (const void* data, size_t bytes) override { return file.write (data, bytes); }

private:
    const PendingFile& file;
};
} // namespace

std::unique_ptr<juce::OutputStream> PendingFile::openStream() const { return std::make_unique<PendingStream> (*this); }

std::string PendingFile::failure() const { return file->failure; }

void PendingFile::writerOpened() const { ++file->openWriters; }
void PendingFile::writerClosed() const { --file->openWriters; }

void PendingFile::checkComplete() const
{
    jassert (file->openWriters == 0); // a writer's last writes come as it closes
    if (file->openWriters != 0)
        throw Failure (nameOf (finalFile) + ": still being written");
    // On the disk before the file can be renamed over its target: after a crash the target is
    // the old file or the whole new one. Some file systems report a full disk only here.
    errno = 0;
    file->note (::fsync (file->fd) == 0, "cannot be flushed to the disk");
    if (!file->failure.empty())
        throw Failure (nameOf (finalFile) + ": write error (" + file->failure + ")");
}

void PendingFile::commit()
{
    checkComplete();
    if (!replaceReadOnly && isReadOnlyFile (finalFile))
        throw Failure (nameOf (finalFile) + ": is read-only; za-deess replaces it only when given --force");
    // rename(2) replaces the target in one step: readers see the old file or the new one.
    if (std::rename (path (temp), path (finalFile)) != 0)
        throw Failure (nameOf (finalFile) + ": cannot be replaced (" + std::strerror (errno) + ")");
    committed = true;
    cleanup::forget (cleanupSlot);
    cleanupSlot = -1;
}
} // namespace deess
