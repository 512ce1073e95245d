// The container checker (tools/deess/Containers.cpp) reads the headers of any file a user hands
// za-deess, trusting none of their sizes. Whatever the bytes, it must read only inside the file,
// stop, and give facts that fit the file: spans inside it, damage only of a kind it named.
#include "deess/Containers.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "\n*** invariant broken: %s\n", what);
    std::fflush (stderr);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The checker reads a file by its descriptor: the input becomes one, in memory.
    static const int fd = ::memfd_create ("za-fuzz-containers", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate (fd, 0) != 0 || (size > 0 && ::pwrite (fd, data, size, 0) != (ssize_t) size))
        fail ("the input could not be put in a memory file");
    const auto length = (std::int64_t) size;
    const deess::FileBytes file (fd, length);

    const auto facts = deess::inspectContainer (file);
    if (!facts.damage.empty() && facts.kind.empty())
        fail ("damage reported in a file of no kind");
    if (!facts.ignored.empty() && facts.kind.empty())
        fail ("bytes ignored in a file of no kind");
    if (facts.dataBody && (facts.dataBody->offset < 0 || facts.dataBody->size < 0 ||
                           facts.dataBody->offset + facts.dataBody->size > length))
        fail ("the data's span lies outside the file");
    if (facts.formatBody && (facts.formatBody->offset < 0 || facts.formatBody->offset > length ||
                             facts.formatBody->size < 0 || facts.formatBody->size > (1 << 16)))
        fail ("the format chunk's span is not a span of the file");
    if (facts.rebuildHeader && !facts.dataBody)
        fail ("a header to rebuild without the data it would go before");
    if (facts.flacStart < 0 || facts.flacStart > length)
        fail ("FLAC's start lies outside the file");

    const auto second = deess::findFlacStream (file, 1);
    if (second && (*second < 1 || *second + 8 > length))
        fail ("a FLAC stream found outside the file");
    return 0;
}
