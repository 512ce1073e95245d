#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace deess
{
// A file opened for reading, read at any offset (pread: no shared position to disturb).
class FileBytes
{
public:
    FileBytes (int descriptor, std::int64_t sizeInBytes) noexcept
        : fd (descriptor)
        , length (sizeInBytes)
    {
    }

    std::int64_t size() const noexcept { return length; }
    // Up to `count` bytes from `offset` into `destination`: fewer at the end of the file or on
    // an error. Returns how many.
    std::size_t readInto (std::int64_t offset, void* destination, std::size_t count) const;
    // The same, as a vector.
    std::vector<unsigned char> read (std::int64_t offset, std::size_t count) const;
    // Reads exactly `count` bytes into `destination`; false when the file has fewer there.
    bool readExactly (std::int64_t offset, void* destination, std::size_t count) const;

private:
    int fd;
    std::int64_t length;
};

// What a file's own structure says about its audio, read from the file itself rather than from
// the decoder: the length its header declares, and damage the structure shows. A decoder pads,
// stops early, or believes a length field, depending on the library; comparing what it delivers
// with what the file declares is how a cut or damaged file is told from a whole one.
struct ContainerFacts
{
    // "WAV", "RF64", "Wave64", "AIFF", "CAF", "FLAC", "Ogg", "MP3"; empty when not recognised.
    std::string kind;
    // The length in sample frames the header declares, when it declares one. A length the
    // header marks as unknown (a WAV written as a stream, FLAC's 0) is no declaration.
    std::optional<std::int64_t> declaredFrames;
    // What the structure shows broken, as a phrase for a message ("its data chunk declares 576000
    // bytes; the file holds 329956 of them"); empty when nothing is.
    std::string damage;
    // Bytes outside what the header declares, which hold no audio and are not read (a tag a
    // tagger appended after a WAV's RIFF chunk), as a phrase; empty when there are none.
    std::string ignored;
    // FLAC: where its "fLaC" mark is (after an ID3v2 tag, when there is one).
    std::int64_t flacStart = 0;
    // The channel count the header gives, for a message on a file the decoder refuses.
    std::optional<std::int64_t> channels;

    // Where the bodies of a WAV's fmt and data chunks lie; for a CAF, its data chunk's when the
    // file ends inside it or its size is unknown (-1, written as a stream).
    struct Span
    {
        std::int64_t offset = 0, size = 0;
    };
    std::optional<Span> formatBody, dataBody;
    // A WAV that libsndfile would misread, to be shown to it with a header made anew from these
    // spans: its data chunk comes before its fmt chunk (valid, but refused), or it is larger than
    // 4 GB and its 32-bit sizes wrapped (read as a few megabytes and stray bytes).
    bool rebuildHeader = false;
};

// Where a FLAC stream's own start ("fLaC" and a STREAMINFO block) lies in the file at or after
// `from`: a second stream joined on after the first, which a decoder passes over. Reads the whole
// rest of the file.
std::optional<std::int64_t> findFlacStream (const FileBytes& file, std::int64_t from);

// Reads the header (and, for FLAC and Ogg, the end) of a file. Never reads more than a few
// hundred kilobytes, whatever the header claims.
ContainerFacts inspectContainer (const FileBytes& file);
} // namespace deess
