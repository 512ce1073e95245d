#include "AudioFiles.h"
#include "Cleanup.h"
#include "Failure.h"
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace deess
{
namespace
{
std::string nameOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

// Forwards to the file and notes the first write, seek or flush that did not go in, wherever it
// comes from: JUCE's writers ignore what fails while they are destroyed, which is where the last
// data, WAV and AIFF sizes and FLAC stream info are written.
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream (const juce::File& target, std::shared_ptr<PendingFile::Outcome> outcomeToFill)
        : outcome (std::move (outcomeToFill))
        , file (target, 0)
    {
        outcome->streamOpen = true;
    }

    ~CheckedFileStream() override
    {
        // Flushed to the disk before the file can be renamed over its target: after a crash the
        // target is the old file or the whole new one.
        flush();
        outcome->streamOpen = false;
    }

    bool openedOk() const noexcept { return file.openedOk(); }

    void flush() override
    {
        file.flush();
        check (file.getStatus().wasOk());
    }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool setPosition (juce::int64 position) override { return check (file.setPosition (position)); }
    bool write (const void* data, size_t bytes) override { return check (file.write (data, bytes)); }

private:
    bool check (bool ok)
    {
        if (!ok && outcome->failure.empty())
        {
            // A write the disk took only part of leaves no error number behind.
            const auto status = file.getStatus();
            outcome->failure =
                status.failed() ? status.getErrorMessage().toStdString() : "the disk took only part of it";
        }
        return ok;
    }

    std::shared_ptr<PendingFile::Outcome> outcome;
    // Unbuffered: every write reaches the file at once, so its result is that write's own and
    // nothing is left for a destructor to write unchecked.
    juce::FileOutputStream file;
};

// Vorbis quality 0.8 (about 256 kbit/s for stereo): de-essed dialogue should not pick up
// artefacts of its own in the high band it was just cleaned in.
constexpr int oggQualityIndex = 8;
} // namespace

juce::AudioFormatManager& readableFormats()
{
    // Filled once, whichever thread asks first (a static's initialisation runs once).
    struct Formats
    {
        Formats() { manager.registerBasicFormats(); }
        juce::AudioFormatManager manager;
    };
    static Formats formats;
    return formats.manager;
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
{
    if (file.isDirectory())
        throw Failure (nameOf (file) + ": is a folder, not an audio file");
    if (!file.existsAsFile())
        throw Failure (nameOf (file) + ": no such file");
    if (!file.hasReadAccess())
        throw Failure (nameOf (file) + ": cannot be read");

    std::unique_ptr<juce::AudioFormatReader> reader (readableFormats().createReaderFor (file));
    if (reader == nullptr)
        throw Failure (nameOf (file) +
                       ": not an audio file in a format za-deess reads (WAV, AIFF, FLAC, Ogg Vorbis, MP3)");
    if (reader->numChannels != 1 && reader->numChannels != 2)
        throw Failure (nameOf (file) + ": has " + std::to_string (reader->numChannels) +
                       " channels; za-deess takes mono or stereo files");
    if (!(reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        throw Failure (nameOf (file) + ": has a broken header (no sample rate or a negative length)");
    return reader;
}

juce::AudioFormat* formatForOutput (const juce::File& file)
{
    static juce::WavAudioFormat wav;
    static juce::AiffAudioFormat aiff;
    static juce::FlacAudioFormat flac;
    static juce::OggVorbisAudioFormat ogg;
    for (juce::AudioFormat* format : std::initializer_list<juce::AudioFormat*>{&wav, &aiff, &flac, &ogg})
        if (format->canHandleFile (file))
            return format;
    return nullptr;
}

int outputBitDepth (juce::AudioFormat& format, int inputBits, int requested, const juce::File& output)
{
    const auto depths = format.getPossibleBitDepths();
    if (requested != 0)
    {
        if (depths.contains (requested))
            return requested;
        throw Failure (nameOf (output) + ": " + format.getFormatName().toStdString() + " cannot be written with " +
                       std::to_string (requested) + " bits");
    }
    if (depths.contains (inputBits))
        return inputBits;
    // The nearest depth the format writes; between two, the deeper one loses nothing.
    int best = depths.getFirst();
    for (auto d : depths)
        if (std::abs (d - inputBits) < std::abs (best - inputBits) ||
            (std::abs (d - inputBits) == std::abs (best - inputBits) && d > best))
            best = d;
    return best;
}

PendingFile::PendingFile (juce::File target)
    : finalFile (std::move (target))
{
    const auto folder = finalFile.getParentDirectory();
    if (!folder.isDirectory())
        throw Failure (nameOf (finalFile) + ": folder " + nameOf (folder) + " does not exist");
    if (finalFile.isDirectory())
        throw Failure (nameOf (finalFile) + ": is a folder");
    // Hidden, in the same folder (so the rename stays on one file system). The name is taken by
    // creating the file exclusively: a run started at the same moment for the same target,
    // in this process or another, gets a name of its own.
    const auto base = "." + finalFile.getFileName() + ".za-deess-partial";
    for (int attempt = 1;; ++attempt)
    {
        const auto candidate = folder.getChildFile (attempt == 1 ? base : base + juce::String (attempt));
        // Made and remembered in one step as far as a second stop signal's cleanup is concerned.
        const cleanup::CreationScope scope;
        if (!scope.allowed)
            throw Failure (nameOf (finalFile) + ": interrupted");
        const int descriptor =
            ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
        {
            ::close (descriptor);
            temp = candidate;
            cleanupSlot = cleanup::remember (temp);
            break;
        }
        if (errno != EEXIST || attempt == 10000)
            throw Failure (nameOf (finalFile) + ": cannot write in folder " + nameOf (folder));
    }
}

PendingFile::~PendingFile()
{
    if (!committed)
        temp.deleteFile();
    cleanup::forget (cleanupSlot);
}

std::unique_ptr<juce::OutputStream> PendingFile::openStream() const
{
    auto stream = std::make_unique<CheckedFileStream> (temp, outcome);
    if (!stream->openedOk())
        throw Failure (nameOf (finalFile) + ": cannot write in folder " + nameOf (finalFile.getParentDirectory()));
    return stream;
}

void PendingFile::checkComplete() const
{
    jassert (!outcome->streamOpen); // its last writes come when it is destroyed
    if (!outcome->failure.empty())
        throw Failure (nameOf (finalFile) + ": write error (" + outcome->failure + ")");
    if (outcome->streamOpen)
        throw Failure (nameOf (finalFile) + ": still being written");
}

void PendingFile::commit()
{
    checkComplete();
    // rename(2) replaces the target in one step: readers see the old file or the new one.
    if (std::rename (temp.getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) != 0)
        throw Failure (nameOf (finalFile) + ": cannot be replaced");
    committed = true;
    cleanup::forget (cleanupSlot);
    cleanupSlot = -1;
}

AudioFileWriter::AudioFileWriter (std::unique_ptr<juce::AudioFormatWriter> formatWriter, int maxBlockSize)
    : writer (std::move (formatWriter))
    , integers (writer->getNumChannels(), std::vector<int> ((size_t) maxBlockSize))
{
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    if (writer->isFloatingPoint())
        return writer->writeFromAudioSampleBuffer (block, start, numSamples);

    // The writer takes integers left-justified in 32 bits.
    const int bits = writer->getBitsPerSample();
    const double scale = std::ldexp (1.0, bits - 1);
    const int shift = 32 - bits;
    std::vector<const int*> channels;
    for (size_t ch = 0; ch < integers.size(); ++ch)
    {
        const float* x = block.getReadPointer ((int) ch, start);
        auto& out = integers[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            // Clipped before rounding, so the integer always fits; NaN becomes 0.
            const double v = std::isfinite (x[i]) ? std::clamp ((double) x[i] * scale, -scale, scale - 1.0) : 0.0;
            out[(size_t) i] = (int) ((std::uint32_t) std::lrint (v) << shift);
        }
        channels.push_back (out.data());
    }
    channels.push_back (nullptr);
    return writer->write (channels.data(), numSamples);
}

std::unique_ptr<AudioFileWriter> createWriter (juce::AudioFormat& format, const PendingFile& file, double sampleRate,
                                               int channels, int bitDepth, int maxBlockSize)
{
    auto stream = file.openStream();
    const int quality = dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr ? oggQualityIndex : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bitDepth, {}, quality));
    if (writer == nullptr)
        throw Failure (nameOf (file.target()) + ": " + format.getFormatName().toStdString() + " cannot be written at " +
                       std::to_string ((long) sampleRate) + " Hz with " + std::to_string (channels) + " channels");
    stream.release(); // the writer owns it now
    return std::make_unique<AudioFileWriter> (std::move (writer), maxBlockSize);
}
} // namespace deess
