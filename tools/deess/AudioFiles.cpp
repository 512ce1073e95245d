#include "AudioFiles.h"
#include "Failure.h"
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace deess
{
namespace
{
std::string nameOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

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
    // Hidden, in the same folder (so the rename stays on one file system), never an existing name.
    temp = folder.getNonexistentChildFile ("." + finalFile.getFileName() + ".za-deess-partial", "", false);
    if (!temp.create())
        throw Failure (nameOf (finalFile) + ": cannot write in folder " + nameOf (folder));
}

PendingFile::~PendingFile()
{
    if (!committed)
        temp.deleteFile();
}

std::unique_ptr<juce::FileOutputStream> PendingFile::openStream() const
{
    auto stream = std::make_unique<juce::FileOutputStream> (temp);
    if (stream->failedToOpen())
        throw Failure (nameOf (finalFile) + ": cannot write in folder " + nameOf (finalFile.getParentDirectory()));
    return stream;
}

void PendingFile::commit()
{
    // rename(2) replaces the target in one step: readers see the old file or the new one.
    if (std::rename (temp.getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) != 0)
        throw Failure (nameOf (finalFile) + ": cannot be replaced");
    committed = true;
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
