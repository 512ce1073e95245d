#pragma once

#include "SampleFormat.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace deess
{
class PendingFile;

// A kind of file za-deess writes, chosen by the output's extension.
struct OutputKind
{
    std::string name;                        // "WAV", "FLAC", "MP3"...
    std::vector<std::string> extensions;     // without the dot, the first one preferred
    int sndfileFormat = 0;                   // libsndfile's major format
    std::vector<SampleFormat> sampleFormats; // what it stores; a single codec for the lossy kinds

    bool isCoded() const { return sampleFormats.size() == 1 && sampleFormats[0].kind == SampleFormat::Kind::coded; }
    // "8, 16, 24 or 32 (integers), 32f or 64f"
    std::string sampleFormatsText() const;
};

// The kind of file an output's name asks for (by its extension, in any case), or null.
const OutputKind* outputKindFor (const juce::File& file);
// The kind an extension names (for --format), or null.
const OutputKind* outputKindNamed (const std::string& extension);
// ".wav, .aiff, .flac, .ogg, .opus or .mp3", for messages.
std::string writableExtensions();

// The sample format the output is written in: the one asked for (which the kind must store),
// else the input's where the kind stores it, else the nearest the kind stores (24-bit FLAC for a
// float input; 32-bit float WAV for an MP3). Lossy kinds are written in their codec.
SampleFormat chooseSampleFormat (const OutputKind& kind, const SampleFormat& input,
                                 const std::optional<SampleFormat>& requested);

// Writes float blocks into an audio file through libsndfile, on a pending file's temporary file.
// Integers are x * 2^(bits - 1), rounded, and clipped at full scale: a file whose samples
// nothing changed comes back with exactly its own integers. (libsndfile's own conversion scales
// by 2^(bits - 1) - 1, which moves every sample by a fraction of a step.)
class AudioFileWriter
{
public:
    // Throws Failure when the kind cannot be written at this rate and channel count.
    AudioFileWriter (const PendingFile& file, const OutputKind& kind, const SampleFormat& format, double sampleRate,
                     int channels);
    ~AudioFileWriter();

    static constexpr int maxBlock = 4096;

    // Writes `frames` frames of `block` from `start`, and leaves there what the file now holds
    // (rounded to the integers written, clipped), so that what is measured afterwards is what was
    // written. False when a write failed.
    bool write (juce::AudioBuffer<float>& block, int start, int frames);
    // Completes the file (WAV and AIFF write their sizes, FLAC its stream info, MP3 its LAME
    // header). Whether that went in is for PendingFile::checkComplete to say.
    void close();

    // Samples beyond full scale: clipped in an integer file, kept in a floating-point one, left
    // to the player in a lossy one. `peak` is the largest magnitude among them.
    struct Overs
    {
        std::int64_t samples = 0;
        float peak = 0.0f;
    };
    const Overs& overs() const noexcept { return over; }
    bool clips() const noexcept { return format.kind == SampleFormat::Kind::integer; }
    // The open libsndfile stream, for what goes into the header before the audio (tags, chunks).
    sf_private_tag* sndfile() const noexcept { return file; }

private:
    const PendingFile& pending;
    SampleFormat format;
    int numChannels;
    sf_private_tag* file = nullptr;
    std::vector<int> integers;
    std::vector<float> floats;
    Overs over;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};
} // namespace deess
