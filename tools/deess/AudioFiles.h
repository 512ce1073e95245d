#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <string>
#include <vector>

namespace deess
{
// The formats za-deess reads: JUCE's WAV, AIFF, FLAC, Ogg Vorbis and MP3 readers.
juce::AudioFormatManager& readableFormats();

// Opens an input for reading, or throws Failure naming the file and what is wrong with it
// (missing, a folder, not an audio format JUCE reads, a channel count other than 1 or 2).
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file);

// The writable format for an output's extension (.wav, .aif/.aiff, .flac, .ogg), or null.
juce::AudioFormat* formatForOutput (const juce::File& file);

// The output's bit depth: the one asked for if the format writes it, else the input's if it
// does, else the format's nearest (24-bit FLAC for a 32-bit float input; Ogg is always 32).
// `requested` is 0 when no option asked; a depth the format cannot write then throws Failure.
int outputBitDepth (juce::AudioFormat& format, int inputBits, int requested, const juce::File& output);

// A file written beside its target under a temporary name and renamed over it only when
// complete, so a failed or interrupted run never leaves half a file or destroys the old one.
class PendingFile
{
public:
    // Throws Failure when the target's folder does not exist or cannot be written.
    explicit PendingFile (juce::File target);
    ~PendingFile();

    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept { return finalFile; }

    // Opens the temporary file, or throws Failure. Every write, seek and flush through the
    // stream is checked, those its owner makes while closing it (a WAV header, FLAC stream info)
    // included, and the data is on the disk once the stream is destroyed.
    std::unique_ptr<juce::OutputStream> openStream() const;
    // Throws Failure unless everything written to the file went in and its stream is closed.
    void checkComplete() const;
    // Renames the finished temporary file over the target (after checkComplete), or throws Failure.
    void commit();

    // What became of the writes through the stream.
    struct Outcome
    {
        bool streamOpen = false;
        std::string failure; // empty while every write went in
    };

private:
    juce::File finalFile, temp;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    int cleanupSlot = -1; // where a second stop signal finds the temporary file
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};

// Writes float blocks into an audio file. Integer formats get x * 2^(bits - 1), rounded and
// clipped: a file whose samples nothing changed comes back with exactly its own integers.
// (JUCE's own conversion scales by 2^(bits - 1) - 1, which moves samples near full scale by a step.)
class AudioFileWriter
{
public:
    AudioFileWriter (std::unique_ptr<juce::AudioFormatWriter> writer, int maxBlockSize);

    bool write (const juce::AudioBuffer<float>& block, int start, int numSamples);
    // Completes the file (WAV and AIFF write their sizes, FLAC its stream info). Whether that
    // went in is for PendingFile::checkComplete to say.
    void close() { writer.reset(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<std::vector<int>> integers;
};

// A writer on a pending file's temporary file.
std::unique_ptr<AudioFileWriter> createWriter (juce::AudioFormat& format, const PendingFile& file, double sampleRate,
                                               int channels, int bitDepth, int maxBlockSize);
} // namespace deess
