#include "OutputFile.h"
#include "Failure.h"
#include "PendingFile.h"
#include "SndfileOpen.h"
#include <cmath>
#include <sndfile.h>

namespace deess
{
namespace
{
using Kind = SampleFormat::Kind;

const std::vector<OutputKind>& outputKinds()
{
    // What WAV and AIFF both store.
    static const std::vector<SampleFormat> integersAndFloats{{Kind::integer, 8, {}},   {Kind::integer, 16, {}},
                                                             {Kind::integer, 24, {}},  {Kind::integer, 32, {}},
                                                             {Kind::floating, 32, {}}, {Kind::floating, 64, {}}};
    static const std::vector<OutputKind> kinds{
        // Written as RF64 and turned into a plain WAV as it closes unless it grew past 4 GB,
        // where a WAV's 32-bit sizes would wrap.
        {"WAV", {"wav"}, SF_FORMAT_RF64, integersAndFloats},
        {"AIFF", {"aiff", "aif", "aifc"}, SF_FORMAT_AIFF, integersAndFloats},
        {"FLAC", {"flac"}, SF_FORMAT_FLAC, {{Kind::integer, 8, {}}, {Kind::integer, 16, {}}, {Kind::integer, 24, {}}}},
        {"Ogg Vorbis", {"ogg", "oga"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, {{Kind::coded, 0, "Vorbis"}}},
        {"Opus", {"opus"}, SF_FORMAT_OGG | SF_FORMAT_OPUS, {{Kind::coded, 0, "Opus"}}},
        {"MP3", {"mp3"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {{Kind::coded, 0, "MP3"}}},
    };
    return kinds;
}

int subtypeOf (const OutputKind& kind, const SampleFormat& format)
{
    if (format.kind == Kind::coded)
        return 0; // part of the kind's own format
    if (format.kind == Kind::floating)
        return format.bits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    switch (format.bits)
    {
        case 8:
            // WAV keeps 8-bit samples unsigned; the others signed.
            return kind.sndfileFormat == SF_FORMAT_RF64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
        case 16:
            return SF_FORMAT_PCM_16;
        case 24:
            return SF_FORMAT_PCM_24;
        default:
            return SF_FORMAT_PCM_32;
    }
}

// Lossy outputs at a fine quality (Vorbis -q 8, LAME -V 2, and Opus near its top): de-essed
// dialogue should not pick up artefacts of its own in the high band it was just cleaned in.
constexpr double lossyCompressionLevel = 0.2;
} // namespace

std::string OutputKind::sampleFormatsText() const
{
    std::string text;
    for (size_t i = 0; i < sampleFormats.size(); ++i)
        text += (i == 0 ? "" : i + 1 == sampleFormats.size() ? " or " : ", ") + sampleFormats[i].optionText();
    return text;
}

const OutputKind* outputKindNamed (const std::string& extension)
{
    const auto lower = juce::String (extension).toLowerCase().trimCharactersAtStart (".").toStdString();
    for (const auto& kind : outputKinds())
        for (const auto& e : kind.extensions)
            if (e == lower)
                return &kind;
    return nullptr;
}

const OutputKind* outputKindFor (const juce::File& file)
{
    return file.getFileExtension().isEmpty() ? nullptr : outputKindNamed (file.getFileExtension().toStdString());
}

std::string writableExtensions()
{
    std::string text;
    const auto& kinds = outputKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        text += (i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ") + ("." + kinds[i].extensions[0]);
    return text;
}

SampleFormat chooseSampleFormat (const OutputKind& kind, const SampleFormat& input,
                                 const std::optional<SampleFormat>& requested)
{
    const auto& stored = kind.sampleFormats;
    if (kind.isCoded())
        return stored[0];
    if (requested)
        return *requested; // checked against the kind when the command was read
    for (const auto& f : stored)
        if (f == input)
            return f;
    // A lossy input's decoded samples are floating point, and may pass full scale.
    const SampleFormat wanted = input.kind == Kind::coded ? SampleFormat{Kind::floating, 32, {}} : input;
    for (const auto& f : stored)
        if (f == wanted)
            return f;
    // The deepest integer format the kind has, up to the input's depth (a float input counts as
    // 24 bits, what its mantissa holds).
    const int depth = wanted.kind == Kind::floating ? 24 : wanted.bits;
    SampleFormat best = stored.front();
    for (const auto& f : stored)
        if (f.kind == Kind::integer && f.bits <= std::max (depth, stored.front().bits) && f.bits > best.bits)
            best = f;
    return best;
}

AudioFileWriter::AudioFileWriter (const PendingFile& target, const OutputKind& kind, const SampleFormat& sampleFormat,
                                  double sampleRate, int channels)
    : pending (target)
    , format (sampleFormat)
    , numChannels (channels)
    , integers ((size_t) (maxBlock * channels))
    , floats ((size_t) (maxBlock * channels))
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [] (void* p) -> sf_count_t { return static_cast<const PendingFile*> (p)->size(); };
    io.seek = [] (sf_count_t offset, int whence, void* p) -> sf_count_t
    { return static_cast<const PendingFile*> (p)->seek (offset, whence); };
    io.read = [] (void* data, sf_count_t count, void* p) -> sf_count_t
    { return static_cast<const PendingFile*> (p)->read (data, (size_t) count); };
    io.write = [] (const void* data, sf_count_t count, void* p) -> sf_count_t
    { return static_cast<const PendingFile*> (p)->write (data, (size_t) count) ? count : 0; };
    io.tell = [] (void* p) -> sf_count_t { return static_cast<const PendingFile*> (p)->seek (0, SEEK_CUR); };

    SF_INFO info{};
    info.samplerate = (int) std::lround (sampleRate);
    info.channels = channels;
    info.format = kind.sndfileFormat | subtypeOf (kind, format);
    const auto opened = openSndfile (io, SFM_WRITE, info, const_cast<PendingFile*> (&pending));
    if (opened.file == nullptr)
        throw Failure (pending.target().getFullPathName().toStdString() + ": " + kind.name + " cannot be written at " +
                       std::to_string (info.samplerate) + " Hz, " + (channels == 1 ? "mono" : "stereo") +
                       (kind.isCoded() ? std::string() : ", " + format.text()) + " (" + opened.failure + ")");
    file = opened.file;
    pending.writerOpened();
    if (kind.sndfileFormat == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    if (kind.isCoded())
    {
        double level = lossyCompressionLevel;
        sf_command (file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
}

AudioFileWriter::~AudioFileWriter() { close(); }

bool AudioFileWriter::write (juce::AudioBuffer<float>& block, int start, int frames)
{
    jassert (frames <= maxBlock && file != nullptr);
    if (format.kind != Kind::integer)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* x = block.getReadPointer (ch, start);
            for (int i = 0; i < frames; ++i)
            {
                const float magnitude = std::abs (x[i]);
                if (magnitude > 1.0f)
                {
                    ++over.samples;
                    over.peak = std::max (over.peak, magnitude);
                }
                floats[(size_t) (i * numChannels + ch)] = x[i];
            }
        }
        return sf_writef_float (file, floats.data(), frames) == frames;
    }

    // libsndfile takes integers left-justified in 32 bits, whatever the file's depth. The sums
    // are in float: scaling by a power of two is exact, and so is rounding what it gives.
    const float scale = std::ldexp (1.0f, format.bits - 1), unscale = 1.0f / scale;
    const std::int64_t top = (std::int64_t{1} << (format.bits - 1)) - 1, bottom = -top - 1;
    const int shift = 32 - format.bits;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = block.getWritePointer (ch, start);
        for (int i = 0; i < frames; ++i)
        {
            const float v = x[i] * scale;
            std::int64_t r = 0;
            if (v >= -scale && v < scale)
                r = std::llrint (v); // to the nearest, ties to even
            else if (v == v)
                r = v > 0.0f ? top + 1 : bottom - 1; // far beyond: clipped below
            if (r > top || r < bottom)
            {
                ++over.samples;
                over.peak = std::max (over.peak, std::abs (x[i]));
                r = std::clamp (r, bottom, top);
            }
            integers[(size_t) (i * numChannels + ch)] = (int) ((std::uint32_t) r << shift);
            x[i] = (float) r * unscale;
        }
    }
    return sf_writef_int (file, integers.data(), frames) == frames;
}

void AudioFileWriter::close()
{
    if (file == nullptr)
        return;
    sf_close (file);
    file = nullptr;
    pending.writerClosed();
}
} // namespace deess
