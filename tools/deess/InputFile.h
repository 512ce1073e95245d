#pragma once

#include "Containers.h"
#include "SampleFormat.h"
#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deess
{
// An input file being decoded, block by block, to its end. Decoding goes through libsndfile
// (every format and sub-format it reads), MP3 through libmpg123 directly (see InputFile.cpp).
// Nothing is sized or stopped by a length a header gives: the audio ends where the decoder runs
// out, and what the header declared is only compared with that afterwards.
class InputFile
{
public:
    // Opens a file for reading, or throws Failure naming it and what is wrong with it (missing,
    // a folder or device, not a format za-deess reads, a channel count other than 1 or 2). A FIFO
    // (or standard input as a pipe) is first copied to an unnamed temporary file, since several
    // formats are read from both ends; a set `cancel` stops the copy.
    static std::unique_ptr<InputFile> open (const juce::File& file, const std::atomic<bool>& cancel);
    ~InputFile();

    int channels() const noexcept { return numChannels; }
    double sampleRate() const noexcept { return rate; }
    // The input's own sample format ("24-bit", "32-bit float", or a codec such as MP3).
    const SampleFormat& sampleFormat() const noexcept { return format; }
    // The container's name, as inspected ("WAV", "FLAC"...); empty when not one za-deess inspects.
    const std::string& kind() const noexcept { return facts.kind; }

    // Reads up to `frames` frames (at most maxBlock) into `block` from sample 0. Fewer only at
    // the end of the audio or where decoding failed; 0 once it has ended.
    int read (juce::AudioBuffer<float>& block, int frames);
    static constexpr int maxBlock = 4096;

    std::int64_t framesRead() const noexcept { return done; }
    // How far into the file the decoder has read, in bytes: for a progress bar.
    std::int64_t bytesConsumed() const noexcept;

    // After the last read: what is wrong with the file, as a phrase ("the audio ends at sample
    // 82489 of the 144000 its header declares"), or empty when it is whole.
    std::string damage() const;
    // The length the file's header declares, when it declares one.
    std::optional<std::int64_t> declaredFrames() const noexcept;

    // A stretch of audio the file lost inside it (Ogg pages that failed their checksum or never
    // came): where it was, in samples of the output, and how many samples are missing there.
    struct Hole
    {
        std::int64_t at = 0, lost = 0;
    };
    // After the last read: the holes found, in order; empty for a whole file.
    const std::vector<Hole>& holes() const noexcept;
    // After the last read: bytes of the file that hold no audio and were left unread (a tag after
    // a WAV's RIFF chunk, junk after an MP3's last frame), as a phrase; empty when there were none.
    std::string ignored() const;
    // The open file (a FIFO's copy for a FIFO), for reading what else it holds (its tags).
    int descriptor() const noexcept { return fd; }

    struct Decoder;
    struct Source;

private:
    InputFile() = default;
    // Throws Failure unless the opened file's shape is one za-deess renders.
    void check (const std::string& name);

    int fd = -1;
    ContainerFacts facts;
    std::unique_ptr<Source> source;
    std::unique_ptr<Decoder> decoder;
    int numChannels = 0;
    double rate = 0.0;
    SampleFormat format;
    std::optional<std::int64_t> declared;
    std::int64_t done = 0;
    bool ended = false;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (InputFile)
};
} // namespace deess
