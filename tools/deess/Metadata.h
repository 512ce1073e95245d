#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sf_private_tag;

namespace deess
{
struct OutputKind;
class PendingFile;

// What a file says about itself (its tags, cover art, Broadcast WAV and iXML chunks), read from an
// input and carried into its output as far as the output's kind holds it. A dialogue editor's
// production WAV keeps its bext time reference, the timecode that syncs it with picture (the
// output lines up with the input sample for sample, so it stays true); a podcast keeps its ID3
// tags and cover art. What the output's kind cannot hold is named, never dropped unsaid.
//
// Tags travel under the names Vorbis comments and TagLib give them (TITLE, ARTIST, DATE...), so
// that ID3, Vorbis comments and RIFF INFO map onto each other.
class Metadata
{
public:
    // Reads what the input file (open as `fd`, of the container `kind` as inspected: "WAV",
    // "FLAC", "MP3"...) says about itself. Never fails: a tag that cannot be read is not there.
    static Metadata read (int fd, const std::string& kind);

    Metadata();
    ~Metadata();
    Metadata (Metadata&&) noexcept;
    Metadata& operator= (Metadata&&) noexcept;

    // For kinds that libsndfile writes their metadata into (WAV, AIFF): called on the open output
    // before any audio is written, which is when the header is laid out.
    void writeBeforeAudio (sf_private_tag* output, const OutputKind& kind);
    // For kinds tagged after their audio is complete (FLAC, Ogg, Opus, MP3): `written` holds the
    // closed output. Throws Failure when the output cannot be read back as its kind; a write that
    // failed is the pending file's to report, as any other.
    void writeAfterAudio (const PendingFile& written, const OutputKind& kind);

    // What the output holds of it, and what its kind could not hold ("bext", "iXML", "picture
    // (front cover)", "COMPOSER"...), each once.
    const std::vector<std::string>& kept() const noexcept { return keptNames; }
    const std::vector<std::string>& notKept() const noexcept { return notKeptNames; }

    struct Contents;

private:
    void keep (const std::string& name);
    void lose (const std::string& name);

    std::unique_ptr<Contents> contents;
    std::vector<std::string> keptNames, notKeptNames;
};
} // namespace deess
