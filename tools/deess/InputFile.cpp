#include "InputFile.h"
#include "Failure.h"
#include "SndfileOpen.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <ogg/ogg.h>
#include <opus/opusfile.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

namespace deess
{
namespace
{
std::string samplesText (std::int64_t n, double rate)
{
    char text[64];
    std::snprintf (text, sizeof text, "%lld (%.3f s)", (long long) n, rate > 0.0 ? (double) n / rate : 0.0);
    return text;
}

// The sample format the output keeps from an input of this libsndfile sub-format: its bit depth
// for integers and floats, the precision a decoder of a simple codec delivers (ADPCM, A-law...),
// the codec itself for the lossy ones, which have no depth to keep.
SampleFormat sampleFormatOf (int sfFormat)
{
    using Kind = SampleFormat::Kind;
    switch (sfFormat & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8:
            return {Kind::integer, 8, {}};
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_DWVW_24:
            return {Kind::integer, 24, {}};
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return {Kind::integer, 32, {}};
        case SF_FORMAT_FLOAT:
            return {Kind::floating, 32, {}};
        case SF_FORMAT_DOUBLE:
            return {Kind::floating, 64, {}};
        case SF_FORMAT_VORBIS:
            return {Kind::coded, 0, "Vorbis"};
        case SF_FORMAT_OPUS:
            return {Kind::coded, 0, "Opus"};
        case SF_FORMAT_MPEG_LAYER_I:
            return {Kind::coded, 0, "MPEG Layer I"};
        case SF_FORMAT_MPEG_LAYER_II:
            return {Kind::coded, 0, "MP2"};
        case SF_FORMAT_MPEG_LAYER_III:
            return {Kind::coded, 0, "MP3"};
        default:
            return {Kind::integer, 16, {}};
    }
}
} // namespace

// The bytes the decoder is shown: the file itself, or, for a WAV whose data comes before its
// format (valid, but refused by libsndfile), a header made up in the usual order followed by the
// file's own data. Read with pread at the decoder's own position.
struct InputFile::Source
{
    explicit Source (FileBytes fileBytes)
        : bytes (fileBytes)
        , bodyLength (fileBytes.size())
    {
    }

    std::int64_t length() const noexcept { return (std::int64_t) prefix.size() + bodyLength; }

    std::int64_t seek (std::int64_t offset, int whence) noexcept
    {
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : length();
        if (base + offset < 0)
            return -1;
        position = base + offset;
        return position;
    }

    std::int64_t read (void* destination, std::int64_t count) noexcept
    {
        auto* out = static_cast<unsigned char*> (destination);
        std::int64_t total = 0;
        if (count > 0 && position < (std::int64_t) prefix.size())
        {
            const auto n = std::min<std::int64_t> (count, (std::int64_t) prefix.size() - position);
            std::memcpy (out, prefix.data() + position, (std::size_t) n);
            position += n;
            total += n;
        }
        const auto wanted = std::min<std::int64_t> (count - total, length() - position);
        if (wanted > 0)
        {
            const auto from = bodyOffset + position - (std::int64_t) prefix.size();
            const auto n = (std::int64_t) bytes.readInto (from, out + total, (std::size_t) wanted);
            position += n;
            total += n;
            furthest = std::max (furthest, from + n);
        }
        return total;
    }

    // The same bytes from `offset`, leaving the decoder's position alone.
    std::int64_t readAt (std::int64_t offset, void* destination, std::int64_t count) const noexcept
    {
        if (!prefix.empty() || offset >= bodyLength)
            return 0;
        count = std::min (count, bodyLength - offset);
        return (std::int64_t) bytes.readInto (bodyOffset + offset, destination, (std::size_t) count);
    }

    FileBytes bytes;
    std::vector<unsigned char> prefix;
    std::int64_t bodyOffset = 0, bodyLength = 0;
    std::int64_t position = 0, furthest = 0;
};

struct InputFile::Decoder
{
    virtual ~Decoder() = default;
    // Up to `frames` interleaved frames into `destination`; fewer only at the end or on a failure.
    virtual std::int64_t read (float* destination, std::int64_t frames) = 0;
    // Called once the audio has ended, before `holes` and `declared` are read.
    virtual void ended() {}
    std::string error; // why decoding stopped early; empty when it did not
    std::vector<InputFile::Hole> holes;
    std::string ignored; // bytes that are no audio and were passed over, as a phrase
    // The length the stream itself declares, where the container's header gives none.
    std::optional<std::int64_t> declared;
};

namespace
{
using Source = InputFile::Source;

// libsndfile reads through these, so that it sees the same bytes as the inspection.
SF_VIRTUAL_IO virtualIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [] (void* s) -> sf_count_t { return static_cast<Source*> (s)->length(); };
    io.seek = [] (sf_count_t offset, int whence, void* s) -> sf_count_t
    { return static_cast<Source*> (s)->seek (offset, whence); };
    io.read = [] (void* p, sf_count_t count, void* s) -> sf_count_t
    { return static_cast<Source*> (s)->read (p, count); };
    io.write = [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [] (void* s) -> sf_count_t { return static_cast<Source*> (s)->position; };
    return io;
}

class SndfileDecoder : public InputFile::Decoder
{
public:
    SndfileDecoder (SNDFILE* opened, int channelCount)
        : file (opened)
        , channels (channelCount)
    {
    }
    ~SndfileDecoder() override { sf_close (file); }

    std::int64_t read (float* destination, std::int64_t frames) override
    {
        std::int64_t total = 0;
        while (total < frames)
        {
            const auto n = sf_readf_float (file, destination + total * channels, frames - total);
            if (n <= 0)
            {
                if (sf_error (file) != SF_ERR_NO_ERROR)
                    error = reasonText (sf_strerror (file));
                break;
            }
            total += n;
        }
        return total;
    }

private:
    SNDFILE* file;
    int channels;
};

// libsndfile reads MP3 through libmpg123 too, but stops at the length libmpg123 reports; for a
// file without a Xing/Info header that length is a guess from the file's size and first
// bit rate, and a variable-rate file is cut short where the guess ends. Here libmpg123 decodes to
// the end of the stream. Gapless decoding stays on: where the LAME header gives the encoder's
// delay and padding, they and the decoder's own 529 samples are removed, so the audio lines up
// with what was encoded; without that header the file plays with them, as every player plays it.
//
// The stream is shown to libmpg123 as one it cannot seek in: then the only length it reports is
// the Xing/Info header's frame count (never a guess from the file's size), which is what the
// decoded length is checked against.
struct Mpg123Closer
{
    void operator() (mpg123_handle* handle) const
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Closer>;

// A handle reading `reader`'s bytes (a struct whose `read (void*, size_t)` gives them in order),
// quiet: libmpg123's own remarks on standard error would name nothing the user knows.
template <typename Reader>
Mpg123Handle openMp3Handle (Reader& reader, const std::string& name, long resyncLimit)
{
    static const int initialised = mpg123_init();
    juce::ignoreUnused (initialised);
    int status = MPG123_OK;
    Mpg123Handle handle (mpg123_new (nullptr, &status));
    if (handle == nullptr)
        throw Failure (name + ": the MP3 decoder could not be started");
    mpg123_param (handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
    mpg123_param (handle.get(), MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param (handle.get(), MPG123_RESYNC_LIMIT, resyncLimit, 0.0);
    mpg123_replace_reader_handle (
        handle.get(),
        [] (void* r, void* p, size_t n) -> ssize_t { return (ssize_t) static_cast<Reader*> (r)->read (p, n); }, nullptr,
        nullptr);
    if (mpg123_open_handle (handle.get(), &reader) != MPG123_OK)
        throw Failure (name + ": cannot be read as MP3 (the decoder refused it)");
    return handle;
}

// What stopped libmpg123, in our words.
std::string mp3Problem (mpg123_handle* handle, bool started)
{
    switch (mpg123_errcode (handle))
    {
        case MPG123_ERR_READER:
        case MPG123_NEED_MORE:
            return started ? "it ends within an MPEG frame" : "it ends before its first complete MPEG frame";
        case MPG123_RESYNC_FAIL:
        case MPG123_OUT_OF_SYNC:
            return "no MPEG frame follows where one ended";
        case MPG123_BAD_OUTFORMAT:
            return "its first MPEG frames give no audio format";
        default:
            return reasonText (mpg123_strerror (handle));
    }
}

class Mpg123Decoder : public InputFile::Decoder
{
public:
    Mpg123Decoder (Source& bytes, const std::string& fileName)
        : source (bytes)
        , name (fileName)
    {
        source.seek (0, SEEK_SET);
        handle = openMp3Handle (source, name, 1024);
        long rate = 0;
        int encoding = 0;
        if (mpg123_getformat (handle.get(), &rate, &channels, &encoding) != MPG123_OK)
            throw Failure (name + ": cannot be read as MP3 (" + mp3Problem (handle.get(), false) + ")");
        sampleRate = rate;
        mpg123_frameinfo2 info{};
        if (mpg123_info2 (handle.get(), &info) == MPG123_OK)
            layer = info.layer;
        // Every rate and channel count allowed: a frame partway that claims others is then a
        // change of format to refuse in our words, not a complaint of libmpg123's own on
        // standard error (which its quiet flag does not silence).
        mpg123_format_none (handle.get());
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates (&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format (handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }

    std::int64_t read (float* destination, std::int64_t frames) override
    {
        const std::size_t frameBytes = sizeof (float) * (std::size_t) channels;
        const std::size_t wanted = (std::size_t) frames * frameBytes;
        std::size_t total = 0;
        while (total < wanted && !finished)
        {
            std::size_t got = 0;
            const int status = mpg123_read (handle.get(), reinterpret_cast<unsigned char*> (destination) + total,
                                            wanted - total, &got);
            total += got;
            if (got > 0)
                noteFrame();
            if (status == MPG123_OK)
                continue;
            if (status == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int newChannels = 0, encoding = 0;
                mpg123_getformat (handle.get(), &rate, &newChannels, &encoding);
                if (rate != (long) sampleRate || newChannels != channels)
                {
                    error = "a frame partway claims " + std::to_string (rate) + " Hz, " + std::to_string (newChannels) +
                            (newChannels == 1 ? " channel" : " channels") + " (damaged, or another stream joined on)";
                    finished = true;
                }
                continue;
            }
            if (status != MPG123_DONE)
                stoppedEarly();
            finished = true;
        }
        return (std::int64_t) (total / frameBytes);
    }

    // The length the Xing/Info header gives, less what gapless decoding removes.
    std::optional<std::int64_t> declaredLength()
    {
        const auto length = mpg123_length (handle.get());
        return length > 0 ? std::optional<std::int64_t> (length) : std::nullopt;
    }

    int channels = 0, layer = 3;
    double sampleRate = 0.0;

private:
    // Where the last frame decoded ends in the file.
    void noteFrame()
    {
        mpg123_frameinfo2 info{};
        if (mpg123_info2 (handle.get(), &info) == MPG123_OK && mpg123_framepos (handle.get()) >= 0)
            lastFrameEnd = (std::int64_t) mpg123_framepos (handle.get()) + info.framesize;
    }

    // Decoding stopped on something that is no MPEG frame. When no frame follows it anywhere in
    // the rest of the file, it is junk after the audio (a tagger's or a downloader's bytes), and
    // the audio is whole; else audio was lost there.
    void stoppedEarly()
    {
        const auto problem = mp3Problem (handle.get(), true);
        if (lastFrameEnd > 0 && mpg123_errcode (handle.get()) != MPG123_ERR_READER && !framesFollow (lastFrameEnd))
        {
            const auto rest = source.length() - lastFrameEnd;
            ignored = std::to_string (rest) + (rest == 1 ? " byte" : " bytes") +
                      " after the last MPEG frame (from byte " + std::to_string (lastFrameEnd) +
                      "), which hold no audio";
            return;
        }
        error = problem;
    }

    bool framesFollow (std::int64_t from) const
    {
        struct Rest
        {
            const Source& source;
            std::int64_t at;
            std::size_t read (void* p, std::size_t n)
            {
                const auto got = source.readAt (at, p, (std::int64_t) n);
                at += got;
                return (std::size_t) got;
            }
        } rest{source, from};
        try
        {
            auto probe = openMp3Handle (rest, name, -1);
            std::vector<unsigned char> block (1 << 16);
            std::size_t got = 0;
            const int status = mpg123_read (probe.get(), block.data(), block.size(), &got);
            return got > 0 || status == MPG123_OK || status == MPG123_NEW_FORMAT;
        }
        catch (const Failure&)
        {
            return false;
        }
    }

    Source& source;
    std::string name;
    Mpg123Handle handle;
    bool finished = false;
    std::int64_t lastFrameEnd = 0;
};

// The Ogg pages a decoder reads, watched through libogg as its bytes go by. libvorbisfile and
// libopusfile step over a page that fails its checksum (or never came) and carry on, the one
// with an OV_HOLE it may or may not return, the other often without a word: audio goes missing
// and the stream still ends as a whole one does. A skipped byte or a page number out of sequence
// is such a loss; the granule positions of the pages around it say where in the stream it lies,
// and the last page of each stream how long the stream was meant to be.
class OggPageWatch
{
public:
    OggPageWatch() { ogg_sync_init (&sync); }
    ~OggPageWatch() { ogg_sync_clear (&sync); }

    void feed (const void* bytes, std::size_t n)
    {
        if (n == 0)
            return;
        char* buffer = ogg_sync_buffer (&sync, (long) n);
        std::memcpy (buffer, bytes, n);
        ogg_sync_wrote (&sync, (long) n);
        ogg_page page;
        for (long r; (r = ogg_sync_pageseek (&sync, &page)) != 0;)
        {
            if (r < 0)
                skipped += -r;
            else
                onPage (page);
        }
    }

    // At the end of the file: a whole page left over that never passed its check is a lost page
    // too. A page the file ends inside is a cut, which the container's check reports.
    void finish()
    {
        const auto* rest = sync.data + sync.returned;
        const long left = sync.fill - sync.returned;
        if (left >= 27 && std::memcmp (rest, "OggS", 4) == 0)
        {
            long length = 27 + rest[26];
            for (int i = 0; i < rest[26] && 27 + i < left; ++i)
                length += rest[27 + i];
            if (length <= left)
                skipped += left;
        }
        if (skipped > 0 && !streams.empty())
            streams.back().gaps.push_back ({streams.back().lastGranule, std::nullopt});
        skipped = 0;
    }

    struct Gap
    {
        std::int64_t before = 0;           // the granule position of the last page before it
        std::optional<std::int64_t> after; // of the first page after it, when one came
    };
    struct Stream
    {
        long serial = 0, lastPage = -1;
        std::int64_t lastGranule = 0;
        std::vector<Gap> gaps;
        bool gapOpen = false; // the last gap still waits for a page that gives a position
    };
    std::vector<Stream> streams; // in the order their first pages came: a chain's links

private:
    void onPage (ogg_page& page)
    {
        const long serial = ogg_page_serialno (&page), number = ogg_page_pageno (&page);
        const auto granule = (std::int64_t) ogg_page_granulepos (&page);
        if (ogg_page_bos (&page) != 0)
        {
            // Damage just before a new link belongs to the end of the last one.
            if (skipped > 0 && !streams.empty())
                streams.back().gaps.push_back ({streams.back().lastGranule, std::nullopt});
            streams.push_back ({serial, number, 0, {}, false});
            skipped = 0;
            return;
        }
        if (streams.empty())
            return; // bytes before the first stream: not audio the decoder would have had
        auto& s = streams.back();
        if (skipped > 0 || number != s.lastPage + 1 || serial != s.serial)
        {
            s.gaps.push_back ({s.lastGranule, std::nullopt});
            s.gapOpen = true;
        }
        skipped = 0;
        s.lastPage = number;
        if (granule >= 0)
        {
            if (s.gapOpen)
                s.gaps.back().after = granule;
            s.gapOpen = false;
            s.lastGranule = granule;
        }
    }

    ogg_sync_state sync{};
    std::int64_t skipped = 0;
};

// Ogg Vorbis and Opus, read in order as a stream (so that every page goes past the watch above)
// through libvorbisfile and libopusfile. Every link of a chain (files joined with cat) is read;
// links of another rate or channel count are refused, since one output cannot hold both.
// Opus is decoded at 48 kHz, the rate the codec works at whatever its header says the source had.
class OggDecoder : public InputFile::Decoder
{
public:
    enum class Codec
    {
        vorbis,
        opus
    };

    // Throws nothing: `opened()` says whether the stream is one of this codec.
    OggDecoder (Codec kind, Source& bytes, std::string fileName)
        : codec (kind)
        , source (bytes)
        , name (std::move (fileName))
    {
        source.seek (0, SEEK_SET);
        if (codec == Codec::vorbis)
        {
            ov_callbacks io{};
            io.read_func = [] (void* p, size_t size, size_t count, void* self) -> size_t
            { return static_cast<OggDecoder*> (self)->pull (p, size * count) / std::max<size_t> (size, 1); };
            if (ov_open_callbacks (this, &vorbis, nullptr, 0, io) != 0)
                return;
            isOpen = true;
            const auto* info = ov_info (&vorbis, -1);
            channels = info->channels;
            rate = (double) info->rate;
        }
        else
        {
            OpusFileCallbacks io{};
            io.read = [] (void* self, unsigned char* p, int n) -> int
            { return (int) static_cast<OggDecoder*> (self)->pull (p, (std::size_t) n); };
            int status = 0;
            opus = op_open_callbacks (this, &io, nullptr, 0, &status);
            if (opus == nullptr)
                return;
            isOpen = true;
            channels = op_head (opus, -1)->channel_count;
            rate = 48000.0;
        }
    }

    ~OggDecoder() override
    {
        if (codec == Codec::vorbis && isOpen)
            ov_clear (&vorbis);
        if (opus != nullptr)
            op_free (opus);
    }

    bool opened() const noexcept { return isOpen; }

    std::int64_t read (float* destination, std::int64_t frames) override
    {
        std::int64_t total = 0;
        while (total < frames && !finished)
        {
            int link = 0;
            long n = 0;
            if (codec == Codec::vorbis)
            {
                float** pcm = nullptr;
                n = ov_read_float (&vorbis, &pcm, (int) std::min<std::int64_t> (frames - total, 4096), &link);
                if (n > 0)
                {
                    checkLink (ov_info (&vorbis, -1)->rate, ov_info (&vorbis, -1)->channels);
                    for (long i = 0; i < n; ++i)
                        for (int ch = 0; ch < channels; ++ch)
                            destination[(total + i) * channels + ch] = pcm[ch][i];
                }
            }
            else
            {
                // Decoded aside: a link of another channel count is seen before it is copied.
                scratch.resize ((std::size_t) ((frames - total) * channels));
                n = op_read_float (opus, scratch.data(), (int) scratch.size(), &link);
                if (n > 0)
                {
                    checkLink (48000, op_head (opus, link)->channel_count);
                    std::memcpy (destination + total * channels, scratch.data(),
                                 sizeof (float) * (std::size_t) (n * channels));
                }
            }
            if (n == OV_HOLE || n == OP_HOLE)
                continue; // the page watch has seen it, and says what was lost
            if (n < 0)
            {
                error =
                    codec == Codec::vorbis ? "the Vorbis data cannot be decoded" : "the Opus data cannot be decoded";
                finished = true;
                break;
            }
            if (n == 0)
            {
                finished = true;
                break;
            }
            if (link != currentLink)
            {
                currentLink = link;
                linkSamples.push_back (0);
                if (codec == Codec::opus)
                    preSkip.push_back (op_head (opus, link)->pre_skip);
            }
            linkSamples.back() += n;
            total += n;
        }
        return total;
    }

    void ended() override
    {
        // The decoder stops reading at the end of the last stream; whatever follows is read too.
        std::vector<unsigned char> rest (1 << 16);
        for (std::int64_t got; (got = source.read (rest.data(), (std::int64_t) rest.size())) > 0;)
            watch.feed (rest.data(), (std::size_t) got);
        watch.finish();

        // Each link should give what its last page's position says, less Opus's pre-skip. What it
        // gave less than that is missing at its holes, shared by the stretch each hole spans.
        std::int64_t linkStart = 0, whole = 0;
        for (std::size_t k = 0; k < watch.streams.size(); ++k)
        {
            const auto& stream = watch.streams[k];
            const std::int64_t skip = k < preSkip.size() ? preSkip[k] : 0;
            const std::int64_t expected = std::max<std::int64_t> (0, stream.lastGranule - skip);
            const std::int64_t got = k < linkSamples.size() ? linkSamples[k] : 0;
            whole += std::max (expected, got);
            std::int64_t spans = 0;
            for (const auto& gap : stream.gaps)
                spans += std::max<std::int64_t> (1, gap.after.value_or (stream.lastGranule) - gap.before);
            const std::int64_t missing = std::max<std::int64_t> (0, expected - got);
            std::int64_t shared = 0;
            for (std::size_t g = 0; g < stream.gaps.size(); ++g)
            {
                const auto& gap = stream.gaps[g];
                const std::int64_t span =
                    std::max<std::int64_t> (1, gap.after.value_or (stream.lastGranule) - gap.before);
                const std::int64_t lost = g + 1 == stream.gaps.size() ? missing - shared : missing * span / spans;
                shared += lost;
                holes.push_back ({linkStart + std::clamp<std::int64_t> (gap.before - skip, 0, got), lost});
            }
            linkStart += got;
        }
        // The length the pages declare is stated only for a file that lost some of them: a stream
        // recorded from the middle of a broadcast starts at a position other than 0, and whole,
        // it is whatever the decoder gives.
        if (!holes.empty())
            declared = whole;
    }

    int channels = 0;
    double rate = 0.0;

private:
    std::size_t pull (void* p, std::size_t n)
    {
        const auto got = source.read (p, (std::int64_t) n);
        if (got > 0)
            watch.feed (p, (std::size_t) got);
        return (std::size_t) std::max<std::int64_t> (got, 0);
    }

    void checkLink (long linkRate, int linkChannels)
    {
        if ((double) linkRate == rate && linkChannels == channels)
            return;
        const auto shape = [] (double r, int c)
        { return std::to_string ((long) r) + " Hz, " + std::to_string (c) + (c == 1 ? " channel" : " channels"); };
        throw Failure (name + ": joins Ogg streams of different shapes (" + shape (rate, channels) + ", then " +
                       shape ((double) linkRate, linkChannels) +
                       "); za-deess renders a chain of streams only when they share rate and channels");
    }

    Codec codec;
    Source& source;
    std::string name;
    OggPageWatch watch;
    OggVorbis_File vorbis{};
    OggOpusFile* opus = nullptr;
    bool isOpen = false, finished = false;
    int currentLink = -1;
    std::vector<std::int64_t> linkSamples, preSkip;
    std::vector<float> scratch;
};

// A FIFO's bytes, copied into a temporary file that has no name from the start (removed as soon
// as it is made): a killed run leaves nothing behind.
int copyToAnonymousFile (const std::string& name, const char* path, const std::atomic<bool>& cancel)
{
    // Opened without waiting for a writer, and read only once poll says there is something to
    // read, a moment at a time: a stop signal ends the run even while nobody writes (the thread
    // that reads never sees the signal itself, only `cancel`).
    const int in = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        throw Failure (name + ": cannot be read (" + std::strerror (errno) + ")");
    const char* tmp = std::getenv ("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
    std::string pattern = folder + "/za-deess-input-XXXXXX";
    const int out = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (out < 0)
    {
        ::close (in);
        throw Failure (name + ": cannot be copied to a temporary file in " + folder + " (" + std::strerror (errno) +
                       ")");
    }
    ::unlink (pattern.c_str());

    std::vector<char> buffer (1 << 16);
    std::string failure;
    for (;;)
    {
        if (cancel.load())
        {
            failure = "interrupted";
            break;
        }
        pollfd readable{in, POLLIN, 0};
        const int ready = ::poll (&readable, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const auto n = ::read (in, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
        {
            failure = std::string ("cannot be read (") + std::strerror (errno) + ")";
            break;
        }
        if (n == 0)
            break;
        for (ssize_t written = 0; written < n && failure.empty();)
        {
            const auto w = ::write (out, buffer.data() + written, (std::size_t) (n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                failure = "cannot be copied to a temporary file in " + folder + " (" +
                          (w < 0 ? std::strerror (errno) : "the disk took only part of it") + ")";
            else
                written += w;
        }
        if (!failure.empty())
            break;
    }
    ::close (in);
    if (!failure.empty())
    {
        ::close (out);
        throw Failure (name + ": " + failure);
    }
    return out;
}

int openDescriptor (const juce::File& file, const std::string& name, const std::atomic<bool>& cancel)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info
    {
    };
    if (::stat (path, &info) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Failure (name + ": no such file");
        throw Failure (name + ": cannot be read (" + std::strerror (errno) + ")");
    }
    if (S_ISDIR (info.st_mode))
        throw Failure (name + ": is a folder, not an audio file");
    if (S_ISFIFO (info.st_mode))
        return copyToAnonymousFile (name, path, cancel);
    if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        throw Failure (name + ": is a device, not an audio file");
    if (!S_ISREG (info.st_mode))
        throw Failure (name + ": is not a regular file");
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure (name + ": cannot be read (" + std::strerror (errno) + ")");
    return fd;
}

void putLittleEndian (std::vector<unsigned char>& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((unsigned char) (v >> (8 * i)));
}

// A WAV header in the usual order for a format chunk's body and data of this size: RIFF, or RF64
// (its sizes in a ds64 chunk) where 32 bits cannot hold them. The data follows it.
std::vector<unsigned char> standardWavHeader (const std::vector<unsigned char>& format, std::int64_t dataBytes)
{
    const bool wide = dataBytes > 0xffffff00;
    const std::uint64_t padded = format.size() + (format.size() & 1);
    const std::uint64_t riffBytes = 4 + (wide ? 8 + 28 : 0) + 8 + padded + 8 + (std::uint64_t) dataBytes;
    std::vector<unsigned char> header;
    header.reserve (80 + format.size());
    const auto text = [&header] (const char* id)
    {
        for (int i = 0; i < 4; ++i)
            header.push_back ((unsigned char) id[i]);
    };
    text (wide ? "RF64" : "RIFF");
    putLittleEndian (header, wide ? 0xffffffff : riffBytes, 4);
    text ("WAVE");
    if (wide)
    {
        text ("ds64");
        putLittleEndian (header, 28, 4);
        putLittleEndian (header, riffBytes, 8);
        putLittleEndian (header, (std::uint64_t) dataBytes, 8);
        putLittleEndian (header, 0, 8); // the sample count: libsndfile works it out from the format
        putLittleEndian (header, 0, 4);
    }
    text ("fmt ");
    putLittleEndian (header, format.size(), 4);
    for (const auto byte : format)
        header.push_back (byte);
    if ((format.size() & 1) != 0)
        header.push_back (0);
    text ("data");
    putLittleEndian (header, wide ? 0xffffffff : (std::uint64_t) dataBytes, 4);
    return header;
}
} // namespace

std::unique_ptr<InputFile> InputFile::open (const juce::File& file, const std::atomic<bool>& cancel)
{
    const auto name = file.getFullPathName().toStdString();
    std::unique_ptr<InputFile> in (new InputFile());
    in->fd = openDescriptor (file, name, cancel);
    struct stat info
    {
    };
    ::fstat (in->fd, &info);
    const FileBytes bytes (in->fd, (std::int64_t) info.st_size);
    in->facts = inspectContainer (bytes);
    in->source = std::make_unique<Source> (bytes);

    const auto& facts = in->facts;
    if (facts.rebuildHeader && facts.formatBody && facts.dataBody && facts.formatBody->size >= 16)
    {
        in->source->prefix = standardWavHeader (
            bytes.read (facts.formatBody->offset, (std::size_t) facts.formatBody->size), facts.dataBody->size);
        in->source->bodyOffset = facts.dataBody->offset;
        in->source->bodyLength = facts.dataBody->size;
    }

    if (facts.kind == "Ogg")
    {
        for (const auto codec : {OggDecoder::Codec::vorbis, OggDecoder::Codec::opus})
        {
            auto ogg = std::make_unique<OggDecoder> (codec, *in->source, name);
            if (!ogg->opened())
                continue;
            in->numChannels = ogg->channels;
            in->rate = ogg->rate;
            in->format = {SampleFormat::Kind::coded, 0, codec == OggDecoder::Codec::vorbis ? "Vorbis" : "Opus"};
            in->decoder = std::move (ogg);
            in->check (name);
            return in;
        }
        // Other codecs in Ogg (FLAC, Speex) are libsndfile's.
        in->source->seek (0, SEEK_SET);
    }

    // An MP3 goes to libmpg123 alone: libsndfile's own libmpg123 would first speak its mind
    // on standard error.
    if (facts.kind == "MP3")
    {
        auto mp3 = std::make_unique<Mpg123Decoder> (*in->source, name);
        in->numChannels = mp3->channels;
        in->rate = mp3->sampleRate;
        in->format = {SampleFormat::Kind::coded, 0, mp3->layer == 1 ? "MPEG Layer I" : mp3->layer == 2 ? "MP2" : "MP3"};
        in->declared = mp3->declaredLength();
        in->decoder = std::move (mp3);
        in->check (name);
        return in;
    }

    // A CAF cut short inside its data chunk, or with the chunk's size unknown (-1), is refused
    // by libsndfile. Shown the same file with the chunk's size set to what the file holds, it
    // reads the audio to the end; the size the file declared is still what the audio is
    // checked against.
    if (facts.kind == "CAF" && facts.dataBody && facts.dataBody->offset >= 12)
    {
        auto& source = *in->source;
        source.prefix = bytes.read (0, (std::size_t) facts.dataBody->offset);
        for (int i = 0; i < 8; ++i)
            source.prefix[source.prefix.size() - 1 - (std::size_t) i] =
                (unsigned char) (facts.dataBody->size >> (8 * i));
        source.bodyOffset = facts.dataBody->offset;
        source.bodyLength = facts.dataBody->size;
    }

    auto io = virtualIo();
    SF_INFO sfInfo{};
    const auto [opened, reason] = openSndfile (io, SFM_READ, sfInfo, in->source.get());
    if (opened == nullptr)
    {
        if (facts.channels && *facts.channels != 1 && *facts.channels != 2)
            throw Failure (name + ": has " + std::to_string (*facts.channels) +
                           " channels; za-deess takes mono or stereo files");
        // What the file's structure shows is said in our words; libsndfile's only when that shows nothing.
        if (!facts.kind.empty())
            throw Failure (name + ": cannot be read as " + facts.kind +
                           (facts.damage.empty() ? " (" + reason + ")" : ": " + facts.damage));
        throw Failure (name + ": not an audio file in a format za-deess reads (" + reason + ")");
    }

    in->numChannels = sfInfo.channels;
    in->rate = sfInfo.samplerate;
    in->format = sampleFormatOf (sfInfo.format);
    in->declared = facts.declaredFrames;
    if ((sfInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
    {
        sf_close (opened);
        auto mp3 = std::make_unique<Mpg123Decoder> (*in->source, name);
        in->numChannels = mp3->channels;
        in->rate = mp3->sampleRate;
        in->declared = mp3->declaredLength();
        in->decoder = std::move (mp3);
    }
    else
        in->decoder = std::make_unique<SndfileDecoder> (opened, sfInfo.channels);

    in->check (name);
    return in;
}

void InputFile::check (const std::string& name)
{
    if (numChannels != 1 && numChannels != 2)
        throw Failure (name + ": has " + std::to_string (numChannels) +
                       " channels; za-deess takes mono or stereo files");
    if (!(rate > 0.0))
        throw Failure (name + ": has no sample rate in its header");
    interleaved.resize ((std::size_t) (maxBlock * numChannels));
}

InputFile::~InputFile()
{
    decoder.reset();
    if (fd >= 0)
        ::close (fd);
}

int InputFile::read (juce::AudioBuffer<float>& block, int frames)
{
    jassert (frames <= maxBlock && frames <= block.getNumSamples());
    if (ended || frames <= 0)
        return 0;
    const auto n = (int) decoder->read (interleaved.data(), frames);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = block.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            out[i] = interleaved[(std::size_t) (i * numChannels + ch)];
    }
    done += n;
    ended = n < frames;
    if (ended)
    {
        decoder->ended();
        // A FLAC decoder stops at the length STREAMINFO declares: a stream joined on after it
        // (cat a.flac b.flac) is never read, and would be lost without a word.
        if (facts.kind == "FLAC" && facts.damage.empty())
            if (const auto second = findFlacStream (source->bytes, facts.flacStart + 4))
                facts.damage = "a second FLAC stream begins at byte " + std::to_string (*second) + ", after " +
                               (declared ? "the " + std::to_string (*declared) + " samples its header declares"
                                         : std::string ("the first")) +
                               " (files joined?), and is not read";
    }
    return n;
}

std::int64_t InputFile::bytesConsumed() const noexcept { return source->furthest; }

std::optional<std::int64_t> InputFile::declaredFrames() const noexcept
{
    return declared ? declared : decoder->declared;
}

const std::vector<InputFile::Hole>& InputFile::holes() const noexcept { return decoder->holes; }

std::string InputFile::ignored() const
{
    if (!facts.ignored.empty() && !decoder->ignored.empty())
        return facts.ignored + "; " + decoder->ignored;
    return facts.ignored + decoder->ignored;
}

std::string InputFile::damage() const
{
    std::string whereItEnds = "the audio ends at sample " + samplesText (done, rate);
    const auto length = declaredFrames();
    const bool short_ = length && done < *length;
    if (short_)
    {
        char share[32];
        std::snprintf (share, sizeof share, " (%.0f %% readable)",
                       std::floor (100.0 * (double) done / (double) *length));
        whereItEnds += " of the " + std::to_string (*length) + " its header declares" + share;
    }
    if (!decoder->error.empty())
        return "decoding failed (" + decoder->error + "); " + whereItEnds;
    if (!decoder->holes.empty())
    {
        std::int64_t lost = 0;
        for (const auto& hole : decoder->holes)
            lost += hole.lost;
        const auto count = decoder->holes.size();
        return std::string (count == 1 ? "a hole" : std::to_string (count) + " holes") +
               " where damaged Ogg pages were skipped, " + samplesText (lost, rate) + " samples missing in all, " +
               (count == 1 ? "at sample " : "the first at sample ") + samplesText (decoder->holes.front().at, rate);
    }
    if (short_)
        return whereItEnds;
    if (!facts.damage.empty())
        return facts.damage + "; " + whereItEnds;
    return {};
}
} // namespace deess
