#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

// WAV and AIFF files byte by byte, written and read by the tests themselves: their headers can be
// made wrong on purpose, and what za-deess writes is read without the libraries it uses.
namespace za::test
{
using Channels = std::vector<std::vector<double>>;

// How a test file stores its samples.
struct Encoding
{
    bool floating = false;
    int bits = 16;     // bits a sample takes in the file
    int validBits = 0; // fewer significant bits declared (12-bit audio in 16-bit words); 0: all
};

// A signal every sample of which the encoding holds exactly: noise and a tone at half scale,
// the same for the same seed.
inline Channels referenceSignal (int channels, int frames, const Encoding& encoding, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-0.25, 0.25);
    Channels c ((size_t) channels, std::vector<double> ((size_t) frames));
    const int significant = encoding.validBits > 0 ? encoding.validBits : encoding.bits;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const double x = 0.25 * std::sin (0.05 * i * (ch + 1)) + noise (random);
            if (encoding.floating)
                c[(size_t) ch][(size_t) i] = encoding.bits == 32 ? (double) (float) x : x;
            else
            {
                const double scale = std::ldexp (1.0, significant - 1);
                c[(size_t) ch][(size_t) i] = std::round (x * scale) / scale;
            }
        }
    return c;
}

inline void putLe (std::string& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += (char) (v >> (8 * i));
}

inline void putBe (std::string& out, std::uint64_t v, int bytes)
{
    for (int i = bytes; --i >= 0;)
        out += (char) (v >> (8 * i));
}

// The sample's bytes, in the file's order.
inline void putSample (std::string& out, double x, const Encoding& e, bool bigEndian)
{
    std::uint64_t bits = 0;
    if (e.floating && e.bits == 32)
    {
        const float f = (float) x;
        std::uint32_t u;
        std::memcpy (&u, &f, 4);
        bits = u;
    }
    else if (e.floating)
        std::memcpy (&bits, &x, 8);
    else
        // Left-justified in the word: 12-bit audio takes the top 12 bits of 16.
        bits = (std::uint64_t) (std::int64_t) std::llround (std::ldexp (x, e.bits - 1));
    if (bigEndian)
        putBe (out, bits, e.bits / 8);
    else
        putLe (out, bits, e.bits / 8);
}

// A WAV file's layout, made wrong on purpose where a test asks.
struct WavLayout
{
    bool extensible = false;
    bool dataBeforeFormat = false;
    bool rf64 = false;
    std::optional<std::uint32_t> riffSize, dataSize; // the size fields as written, if not the true ones
    // More chunks (bext, iXML, LIST...), id and body, written between the format and the data.
    std::vector<std::pair<std::string, std::string>> chunks;
};

inline std::string wavBytes (const Channels& c, double rate, const Encoding& e, const WavLayout& layout = {})
{
    const int channels = (int) c.size();
    const int frames = channels > 0 ? (int) c[0].size() : 0;
    const int blockAlign = channels * e.bits / 8;
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            putSample (data, c[(size_t) ch][(size_t) i], e, false);

    const int tag = e.floating ? 3 : 1;
    std::string fmt;
    putLe (fmt, layout.extensible ? 0xfffe : tag, 2);
    putLe (fmt, (std::uint64_t) channels, 2);
    putLe (fmt, (std::uint64_t) rate, 4);
    putLe (fmt, (std::uint64_t) (rate * blockAlign), 4);
    putLe (fmt, (std::uint64_t) blockAlign, 2);
    putLe (fmt, (std::uint64_t) (e.validBits > 0 && !layout.extensible ? e.validBits : e.bits), 2);
    if (layout.extensible)
    {
        putLe (fmt, 22, 2);
        putLe (fmt, (std::uint64_t) (e.validBits > 0 ? e.validBits : e.bits), 2);
        putLe (fmt, channels == 1 ? 4 : 3, 4);
        putLe (fmt, (std::uint64_t) tag, 2);
        fmt += std::string ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    }

    std::string chunks;
    const auto chunk = [&chunks] (const char* id, const std::string& body, std::uint32_t size)
    {
        chunks += id;
        putLe (chunks, size, 4);
        chunks += body;
        if ((body.size() & 1) != 0)
            chunks += '\0';
    };
    if (layout.rf64)
    {
        std::string ds64;
        putLe (ds64, 4 + 8 + 28 + 8 + fmt.size() + 8 + data.size(), 8);
        putLe (ds64, data.size(), 8);
        putLe (ds64, (std::uint64_t) frames, 8);
        putLe (ds64, 0, 4);
        chunk ("ds64", ds64, 28);
    }
    const std::uint32_t dataSize = layout.dataSize.value_or (layout.rf64 ? 0xffffffffu : (std::uint32_t) data.size());
    if (layout.dataBeforeFormat)
        chunk ("data", data, dataSize);
    chunk ("fmt ", fmt, (std::uint32_t) fmt.size());
    for (const auto& [id, body] : layout.chunks)
        chunk (id.c_str(), body, (std::uint32_t) body.size());
    if (!layout.dataBeforeFormat)
        chunk ("data", data, dataSize);

    std::string file = layout.rf64 ? "RF64" : "RIFF";
    putLe (file, layout.riffSize.value_or (layout.rf64 ? 0xffffffffu : (std::uint32_t) (4 + chunks.size())), 4);
    return file + "WAVE" + chunks;
}

// AIFF (or AIFC without compression), big-endian.
inline std::string aiffBytes (const Channels& c, double rate, const Encoding& e, bool aifc)
{
    const int channels = (int) c.size();
    const int frames = channels > 0 ? (int) c[0].size() : 0;
    std::string comm;
    putBe (comm, (std::uint64_t) channels, 2);
    putBe (comm, (std::uint64_t) frames, 4);
    putBe (comm, (std::uint64_t) e.bits, 2);
    // The rate as an 80-bit extended float: exponent, then a 64-bit mantissa with its top bit set.
    int exponent = 0;
    const double mantissa = std::frexp (rate, &exponent);
    putBe (comm, (std::uint64_t) (16383 + exponent - 1), 2);
    putBe (comm, (std::uint64_t) std::ldexp (mantissa, 64), 8);
    if (aifc)
    {
        comm += "NONE";
        comm += std::string ("\x0enot compressed\x00", 16);
    }
    std::string ssnd;
    putBe (ssnd, 0, 4);
    putBe (ssnd, 0, 4);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            putSample (ssnd, c[(size_t) ch][(size_t) i], e, true);

    std::string chunks;
    const auto chunk = [&chunks] (const char* id, const std::string& body)
    {
        chunks += id;
        putBe (chunks, body.size(), 4);
        chunks += body;
        if ((body.size() & 1) != 0)
            chunks += '\0';
    };
    if (aifc)
    {
        std::string version;
        putBe (version, 0xa2805140, 4);
        chunk ("FVER", version);
    }
    chunk ("COMM", comm);
    chunk ("SSND", ssnd);
    std::string file = "FORM";
    putBe (file, 4 + chunks.size(), 4);
    return file + (aifc ? "AIFC" : "AIFF") + chunks;
}

// A WAV file as the tests read it: the samples as numbers in [-1, 1), and how they were stored.
struct WavContents
{
    bool valid = false;
    int formatTag = 0; // 1 integers, 3 floating point (WAVE_FORMAT_EXTENSIBLE resolved)
    int bits = 0;
    double rate = 0.0;
    Channels samples;
};

inline WavContents readWav (const std::string& bytes)
{
    WavContents w;
    const auto le = [&bytes] (size_t at, int n)
    {
        std::uint64_t v = 0;
        for (int i = n; --i >= 0;)
            v = (v << 8) | (unsigned char) bytes[at + (size_t) i];
        return v;
    };
    if (bytes.size() < 12 || (bytes.compare (0, 4, "RIFF") != 0 && bytes.compare (0, 4, "RF64") != 0) ||
        bytes.compare (8, 4, "WAVE") != 0)
        return w;
    int channels = 0, blockAlign = 0;
    std::uint64_t wideData = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto id = bytes.substr (pos, 4);
        std::uint64_t size = le (pos + 4, 4);
        const size_t body = pos + 8;
        if (id == "ds64")
            wideData = le (body + 8, 8);
        else if (id == "fmt ")
        {
            w.formatTag = (int) le (body, 2);
            channels = (int) le (body + 2, 2);
            w.rate = (double) le (body + 4, 4);
            blockAlign = (int) le (body + 12, 2);
            w.bits = (int) le (body + 14, 2);
            if (w.formatTag == 0xfffe)
                w.formatTag = (int) le (body + 24, 2);
        }
        else if (id == "data" && channels > 0)
        {
            if (size == 0xffffffff)
                size = wideData;
            const int width = blockAlign / channels;
            const size_t frames = std::min<size_t> (size, bytes.size() - body) / (size_t) blockAlign;
            w.samples.assign ((size_t) channels, std::vector<double> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    const size_t at = body + i * (size_t) blockAlign + (size_t) (ch * width);
                    const std::uint64_t raw = le (at, width);
                    double x = 0.0;
                    if (w.formatTag == 3 && width == 4)
                    {
                        float f;
                        const auto u = (std::uint32_t) raw;
                        std::memcpy (&f, &u, 4);
                        x = f;
                    }
                    else if (w.formatTag == 3)
                        std::memcpy (&x, &raw, 8);
                    else if (width == 1)
                        x = ((double) raw - 128.0) / 128.0; // 8-bit WAV is unsigned
                    else
                        x = std::ldexp ((double) (std::int64_t) (raw << (64 - 8 * width)), -63);
                    w.samples[(size_t) ch][i] = x;
                }
            w.valid = true;
            return w;
        }
        pos = body + size + (size & 1);
    }
    return w;
}
// A RIFF file's chunks in order, id and body, as far as their sizes are whole (the audio of an
// RF64 file, whose size is in ds64, ends the list).
inline std::vector<std::pair<std::string, std::string>> riffChunks (const std::string& bytes)
{
    std::vector<std::pair<std::string, std::string>> chunks;
    if (bytes.size() < 12 || bytes.compare (8, 4, "WAVE") != 0)
        return chunks;
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        std::uint64_t size = 0;
        for (int i = 4; --i >= 0;)
            size = (size << 8) | (unsigned char) bytes[pos + 4 + (size_t) i];
        if (size == 0xffffffff || pos + 8 + size > bytes.size())
            break;
        chunks.emplace_back (bytes.substr (pos, 4), bytes.substr (pos + 8, (size_t) size));
        pos += 8 + size + (size & 1);
    }
    return chunks;
}

// The fields of a LIST/INFO chunk's body (after "INFO"): id and text, without the text's NULs.
inline std::vector<std::pair<std::string, std::string>> infoFields (const std::string& listBody)
{
    std::vector<std::pair<std::string, std::string>> fields;
    if (listBody.compare (0, 4, "INFO") != 0)
        return fields;
    for (size_t pos = 4; pos + 8 <= listBody.size();)
    {
        std::uint64_t size = 0;
        for (int i = 4; --i >= 0;)
            size = (size << 8) | (unsigned char) listBody[pos + 4 + (size_t) i];
        auto text = listBody.substr (pos + 8, (size_t) size);
        text.erase (std::find (text.begin(), text.end(), '\0'), text.end());
        fields.emplace_back (listBody.substr (pos, 4), text);
        pos += 8 + size + (size & 1);
    }
    return fields;
}
} // namespace za::test
