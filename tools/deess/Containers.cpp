#include "Containers.h"
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace deess
{
std::size_t FileBytes::readInto (std::int64_t offset, void* destination, std::size_t count) const
{
    if (offset < 0 || offset >= length)
        return 0;
    count = (std::size_t) std::min<std::int64_t> ((std::int64_t) count, length - offset);
    auto* bytes = static_cast<unsigned char*> (destination);
    std::size_t done = 0;
    while (done < count)
    {
        const auto n = ::pread (fd, bytes + done, count - done, (off_t) (offset + (std::int64_t) done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (std::size_t) n;
    }
    return done;
}

std::vector<unsigned char> FileBytes::read (std::int64_t offset, std::size_t count) const
{
    std::vector<unsigned char> bytes (
        (std::size_t) std::clamp<std::int64_t> (length - offset, 0, (std::int64_t) count));
    bytes.resize (readInto (offset, bytes.data(), bytes.size()));
    return bytes;
}

bool FileBytes::readExactly (std::int64_t offset, void* destination, std::size_t count) const
{
    const auto bytes = read (offset, count);
    if (bytes.size() != count)
        return false;
    std::memcpy (destination, bytes.data(), count);
    return true;
}

namespace
{
std::uint64_t littleEndian (const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes; --i >= 0;)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t bigEndian (const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool is (const unsigned char* p, const char* id) { return std::memcmp (p, id, std::strlen (id)) == 0; }

std::string bytesText (std::int64_t n) { return std::to_string (n) + (n == 1 ? " byte" : " bytes"); }

// A chunk whose body runs past the end of the file: the file was cut short, or its size field
// is damaged. Either way the audio it declares is not all there.
std::string shortChunk (const char* what, std::int64_t declared, std::int64_t present)
{
    return std::string ("its ") + what + " declares " + bytesText (declared) + "; the file holds " +
           std::to_string (std::max<std::int64_t> (present, 0)) + " of them";
}

// Chunks are walked only this far: a header of a few chunks is normal, thousands are damage.
constexpr int maxChunks = 4096;

// ---------------------------------------------------------------------------------------------
// WAV and its 64-bit relatives (RF64, BW64), and RIFX (WAV in big-endian order).

bool isPcmOrFloat (unsigned tag) { return tag == 1 || tag == 3; }

void inspectRiff (const FileBytes& file, const unsigned char* head, ContainerFacts& facts)
{
    const bool bigEndianOrder = is (head, "RIFX");
    const bool wide = is (head, "RF64") || is (head, "BW64");
    facts.kind = wide ? "RF64" : "WAV";
    const auto number = [bigEndianOrder] (const unsigned char* p, int bytes)
    { return bigEndianOrder ? bigEndian (p, bytes) : littleEndian (p, bytes); };
    // Where the RIFF chunk ends by its own size, when that is a size (not a stream's 0 or
    // all ones) and the end lies inside the file.
    const std::uint64_t riffSize = number (head + 4, 4);
    const auto riffEnd = [&file, riffSize, wide] (std::optional<std::uint64_t> wideSize) -> std::optional<std::int64_t>
    {
        const std::uint64_t size = wide ? wideSize.value_or (0) : riffSize;
        if (size < 4 || size == 0xffffffff || size > (std::uint64_t) file.size() - 8)
            return std::nullopt;
        return (std::int64_t) size + 8;
    };

    std::optional<std::uint64_t> wideDataSize, factFrames, dataSize, wideRiffSize;
    // What is wrong before the data: the first chunk whose size runs past the end of the file, or
    // a format that gives no rate.
    std::string runsPast;
    unsigned formatTag = 0, blockAlign = 0;
    std::int64_t pos = 12;
    for (int chunk = 0; chunk < maxChunks && pos + 8 <= file.size(); ++chunk)
    {
        // Taggers append ID3 tags after the RIFF chunk: what lies past its declared end is no chunk.
        if (const auto end = riffEnd (wideRiffSize); end && pos + 8 > *end)
            break;
        unsigned char header[8];
        if (!file.readExactly (pos, header, 8))
            break;
        std::uint64_t size = number (header + 4, 4);
        const std::int64_t body = pos + 8;
        if (is (header, "ds64"))
        {
            unsigned char ds64[24];
            if (file.readExactly (body, ds64, sizeof ds64))
            {
                wideRiffSize = littleEndian (ds64, 8);
                wideDataSize = littleEndian (ds64 + 8, 8);
            }
        }
        else if (is (header, "fmt ") && !facts.formatBody)
        {
            unsigned char fmt[26]{};
            const auto got = file.read (body, (std::size_t) std::min<std::uint64_t> (size, sizeof fmt));
            std::copy (got.begin(), got.end(), fmt);
            if (got.size() >= 16)
            {
                formatTag = (unsigned) number (fmt, 2);
                facts.channels = (std::int64_t) number (fmt + 2, 2);
                if (const auto rate = number (fmt + 4, 4); rate == 0 || rate > 0x7fffffff)
                    runsPast = "its fmt chunk gives no usable sample rate (" + std::to_string (rate) + " Hz)";
                blockAlign = (unsigned) number (fmt + 12, 2);
                // WAVE_FORMAT_EXTENSIBLE: the real format is the sub-format GUID's first two bytes.
                if (formatTag == 0xfffe && got.size() >= 26)
                    formatTag = (unsigned) number (fmt + 24, 2);
            }
            facts.formatBody = ContainerFacts::Span{body, (std::int64_t) std::min<std::uint64_t> (size, 1 << 16)};
        }
        else if (is (header, "fact") && size >= 4)
        {
            unsigned char fact[4];
            if (file.readExactly (body, fact, 4))
                factFrames = number (fact, 4);
        }
        else if (is (header, "data") && !dataSize)
        {
            if (wide && size == 0xffffffff && wideDataSize)
                size = *wideDataSize;
            dataSize = size;
            facts.rebuildHeader = !facts.formatBody.has_value();
            const std::int64_t present = file.size() - body;
            facts.dataBody = ContainerFacts::Span{
                body,
                size == 0xffffffff ? present : (std::int64_t) std::min<std::uint64_t> (size, (std::uint64_t) present)};
            // Further chunks matter only while the format is still to come, and can only be
            // found after data whose end is known and inside the file.
            if (facts.formatBody || size == 0xffffffff || (std::int64_t) size > present)
                break;
        }
        if (size > (std::uint64_t) (file.size() - body) && !is (header, "data") && runsPast.empty())
        {
            std::string id;
            for (int i = 0; i < 4; ++i)
                id += header[i] >= 32 && header[i] < 127 ? (char) header[i] : '?';
            runsPast = shortChunk (("\"" + id + "\" chunk").c_str(), (std::int64_t) size, file.size() - body);
        }
        if (size > (std::uint64_t) file.size())
            break;
        pos = body + (std::int64_t) size + (std::int64_t) (size & 1);
    }
    // What libsndfile would refuse with words of its own, said of this file.
    if (!dataSize)
    {
        facts.damage = runsPast.empty() ? "it has no data chunk" : runsPast + ", and no data chunk is found";
        return;
    }
    if (!facts.formatBody)
        facts.damage = "it has no fmt chunk to say how its audio is stored";
    else if (!runsPast.empty())
        facts.damage = runsPast;
    if (*dataSize == 0xffffffff)
        return; // written as a stream with its length never filled in: to the end of the file

    auto declared = (std::int64_t) std::min<std::uint64_t> (*dataSize, (std::uint64_t) INT64_MAX / 2);
    const std::int64_t present = file.size() - facts.dataBody->offset;
    // A WAV past 4 GB written with 32-bit sizes: they wrapped, and the data runs on whole
    // multiples of 4 GB beyond what they say, to the end of the file (give or take a pad byte).
    constexpr std::int64_t wrap = std::int64_t{1} << 32;
    if (!wide && declared < present && present - declared >= wrap &&
        (present - declared) % wrap < std::max<std::int64_t> (blockAlign, 1) + 2)
    {
        declared += (present - declared) / wrap * wrap;
        facts.dataBody->size = declared;
        facts.rebuildHeader = true;
    }
    if (declared > present && !(blockAlign > 0 && declared - present < (std::int64_t) blockAlign))
        facts.damage = shortChunk ("data chunk", declared, present);
    else if (declared == 0 && present >= 8)
    {
        // An empty data chunk is followed by another chunk, or by nothing. Audio bytes instead
        // mean a recording whose header was never completed.
        unsigned char next[4];
        const bool chunkFollows = file.readExactly (facts.dataBody->offset, next, 4) &&
                                  std::all_of (next, next + 4, [] (unsigned char c) { return c >= 32 && c < 127; });
        if (!chunkFollows)
            facts.damage = "its data chunk declares no audio, yet " + bytesText (present) + " follow it";
    }
    else if (declared < present)
    {
        // After the data come further chunks, zeros some recorders pad with, or nothing. Bytes
        // that are none of these are most likely audio the data chunk's size no longer covers.
        // (Some writers leave out the pad byte after data of an odd size: either place will do.)
        const auto looksRight = [&file] (std::int64_t at)
        {
            unsigned char next[4];
            return !file.readExactly (at, next, 4) ||
                   std::all_of (next, next + 4, [] (unsigned char c) { return c >= 32 && c < 127; }) ||
                   std::all_of (next, next + 4, [] (unsigned char c) { return c == 0; });
        };
        const std::int64_t end = facts.dataBody->offset + declared, after = end + (declared & 1);
        // Bytes past the RIFF chunk's own end are outside the file's audio, whatever they are.
        const auto chunkEnd = riffEnd (wideRiffSize);
        const std::int64_t limit = chunkEnd && *chunkEnd >= end ? *chunkEnd : file.size();
        if (limit - after >= 8 && !looksRight (after) && !looksRight (end))
            facts.damage = "its data chunk declares " + bytesText (declared) + ", yet what follows it is no chunk (" +
                           bytesText (file.size() - after) + ", perhaps audio the size no longer covers)";
    }
    if (const auto chunkEnd = riffEnd (wideRiffSize);
        chunkEnd && *chunkEnd >= facts.dataBody->offset + declared && *chunkEnd < file.size())
    {
        const auto after = file.read (*chunkEnd, 3);
        const bool id3 = after == std::vector<unsigned char>{'I', 'D', '3'};
        const bool id3v1 = file.size() - *chunkEnd == 128 && after == std::vector<unsigned char>{'T', 'A', 'G'};
        facts.ignored = bytesText (file.size() - *chunkEnd) + " after the RIFF chunk" +
                        (id3     ? " (an ID3 tag)"
                         : id3v1 ? " (an ID3v1 tag)"
                                 : "");
    }
    // The declared length: PCM and float data by the bytes of a frame, other codecs by their
    // fact chunk.
    if (isPcmOrFloat (formatTag) && blockAlign > 0)
        facts.declaredFrames = declared / blockAlign;
    else if (factFrames)
        facts.declaredFrames = (std::int64_t) *factFrames;
}

// ---------------------------------------------------------------------------------------------
// Wave64: RIFF with GUIDs for names and 64-bit sizes that count their own 24-byte header.

bool isWave64Guid (const unsigned char* guid, const char* name)
{
    static constexpr unsigned char tail[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
    return is (guid, name) && std::memcmp (guid + 4, tail, sizeof tail) == 0;
}

void inspectWave64 (const FileBytes& file, ContainerFacts& facts)
{
    facts.kind = "Wave64";
    unsigned formatTag = 0, blockAlign = 0;
    std::int64_t pos = 40;
    for (int chunk = 0; chunk < maxChunks && pos + 24 <= file.size(); ++chunk)
    {
        unsigned char header[24];
        if (!file.readExactly (pos, header, 24))
            break;
        const std::uint64_t size = littleEndian (header + 16, 8);
        if (size < 24)
            break;
        const std::int64_t body = pos + 24;
        if (isWave64Guid (header, "fmt "))
        {
            unsigned char fmt[16];
            if (file.readExactly (body, fmt, 16))
            {
                formatTag = (unsigned) littleEndian (fmt, 2);
                facts.channels = (std::int64_t) littleEndian (fmt + 2, 2);
                blockAlign = (unsigned) littleEndian (fmt + 12, 2);
            }
        }
        else if (isWave64Guid (header, "data"))
        {
            const auto declared = (std::int64_t) std::min<std::uint64_t> (size - 24, (std::uint64_t) INT64_MAX / 2);
            const auto present = file.size() - body;
            if (declared > present && !(blockAlign > 0 && declared - present < (std::int64_t) blockAlign))
                facts.damage = shortChunk ("data chunk", declared, present);
            if ((formatTag == 1 || formatTag == 3 || formatTag == 0xfffe) && blockAlign > 0)
                facts.declaredFrames = declared / blockAlign;
            return;
        }
        if (size > (std::uint64_t) file.size())
            break;
        pos += (std::int64_t) ((size + 7) & ~std::uint64_t{7});
    }
}

// ---------------------------------------------------------------------------------------------
// AIFF and AIFC: big-endian chunks; COMM declares the length in frames, SSND holds the data.

void inspectAiff (const FileBytes& file, ContainerFacts& facts)
{
    facts.kind = "AIFF";
    std::int64_t pos = 12;
    for (int chunk = 0; chunk < maxChunks && pos + 8 <= file.size(); ++chunk)
    {
        unsigned char header[8];
        if (!file.readExactly (pos, header, 8))
            break;
        const std::uint64_t size = bigEndian (header + 4, 4);
        const std::int64_t body = pos + 8;
        if (is (header, "COMM"))
        {
            unsigned char comm[8];
            if (file.readExactly (body, comm, 8))
            {
                facts.channels = (std::int64_t) bigEndian (comm, 2);
                facts.declaredFrames = (std::int64_t) bigEndian (comm + 2, 4);
            }
        }
        else if (is (header, "SSND"))
        {
            const auto present = file.size() - body;
            if ((std::int64_t) size > present)
                facts.damage = shortChunk ("sound data chunk", (std::int64_t) size, present);
        }
        if (size > (std::uint64_t) file.size())
            break;
        pos = body + (std::int64_t) size + (std::int64_t) (size & 1);
    }
}

// ---------------------------------------------------------------------------------------------
// CAF: big-endian chunks with 64-bit sizes; a data size of -1 runs to the end of the file.

void inspectCaf (const FileBytes& file, ContainerFacts& facts)
{
    facts.kind = "CAF";
    std::int64_t pos = 8;
    std::uint64_t bytesPerPacket = 0, framesPerPacket = 0;
    std::optional<std::int64_t> validFrames, dataBytes;
    for (int chunk = 0; chunk < maxChunks && pos + 12 <= file.size(); ++chunk)
    {
        unsigned char header[12];
        if (!file.readExactly (pos, header, 12))
            break;
        const auto size = (std::int64_t) bigEndian (header + 4, 8);
        const std::int64_t body = pos + 12;
        if (is (header, "desc"))
        {
            unsigned char desc[32];
            if (file.readExactly (body, desc, 32))
            {
                bytesPerPacket = bigEndian (desc + 16, 4);
                framesPerPacket = bigEndian (desc + 20, 4);
                facts.channels = (std::int64_t) bigEndian (desc + 24, 4);
            }
        }
        else if (is (header, "pakt"))
        {
            unsigned char pakt[16];
            if (file.readExactly (body, pakt, 16))
                validFrames = (std::int64_t) bigEndian (pakt + 8, 8);
        }
        else if (is (header, "data"))
        {
            if (size == -1)
            {
                // Written as a stream: to the end of the file.
                facts.dataBody = ContainerFacts::Span{body, file.size() - body};
                break;
            }
            const auto present = file.size() - body;
            if (size > present)
            {
                facts.damage = shortChunk ("data chunk", size, present);
                facts.dataBody = ContainerFacts::Span{body, present};
            }
            dataBytes = size - 4; // after the edit count
            break;
        }
        if (size < 0 || size > file.size())
            break;
        pos = body + size;
    }
    if (validFrames)
        facts.declaredFrames = validFrames;
    else if (dataBytes && bytesPerPacket > 0 && framesPerPacket > 0)
    {
        // A damaged header may declare more frames than any file holds: none is declared then.
        std::int64_t frames = 0;
        if (!__builtin_mul_overflow (*dataBytes / (std::int64_t) bytesPerPacket, (std::int64_t) framesPerPacket,
                                     &frames))
            facts.declaredFrames = frames;
    }
}

// ---------------------------------------------------------------------------------------------
// FLAC: STREAMINFO declares the length (0 when unknown); the frames say where the stream ends.

std::uint8_t crc8 (const unsigned char* p, std::size_t n)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

struct FlacFrame
{
    bool variableBlocks = false;
    std::uint64_t number = 0; // the frame's number, or with variable blocks its first sample
    std::int64_t blockSize = 0;
    int channels = 0;
};

// The frame header at p (n bytes available), checked by its CRC-8, or nothing.
std::optional<FlacFrame> flacFrameAt (const unsigned char* p, std::size_t n)
{
    if (n < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
        return std::nullopt;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 15, channelCode = p[3] >> 4;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || (p[3] & 1) != 0 || ((p[3] >> 1) & 7) == 3)
        return std::nullopt;
    FlacFrame frame;
    frame.variableBlocks = (p[1] & 1) != 0;
    frame.channels = channelCode < 8 ? channelCode + 1 : 2;

    // The number, UTF-8 coded (up to 36 bits in seven bytes).
    std::size_t i = 4;
    const unsigned lead = p[i++];
    int extra = 0;
    std::uint64_t number = lead;
    if (lead >= 0x80)
    {
        if (lead < 0xc0 || lead == 0xff)
            return std::nullopt;
        for (unsigned mask = 0x40; (lead & mask) != 0; mask >>= 1)
            ++extra;
        number = lead & (0x3fu >> extra);
    }
    for (int k = 0; k < extra; ++k)
    {
        if (i >= n || (p[i] & 0xc0) != 0x80)
            return std::nullopt;
        number = (number << 6) | (p[i++] & 0x3f);
    }
    frame.number = number;

    if (blockCode == 6 || blockCode == 7)
    {
        const std::size_t bytes = blockCode == 6 ? 1 : 2;
        if (i + bytes > n)
            return std::nullopt;
        frame.blockSize = (std::int64_t) bigEndian (p + i, (int) bytes) + 1;
        i += bytes;
    }
    else
        frame.blockSize = blockCode == 1 ? 192 : blockCode <= 5 ? 576 << (blockCode - 2) : 256 << (blockCode - 8);
    if (rateCode >= 12)
        i += rateCode == 12 ? 1 : 2;
    if (i >= n || crc8 (p, i) != p[i])
        return std::nullopt;
    return frame;
}

void inspectFlac (const FileBytes& file, std::int64_t start, ContainerFacts& facts)
{
    facts.kind = "FLAC";
    facts.flacStart = start;
    std::int64_t pos = start + 4;
    std::uint64_t total = 0;
    std::int64_t maxBlock = 0, maxFrame = 0;
    int streamChannels = 0;
    for (int block = 0; block < maxChunks; ++block)
    {
        unsigned char header[4];
        if (!file.readExactly (pos, header, 4))
        {
            facts.damage = "it ends within its metadata, before any audio";
            return;
        }
        const bool last = (header[0] & 0x80) != 0;
        const auto length = (std::int64_t) bigEndian (header + 1, 3);
        if ((header[0] & 0x7f) == 0)
        {
            unsigned char info[34];
            if (length < 34 || !file.readExactly (pos + 4, info, 34))
            {
                facts.damage = "it ends within its metadata, before any audio";
                return;
            }
            maxBlock = (std::int64_t) bigEndian (info + 2, 2);
            maxFrame = (std::int64_t) bigEndian (info + 7, 3);
            const std::uint64_t packed = bigEndian (info + 10, 8);
            streamChannels = (int) ((packed >> 41) & 7) + 1;
            total = packed & ((std::uint64_t{1} << 36) - 1);
            facts.channels = streamChannels;
        }
        pos += 4 + length;
        if (pos > file.size())
        {
            facts.damage = "it ends within its metadata, before any audio";
            return;
        }
        if (last)
            break;
    }
    if (total != 0)
        facts.declaredFrames = (std::int64_t) total;
    if (pos >= file.size() || total == 0 || maxBlock <= 0)
        return;

    // Where the stream's frames end, from the last two frame headers in the file's tail (two,
    // numbered one after the other, so that bytes inside the audio that happen to look like a
    // header are not taken for one). A STREAMINFO that declares less than that has been damaged,
    // and a decoder that believes it stops early without a word.
    const std::int64_t tailBytes = std::clamp<std::int64_t> (4 * maxFrame + 64, 64 * 1024, 4 * 1024 * 1024);
    const std::int64_t tailStart = std::max (pos, file.size() - tailBytes);
    const auto tail = file.read (tailStart, (std::size_t) (file.size() - tailStart));
    std::optional<FlacFrame> later;
    for (std::size_t i = tail.size(); i-- > 0;)
    {
        const auto frame = flacFrameAt (tail.data() + i, tail.size() - i);
        if (!frame || frame->channels != streamChannels)
            continue;
        if (!later)
        {
            later = frame;
            continue;
        }
        const auto firstSample = [maxBlock] (const FlacFrame& f)
        { return f.variableBlocks ? (std::int64_t) f.number : (std::int64_t) f.number * maxBlock; };
        const bool follows = frame->variableBlocks == later->variableBlocks &&
                             (later->variableBlocks ? firstSample (*frame) + frame->blockSize == firstSample (*later)
                                                    : frame->number + 1 == later->number);
        if (!follows)
        {
            later = frame;
            continue;
        }
        const std::int64_t end = firstSample (*later) + later->blockSize;
        if (end > (std::int64_t) total)
            facts.damage = "its header declares " + std::to_string (total) + " samples, yet its frames run to " +
                           std::to_string (end);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Ogg (Vorbis, Opus): no length in any header; the last page says whether the stream ended.

std::uint32_t oggCrc (const unsigned char* p, std::size_t n)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The CRC field itself (bytes 22 to 25) counts as zeros.
        const unsigned char byte = i >= 22 && i < 26 ? 0 : p[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

void inspectOgg (const FileBytes& file, ContainerFacts& facts)
{
    facts.kind = "Ogg";
    // A page is at most 27 + 255 + 255 * 255 bytes.
    constexpr std::int64_t largestPage = 27 + 255 + 255 * 255;
    const std::int64_t tailStart = std::max<std::int64_t> (0, file.size() - largestPage - 27);
    const auto tail = file.read (tailStart, (std::size_t) (file.size() - tailStart));
    for (std::size_t i = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; i-- > 0;)
    {
        const unsigned char* page = tail.data() + i;
        if (!is (page, "OggS") || page[4] != 0)
            continue;
        const std::size_t available = tail.size() - i;
        const std::size_t segments = page[26];
        if (27 + segments > available)
        {
            facts.damage = "it ends within an Ogg page";
            return;
        }
        std::size_t length = 27 + segments;
        for (std::size_t s = 0; s < segments; ++s)
            length += page[27 + s];
        if (length > available)
        {
            facts.damage = "it ends within an Ogg page";
            return;
        }
        if (oggCrc (page, length) != littleEndian (page + 22, 4))
            continue; // bytes in a packet that look like a page header
        if ((page[5] & 4) == 0)
            facts.damage = "its last Ogg page does not close the stream (no end-of-stream mark)";
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// MP3: an optional ID3v2 tag, then frames; a Xing/Info or VBRI first frame counts them.

struct MpegHeader
{
    int version = 0; // 1, 2, or 25 for MPEG 2.5
    int layer = 0;
    int frameBytes = 0;
    bool mono = false;
};

std::optional<MpegHeader> mpegHeaderAt (const unsigned char* p)
{
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    MpegHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.mono = (p[3] >> 6) == 3;
    static constexpr int rates[3] = {44100, 48000, 32000};
    const int rate = rates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    static constexpr int kbpsV1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                          {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                          {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static constexpr int kbpsV2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                          {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    const int kbps = h.version == 1 ? kbpsV1[h.layer - 1][bitrateIndex] : kbpsV2[h.layer == 1 ? 0 : 1][bitrateIndex];
    if (h.layer == 1)
        h.frameBytes = (12 * kbps * 1000 / rate + padding) * 4;
    else
        h.frameBytes = (h.layer == 3 && h.version != 1 ? 72 : 144) * kbps * 1000 / rate + padding;
    return h.frameBytes >= 4 ? std::optional<MpegHeader> (h) : std::nullopt;
}

bool inspectMp3 (const FileBytes& file, ContainerFacts& facts)
{
    std::int64_t start = 0;
    unsigned char id3[10];
    if (file.readExactly (0, id3, 10) && is (id3, "ID3"))
    {
        // A syncsafe size: seven bits a byte; a footer adds ten bytes.
        const std::int64_t size =
            (id3[6] & 0x7f) << 21 | (id3[7] & 0x7f) << 14 | (id3[8] & 0x7f) << 7 | (id3[9] & 0x7f);
        start = 10 + size + ((id3[5] & 0x10) != 0 ? 10 : 0);
    }
    // The first frame whose successor follows where its length says: two headers in a row.
    const auto head = file.read (start, 64 * 1024);
    for (std::size_t i = 0; i + 4 <= head.size(); ++i)
    {
        const auto first = mpegHeaderAt (head.data() + i);
        if (!first)
            continue;
        const auto next = i + (std::size_t) first->frameBytes;
        if (next + 4 <= head.size() && !mpegHeaderAt (head.data() + next))
            continue;
        facts.kind = "MP3";
        facts.channels = first->mono ? 1 : 2;
        return true;
    }
    return false;
}
} // namespace

std::optional<std::int64_t> findFlacStream (const FileBytes& file, std::int64_t from)
{
    // The mark and a STREAMINFO block's header (type 0, last or not, 34 bytes long): eight bytes
    // that audio frames hold by chance about once in 2^60.
    constexpr std::size_t markBytes = 8, block = 1 << 20;
    const auto isStart = [] (const unsigned char* p)
    { return is (p, "fLaC") && (p[4] & 0x7f) == 0 && p[5] == 0 && p[6] == 0 && p[7] == 34; };
    for (std::int64_t at = std::max<std::int64_t> (from, 0); at + (std::int64_t) markBytes <= file.size(); at += block)
    {
        const auto bytes = file.read (at, block + markBytes - 1);
        if (bytes.size() < markBytes)
            break;
        // Only an 'f' can begin it: memchr finds the few there are far faster than a loop.
        const auto* begin = bytes.data();
        const auto* last = begin + (bytes.size() - markBytes);
        for (const auto* p = begin; p <= last;)
        {
            const auto* f = static_cast<const unsigned char*> (std::memchr (p, 'f', (std::size_t) (last - p) + 1));
            if (f == nullptr)
                break;
            if (isStart (f))
                return at + (std::int64_t) (f - begin);
            p = f + 1;
        }
    }
    return std::nullopt;
}

ContainerFacts inspectContainer (const FileBytes& file)
{
    ContainerFacts facts;
    unsigned char head[40]{};
    const auto got = file.read (0, sizeof head);
    std::copy (got.begin(), got.end(), head);
    if (got.size() >= 12 && (is (head, "RIFF") || is (head, "RIFX") || is (head, "RF64") || is (head, "BW64")) &&
        is (head + 8, "WAVE"))
        inspectRiff (file, head, facts);
    else if (got.size() >= 40 && is (head, "riff") && head[4] == 0x2e && is (head + 24, "wave"))
        inspectWave64 (file, facts);
    else if (got.size() >= 12 && is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        inspectAiff (file, facts);
    else if (got.size() >= 8 && is (head, "caff"))
        inspectCaf (file, facts);
    else if (got.size() >= 4 && is (head, "fLaC"))
        inspectFlac (file, 0, facts);
    else if (got.size() >= 4 && is (head, "OggS"))
        inspectOgg (file, facts);
    else if (got.size() >= 16 && (is (head, "RIFF") || is (head, "RF64") || is (head + 8, "WAVE") ||
                                  is (head + 12, "fmt ") || is (head + 12, "ds64")))
    {
        // Half of a WAV's marks: its header was damaged. Its audio may well look like MP3
        // frames, but what the file is, and what is wrong with it, is this.
        facts.kind = is (head, "RF64") || is (head + 12, "ds64") ? "RF64" : "WAV";
        std::string begins;
        for (int i = 0; i < 16; ++i)
            begins += head[i] >= 32 && head[i] < 127 ? (char) head[i] : '.';
        facts.damage = "its RIFF header is damaged (it begins \"" + begins + "\")";
    }
    else if (got.size() >= 10 && is (head, "ID3"))
    {
        // ID3v2 comes before MP3 frames, and sometimes before FLAC.
        const std::int64_t size =
            (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f);
        const std::int64_t after = 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
        unsigned char marker[4];
        if (file.readExactly (after, marker, 4) && is (marker, "fLaC"))
            inspectFlac (file, after, facts);
        else
            inspectMp3 (file, facts);
    }
    else
        inspectMp3 (file, facts);
    return facts;
}
} // namespace deess
