#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <string>

namespace deess
{
// A file written beside its target under a temporary name and renamed over it only when
// complete, so a failed or interrupted run never leaves half a file or destroys the old one.
//
// The temporary file is locked (flock) while its run lives. A run killed outright (SIGKILL, a
// power cut) cannot remove it, but its lock goes with the process: the next run for the same
// target finds the file by its name, sees that nobody holds it, and removes it.
class PendingFile
{
public:
    // Throws Failure when the target's folder does not exist or cannot be written, or when the
    // target is read-only and `replaceReadOnly` is false. A target that exists keeps its
    // permissions (and, where the system allows, its group) in the file that replaces it.
    explicit PendingFile (juce::File target, bool replaceReadOnly = false);
    ~PendingFile();

    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept { return finalFile; }

    // Raw access to the temporary file for a writer that seeks (libsndfile). Every failure is
    // noted; the first one is what checkComplete reports.
    bool write (const void* data, std::size_t bytes) const;
    std::int64_t seek (std::int64_t offset, int whence) const; // as lseek; -1 on failure
    std::int64_t read (void* destination, std::size_t bytes) const;
    std::int64_t size() const;
    bool truncate (std::int64_t length) const; // a tagger that moved the audio back cuts the end off

    // A stream onto the temporary file. Unbuffered: every write reaches the file at once, so
    // nothing is left for a destructor to write unchecked.
    std::unique_ptr<juce::OutputStream> openStream() const;

    // Brackets a writer that may still write (an audio file writes its header as it closes):
    // checkComplete refuses while one is open.
    void writerOpened() const;
    void writerClosed() const;

    // The first write that did not go in, or empty.
    std::string failure() const;

    // Throws Failure unless everything written went in, every writer is closed and the data is
    // on the disk.
    void checkComplete() const;
    // Renames the finished temporary file over the target (after checkComplete), or throws Failure.
    void commit();

    // The name of a temporary file for `target`, the `attempt`th tried: hidden, in the target's
    // folder (so the rename stays on one file system), recognisable as za-deess's own.
    static juce::File temporaryName (const juce::File& target, int attempt);

    // Removes what killed runs left for `target`: temporary files by its name that nobody holds.
    // Returns how many were removed.
    static int removeAbandoned (const juce::File& target);

    struct Descriptor; // the open temporary file and what became of the writes to it

private:
    juce::File finalFile, temp;
    std::shared_ptr<Descriptor> file;
    bool replaceReadOnly = false;
    int cleanupSlot = -1; // where a second stop signal finds the temporary file
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};

// Whether the target exists and this user may not write it: replacing it would override a
// protection someone put there.
bool isReadOnlyFile (const juce::File& file);
} // namespace deess
