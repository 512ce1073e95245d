// za-deess and the files people have: every kind and damage a test can make, read right or
// refused. The inputs are made here, byte by byte or by other programs (flac, lame, sox,
// oggenc, opusenc); the outputs are read by the tests' own WAV reader or by other programs' decoders.
#include "AudioFileBytes.h"
#include "DeessRunner.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace
{
using namespace za::test;

class DeessFiles : public DeessFolderTest
{
protected:
    WavContents wavOf (const std::string& name) const
    {
        juce::MemoryBlock block;
        file (name).loadFileAsData (block);
        return readWav (std::string (static_cast<const char*> (block.getData()), block.getSize()));
    }

    // Another program's run, which must succeed.
    void tool (const std::vector<std::string>& args) const
    {
        ASSERT_EQ (runProgram (args, folder), 0) << args[0] << " failed";
    }

    // The names in the folder, hidden ones (a temporary file left behind) included.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (const auto& entry : listing (folder))
            list.push_back (entry.substr (0, entry.find (' ')));
        return list;
    }
};

// Every sample of `actual` within `tolerance` of `expected`, for the first `frames` of them.
::testing::AssertionResult sameSamples (const Channels& actual, const Channels& expected, size_t frames,
                                        double tolerance = 0.0)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " channels, not " << expected.size();
    for (size_t ch = 0; ch < actual.size(); ++ch)
    {
        if (actual[ch].size() < frames || expected[ch].size() < frames)
            return ::testing::AssertionFailure() << "fewer than " << frames << " samples";
        for (size_t i = 0; i < frames; ++i)
            if (!(std::abs (actual[ch][i] - expected[ch][i]) <= tolerance)) // NaN is no match either
                return ::testing::AssertionFailure()
                       << "channel " << ch << " sample " << i << ": " << actual[ch][i] << ", not " << expected[ch][i];
    }
    return ::testing::AssertionSuccess();
}

// The true peak (dBTP) of a signal, estimated independently of the product's own meter: every
// sample and three points between each two, by ideal interpolation (a long Hann-windowed sinc).
double truePeakDb (const Channels& c)
{
    constexpr int halfLength = 32;
    double peak = 0.0;
    for (const auto& x : c)
        for (size_t n = 0; n < x.size(); ++n)
        {
            peak = std::max (peak, std::abs (x[n]));
            for (int phase = 1; phase < 4; ++phase)
            {
                double y = 0.0;
                for (int k = -halfLength + 1; k <= halfLength; ++k)
                {
                    const auto i = (std::int64_t) n + k;
                    if (i < 0 || i >= (std::int64_t) x.size())
                        continue;
                    const double t = k - phase / 4.0;
                    const double window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * t / halfLength);
                    y += x[(size_t) i] * std::sin (juce::MathConstants<double>::pi * t) /
                         (juce::MathConstants<double>::pi * t) * window;
                }
                peak = std::max (peak, std::abs (y));
            }
        }
    return 20.0 * std::log10 (peak);
}

size_t loudestIndex (const std::vector<double>& x)
{
    size_t best = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

// ---------------------------------------------------------------------------------------------
// The table of files

// What rendering a made file with the de-esser bypassed must give.
struct Expectation
{
    std::string input = "in.wav";
    Channels samples;            // the input's audio: a whole file comes out as exactly this
    double tolerance = 0.0;      // below 0: a lossy file, whose values are not compared
    bool atLeast = false;        // the output holds at least the input's samples (a decoder's delay stays)
    int formatTag = 0, bits = 0; // the output's WAV sample format, where the case is about it
    std::int64_t nonFinite = 0;  // samples that are not numbers, rendered as silence

    // A damaged file fails naming these; with --partial it renders what is readable (this many
    // samples, where the case knows), which is the start of `samples`.
    bool damaged = false;
    std::vector<std::string> words;
    std::optional<std::int64_t> readable;

    // Nothing of it can be read at all, not even with --partial.
    bool unreadable = false;

    // Words that must not appear in anything the command says (a library's own message).
    std::vector<std::string> notSaid;
    // A whole file with bytes that hold no audio: the report's "ignored" names them so.
    std::vector<std::string> ignored;
    // Damage inside the file: one hole, at this sample of the output, missing what the output
    // lacks of `samples`.
    std::optional<std::int64_t> holeAt;

    // Where the bytes come from when the input is not a plain file.
    std::optional<std::string> throughFifo, throughStandardInput;
};

struct FileCase
{
    const char* name;
    Expectation (*make) (const juce::File& folder);
};

void PrintTo (const FileCase& c, std::ostream* os) { *os << c.name; }

class DeessFileCases : public DeessFiles, public ::testing::WithParamInterface<FileCase>
{
public:
    Expectation make() { return GetParam().make (folder); }
};

// Writes `bytes` under `name`; for the makers, which cannot use the fixture's own helpers.
void put (const juce::File& folder, const std::string& name, const std::string& bytes)
{
    folder.getChildFile (juce::String (name)).replaceWithData (bytes.data(), bytes.size());
}

std::string contentsOf (const juce::File& folder, const std::string& name)
{
    juce::MemoryBlock block;
    folder.getChildFile (juce::String (name)).loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

void makeWith (const std::vector<std::string>& args, const juce::File& folder)
{
    EXPECT_EQ (runProgram (args, folder), 0) << args[0] << " failed";
}

// What a damaged download looks like: 20 bytes flipped, spread over the middle third.
std::string flipAcrossTheMiddleThird (std::string bytes)
{
    const size_t third = bytes.size() / 3;
    for (size_t i = 0; i < 20; ++i)
        bytes[third + i * third / 20] ^= 0x55;
    return bytes;
}

std::uint64_t littleEndianAt (const std::string& bytes, size_t at, int n)
{
    std::uint64_t v = 0;
    for (int i = n; --i >= 0;)
        v = (v << 8) | (unsigned char) bytes[at + (size_t) i];
    return v;
}

// The sample at which the first Ogg page touched by a flip at `firstFlip` begins: the granule
// position of the last page wholly before it (pages found by their capture pattern and laid out
// by their segment tables), less Opus's pre-skip.
std::int64_t oggSampleBefore (const std::string& bytes, size_t firstFlip)
{
    std::int64_t granule = 0, preSkip = 0;
    if (const auto head = bytes.find ("OpusHead"); head != std::string::npos)
        preSkip = (std::int64_t) littleEndianAt (bytes, head + 10, 2);
    for (size_t at = bytes.find ("OggS"); at != std::string::npos; at = bytes.find ("OggS", at + 1))
    {
        const size_t segments = (unsigned char) bytes[at + 26];
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += (unsigned char) bytes[at + 27 + i];
        if (at + length > firstFlip)
            break;
        const auto position = (std::int64_t) littleEndianAt (bytes, at + 6, 8);
        if (position >= 0)
            granule = position;
        at += length - 1;
    }
    return std::max<std::int64_t> (0, granule - preSkip);
}

// Two channel sets one after the other, as a chain of two files plays.
Channels joined (Channels a, const Channels& b)
{
    for (size_t ch = 0; ch < a.size(); ++ch)
        a[ch].insert (a[ch].end(), b[ch].begin(), b[ch].end());
    return a;
}

constexpr Encoding pcm16{false, 16, 0}, pcm24{false, 24, 0}, pcm32{false, 32, 0}, float32{true, 32, 0},
    float64{true, 64, 0};

// The samples a float path gives back: each rounded to 32-bit float on the way through.
Channels throughFloat (Channels c)
{
    for (auto& channel : c)
        for (auto& x : channel)
            x = (double) (float) x;
    return c;
}

// A 16-bit stereo source at 48 kHz, 1 s, for the makers that convert it with another program.
Channels writeSource (const juce::File& folder, int channels = 2, double rate = 48000.0, int frames = 48000)
{
    auto c = referenceSignal (channels, frames, pcm16);
    put (folder, "src.wav", wavBytes (c, rate, pcm16));
    return c;
}

// An Ogg file made by `encoder` from three seconds of source, with bytes flipped across its middle
// third: the pages there fail their checksum and leave a hole where the audio was.
Expectation withDamagedPages (const juce::File& folder, const std::string& name,
                              const std::vector<std::string>& encoder)
{
    Expectation e;
    e.input = name;
    e.samples = writeSource (folder, 2, 48000.0, 144000);
    makeWith (encoder, folder);
    const auto bytes = contentsOf (folder, name);
    put (folder, name, flipAcrossTheMiddleThird (bytes));
    e.damaged = true;
    e.tolerance = -1.0;
    e.holeAt = oggSampleBefore (bytes, bytes.size() / 3);
    e.words = {name, "damaged", "a hole", "samples missing"};
    return e;
}

const FileCase fileCases[] = {
    {"wav16Whole",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 24000, pcm16);
         e.formatTag = 1;
         e.bits = 16;
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm16));
         return e;
     }},
    // head -c: the second half of the file is gone, its header still declares it.
    {"wavCutShort",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 48000, pcm16);
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm16).substr (0, 44 + 4 * 26000 + 2));
         e.damaged = true;
         e.readable = 26000;
         e.words = {"in.wav", "damaged", "ends at sample 26000", "of the 48000", "54 %"};
         return e;
     }},
    // Sizes of a file written as a stream and never filled in: the audio runs to the end.
    {"wavSizesAllOnes",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 11000, pcm16);
         WavLayout layout;
         layout.riffSize = layout.dataSize = 0xffffffffu;
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm16, layout));
         return e;
     }},
    // One flipped bit in the data chunk's size: it declares 131072 bytes more than there are...
    {"wavSizeFlippedLarger",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 24000, pcm16);
         auto bytes = wavBytes (e.samples, 48000.0, pcm16); // 96000 bytes of data: 0x00017700
         bytes[42] ^= 0x02;
         put (folder, "in.wav", bytes);
         e.damaged = true;
         e.readable = 24000;
         e.words = {"in.wav", "ends at sample 24000", "of the 56768"};
         return e;
     }},
    // ... or 65536 bytes fewer: the rest of the audio follows where the next chunk should.
    {"wavSizeFlippedSmaller",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 24000, pcm16);
         auto bytes = wavBytes (e.samples, 48000.0, pcm16);
         bytes[42] ^= 0x01;
         put (folder, "in.wav", bytes);
         e.damaged = true;
         e.readable = 7616;
         e.words = {"in.wav", "declares 30464 bytes", "no chunk", "ends at sample 7616"};
         return e;
     }},
    {"wavDataBeforeFormat",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 12000, pcm24);
         WavLayout layout;
         layout.dataBeforeFormat = true;
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm24, layout));
         e.bits = 24;
         return e;
     }},
    // 12-bit audio in 16-bit words: the same values come back, as 16-bit.
    {"wav12Bit",
     [] (const juce::File& folder)
     {
         Expectation e;
         const Encoding twelve{false, 16, 12};
         e.samples = referenceSignal (1, 22050, twelve);
         put (folder, "in.wav", wavBytes (e.samples, 44100.0, twelve));
         e.formatTag = 1;
         e.bits = 16;
         return e;
     }},
    {"wavFloat64",
     [] (const juce::File& folder)
     {
         Expectation e;
         const auto c = referenceSignal (2, 12000, float64);
         put (folder, "in.wav", wavBytes (c, 48000.0, float64));
         e.samples = throughFloat (c);
         e.formatTag = 3;
         e.bits = 64;
         return e;
     }},
    // 32-bit integers stay integers (through 32-bit float, so to its 24-bit mantissa).
    {"wavInt32",
     [] (const juce::File& folder)
     {
         Expectation e;
         const auto c = referenceSignal (2, 12000, pcm32);
         put (folder, "in.wav", wavBytes (c, 48000.0, pcm32));
         e.samples = throughFloat (c);
         e.formatTag = 1;
         e.bits = 32;
         return e;
     }},
    {"wavExtensible24",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 12000, pcm24);
         WavLayout layout;
         layout.extensible = true;
         put (folder, "in.wav", wavBytes (e.samples, 96000.0, pcm24, layout));
         e.formatTag = 1;
         e.bits = 24;
         return e;
     }},
    {"rf64",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 12000, pcm16);
         WavLayout layout;
         layout.rf64 = true;
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm16, layout));
         return e;
     }},
    // Read by what it holds, not by its name.
    {"wavNamedFlac",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.flac";
         e.samples = referenceSignal (1, 12000, pcm16);
         put (folder, "in.flac", wavBytes (e.samples, 48000.0, pcm16));
         return e;
     }},
    {"aiffCutShort",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.aiff";
         e.samples = referenceSignal (1, 24000, pcm16);
         // FORM (12), COMM (8 + 18), SSND's header (8 + 8), then two bytes a sample.
         put (folder, "in.aiff", aiffBytes (e.samples, 48000.0, pcm16, false).substr (0, 54 + 2 * 15000));
         e.damaged = true;
         e.readable = 15000;
         e.words = {"in.aiff", "ends at sample 15000", "of the 24000"};
         return e;
     }},
    {"aifc24",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.aifc";
         e.samples = referenceSignal (2, 12000, pcm24);
         put (folder, "in.aifc", aiffBytes (e.samples, 44100.0, pcm24, true));
         e.bits = 24;
         return e;
     }},
    {"w64",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.w64";
         e.samples = writeSource (folder);
         makeWith ({"sox", "src.wav", "in.w64"}, folder);
         return e;
     }},
    {"caf",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.caf";
         e.samples = writeSource (folder);
         makeWith ({"sox", "src.wav", "in.caf"}, folder);
         return e;
     }},
    {"flacCutShort",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.flac";
         e.samples = writeSource (folder);
         makeWith ({"flac", "--silent", "-f", "-o", "in.flac", "src.wav"}, folder);
         const auto bytes = contentsOf (folder, "in.flac");
         put (folder, "in.flac", bytes.substr (0, bytes.size() * 6 / 10));
         e.damaged = true;
         e.words = {"in.flac", "damaged", "of the 48000"};
         return e;
     }},
    // head -c 100: STREAMINFO and no audio.
    {"flacCutWithinItsHeader",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.flac";
         e.samples = writeSource (folder);
         makeWith ({"flac", "--silent", "-f", "-o", "in.flac", "src.wav"}, folder);
         put (folder, "in.flac", contentsOf (folder, "in.flac").substr (0, 100));
         e.damaged = e.unreadable = true;
         e.words = {"in.flac", "cannot be read as FLAC", "ends within its metadata"};
         return e;
     }},
    // One flipped byte inside the audio: the frame holding it fails its check.
    {"flacFlippedByteInTheAudio",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.flac";
         e.samples = writeSource (folder);
         makeWith ({"flac", "--silent", "-f", "-o", "in.flac", "src.wav"}, folder);
         auto bytes = contentsOf (folder, "in.flac");
         bytes[bytes.size() * 7 / 10] ^= 0x5a;
         put (folder, "in.flac", bytes);
         e.damaged = true;
         e.tolerance = -1.0; // what is readable lacks a frame in its middle
         e.words = {"in.flac", "damaged", "of the 48000"};
         return e;
     }},
    // A flipped bit in STREAMINFO's length: 2^31 samples (12 hours at 48 kHz) more than there are.
    {"flacLengthWithAFlippedBit",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.flac";
         e.samples = writeSource (folder);
         makeWith ({"flac", "--silent", "-f", "-o", "in.flac", "src.wav"}, folder);
         auto bytes = contentsOf (folder, "in.flac");
         bytes[22] ^= (char) 0x80;
         put (folder, "in.flac", bytes);
         e.damaged = true;
         e.readable = 48000;
         e.words = {"in.flac", "ends at sample 48000", "of the 2147531648"};
         return e;
     }},
    // STREAMINFO declares a quarter of the stream: a decoder that believes it stops there.
    {"flacLengthTooShort",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.flac";
         e.samples = writeSource (folder);
         makeWith ({"flac", "--silent", "-f", "-o", "in.flac", "src.wav"}, folder);
         auto bytes = contentsOf (folder, "in.flac");
         // The length is STREAMINFO's last 36 bits before its MD5: bytes 21 (low half) to 25.
         bytes[21] = (char) (bytes[21] & 0xf0);
         for (int i = 0; i < 4; ++i)
             bytes[(size_t) (22 + i)] = (char) (12000 >> (8 * (3 - i)));
         put (folder, "in.flac", bytes);
         e.damaged = true;
         e.readable = 12000;
         e.words = {"in.flac", "declares 12000 samples", "run to 48000"};
         return e;
     }},
    {"mp3CutShort",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.mp3";
         e.samples = writeSource (folder, 1, 44100.0, 44100);
         makeWith ({"lame", "--quiet", "-V", "2", "src.wav", "in.mp3"}, folder);
         const auto bytes = contentsOf (folder, "in.mp3");
         put (folder, "in.mp3", bytes.substr (0, bytes.size() / 2));
         e.damaged = true;
         e.tolerance = -1.0;
         e.words = {"in.mp3", "damaged", "of the 44100"};
         return e;
     }},
    // Variable bit rate without a Xing header: no length anywhere but in the frames themselves.
    // Loud at first (high bit rates), then silent (low ones): a length guessed from the first
    // frames' rate and the file's size falls far short.
    {"mp3VariableRateWithoutLengthHeader",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.mp3";
         auto c = referenceSignal (1, 44100 * 4, pcm16);
         std::fill (c[0].begin() + 44100 / 5, c[0].end(), 0.0);
         put (folder, "src.wav", wavBytes (c, 44100.0, pcm16));
         makeWith ({"lame", "--quiet", "-t", "-V", "0", "src.wav", "in.mp3"}, folder);
         e.samples = c;
         e.tolerance = -1.0;
         e.atLeast = true;
         return e;
     }},
    // Lossy, but whole: exactly the encoded length comes back (Vorbis and Opus record where their
    // streams end, and Opus its encoder's delay).
    {"vorbis",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.ogg";
         e.samples = writeSource (folder);
         makeWith ({"sox", "src.wav", "in.ogg"}, folder);
         e.tolerance = -1.0;
         return e;
     }},
    {"opus",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.opus";
         e.samples = writeSource (folder);
         makeWith ({"opusenc", "--quiet", "src.wav", "in.opus"}, folder);
         e.tolerance = -1.0;
         return e;
     }},
    {"oggCutShort",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.ogg";
         e.samples = writeSource (folder);
         makeWith ({"sox", "src.wav", "in.ogg"}, folder);
         const auto bytes = contentsOf (folder, "in.ogg");
         put (folder, "in.ogg", bytes.substr (0, bytes.size() * 6 / 10));
         e.damaged = true;
         e.tolerance = -1.0;
         e.words = {"in.ogg", "damaged", "Ogg page"};
         return e;
     }},
    // Pages that fail their checksum are skipped by the decoder, and with them seconds of audio:
    // a hole, where the audio would have been, for what the stream's own length says is missing.
    {"vorbisWithDamagedPages",
     [] (const juce::File& folder)
     { return withDamagedPages (folder, "in.ogg", {"oggenc", "--quiet", "-o", "in.ogg", "src.wav"}); }},
    {"opusWithDamagedPages",
     [] (const juce::File& folder)
     { return withDamagedPages (folder, "in.opus", {"opusenc", "--quiet", "src.wav", "in.opus"}); }},
    // cat a.ogg b.ogg: a chain of two streams, both rendered.
    {"vorbisChain",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.ogg";
         const auto first = writeSource (folder, 2, 48000.0, 30000);
         makeWith ({"oggenc", "--quiet", "--serial", "1", "-o", "a.ogg", "src.wav"}, folder);
         const auto second = writeSource (folder, 2, 48000.0, 20000);
         makeWith ({"oggenc", "--quiet", "--serial", "2", "-o", "b.ogg", "src.wav"}, folder);
         put (folder, "in.ogg", contentsOf (folder, "a.ogg") + contentsOf (folder, "b.ogg"));
         e.samples = joined (first, second);
         e.tolerance = -1.0;
         return e;
     }},
    {"opusChain",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.opus";
         const auto first = writeSource (folder, 1, 48000.0, 30000);
         makeWith ({"opusenc", "--quiet", "--serial", "1", "src.wav", "a.opus"}, folder);
         const auto second = writeSource (folder, 1, 48000.0, 20000);
         makeWith ({"opusenc", "--quiet", "--serial", "2", "src.wav", "b.opus"}, folder);
         put (folder, "in.opus", contentsOf (folder, "a.opus") + contentsOf (folder, "b.opus"));
         e.samples = joined (first, second);
         e.tolerance = -1.0;
         return e;
     }},
    // A chain whose second stream has another rate and channel count: one output cannot hold both.
    {"vorbisChainOfTwoShapes",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.ogg";
         e.samples = writeSource (folder, 2, 48000.0, 30000);
         makeWith ({"oggenc", "--quiet", "--serial", "1", "-o", "a.ogg", "src.wav"}, folder);
         writeSource (folder, 1, 44100.0, 20000);
         makeWith ({"oggenc", "--quiet", "--serial", "2", "-o", "b.ogg", "src.wav"}, folder);
         put (folder, "in.ogg", contentsOf (folder, "a.ogg") + contentsOf (folder, "b.ogg"));
         e.damaged = e.unreadable = true;
         e.words = {"in.ogg", "48000 Hz, 2 channels, then 44100 Hz, 1 channel", "share rate and channels"};
         return e;
     }},
    // cat a.flac b.flac: the decoder stops where the first STREAMINFO says, the second is lost.
    {"flacJoinedToAnother",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.flac";
         e.samples = writeSource (folder);
         makeWith ({"flac", "--silent", "-f", "-o", "in.flac", "src.wav"}, folder);
         const auto first = contentsOf (folder, "in.flac");
         put (folder, "in.flac", first + first);
         e.damaged = true;
         e.readable = 48000;
         e.words = {"in.flac", "damaged", "second FLAC stream begins at byte " + std::to_string (first.size()),
                    "48000 samples its header declares"};
         return e;
     }},
    // Taggers append ID3 tags after the RIFF chunk, outside what its size declares: the audio
    // is whole, and the tag is named as ignored. (A title with an accent, in Latin-1.)
    {"wavWithId3v1TagAfterIt",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 24000, pcm16);
         std::string tag = "TAG\xe9t\xe9";
         tag.resize (128, '\0');
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm16) + tag);
         e.ignored = {"128 bytes after the RIFF chunk", "ID3v1"};
         return e;
     }},
    {"wavWithId3v2TagAfterIt",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (1, 24000, pcm24);
         std::string tag ("ID3\x04\x00\x00\x00\x00\x00\x16", 10);
         tag += std::string ("TIT2\x00\x00\x00\x0c\x00\x00\x03", 11) + "A title   ";
         tag.resize (32, '\0');
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm24) + tag);
         e.bits = 24;
         e.ignored = {"32 bytes after the RIFF chunk", "ID3"};
         return e;
     }},
    // A complete MP3 with bytes after its last frame that are no frame: what decodes is the
    // whole of it, and the rest is named.
    {"mp3WithJunkAfterIt",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.mp3";
         e.samples = writeSource (folder, 1, 44100.0, 44100);
         makeWith ({"lame", "--quiet", "-V", "2", "src.wav", "in.mp3"}, folder);
         const auto mp3 = contentsOf (folder, "in.mp3");
         std::string junk;
         for (int i = 0; i < 2048; ++i)
             junk += (char) (i & 0xff);
         put (folder, "in.mp3", mp3 + junk);
         e.tolerance = -1.0;
         e.ignored = {"2048 bytes after the last MPEG frame", "from byte " + std::to_string (mp3.size())};
         e.notSaid = {"Warning:", "resync"};
         return e;
     }},
    // head -c: the end of a CAF's data chunk is gone; what is there is rendered with --partial.
    {"cafCutInTheMiddle",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.caf";
         e.samples = writeSource (folder);
         makeWith ({"sox", "src.wav", "in.caf"}, folder);
         const auto bytes = contentsOf (folder, "in.caf");
         // The data chunk's body: an edit count (4 bytes), then 4 bytes a frame.
         const auto audio = bytes.find ("data") + 12 + 4;
         put (folder, "in.caf", bytes.substr (0, audio + 4 * 20000 + 3));
         e.damaged = true;
         e.readable = 20000;
         e.words = {"in.caf", "damaged", "ends at sample 20000", "of the 48000"};
         return e;
     }},
    {"cafCutAtNinetyPercent",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.caf";
         e.samples = writeSource (folder);
         makeWith ({"sox", "src.wav", "in.caf"}, folder);
         const auto bytes = contentsOf (folder, "in.caf");
         const auto audio = bytes.find ("data") + 12 + 4;
         const auto cut = bytes.size() * 9 / 10;
         put (folder, "in.caf", bytes.substr (0, cut));
         e.damaged = true;
         e.readable = (std::int64_t) (cut - audio) / 4;
         e.words = {"in.caf", "damaged", "of the 48000"};
         return e;
     }},
    // A CAF written as a stream: its data chunk's size is -1, and the audio runs to the end.
    {"cafWrittenAsAStream",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.caf";
         e.samples = writeSource (folder);
         makeWith ({"sox", "src.wav", "in.caf"}, folder);
         auto bytes = contentsOf (folder, "in.caf");
         bytes.replace (bytes.find ("data") + 4, 8, 8, '\xff');
         put (folder, "in.caf", bytes);
         return e;
     }},
    // Cut inside its first frames (the Xing frame): nothing to render, said as what it is.
    {"mp3CutWithinItsFirstFrame",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.mp3";
         e.samples = writeSource (folder, 1, 44100.0, 44100);
         makeWith ({"lame", "--quiet", "-V", "2", "src.wav", "in.mp3"}, folder);
         put (folder, "in.mp3", contentsOf (folder, "in.mp3").substr (0, 300));
         e.damaged = e.unreadable = true;
         e.words = {"in.mp3", "cannot be read as MP3", "ends before its first complete MPEG frame"};
         e.notSaid = {"regular file", "pipe"};
         return e;
     }},
    // A frame halfway whose header claims 44.1 kHz in a 48 kHz stream (one bit of its rate
    // cleared): decoding stops there, said in our words.
    {"mp3WithAFrameOfAnotherRate",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.input = "in.mp3";
         e.samples = writeSource (folder, 2, 48000.0, 144000);
         makeWith ({"lame", "--quiet", "-V", "2", "src.wav", "in.mp3"}, folder);
         auto bytes = contentsOf (folder, "in.mp3");
         // MPEG-1 Layer III frames at 48 kHz, one after another: 144 * bit rate / rate bytes, and
         // a padding byte where the header's padding bit says.
         static constexpr int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
         std::vector<size_t> frames;
         for (size_t at = 0; at + 4 <= bytes.size() && (unsigned char) bytes[at] == 0xff;)
         {
             const auto third = (unsigned char) bytes[at + 2];
             frames.push_back (at);
             at += (size_t) (144 * kbps[third >> 4] * 1000 / 48000 + ((third >> 1) & 1));
         }
         EXPECT_GT (frames.size(), 100u);
         bytes[frames[frames.size() / 2] + 2] ^= 0x04;
         put (folder, "in.mp3", bytes);
         e.damaged = true;
         e.tolerance = -1.0;
         e.words = {"in.mp3", "damaged", "a frame partway claims 44100 Hz"};
         e.notSaid = {"Unable to set up output format", "error:"};
         return e;
     }},
    // A WAV whose "WAVE" mark is damaged, holding audio that happens to look like MPEG frames
    // (here it is MP3 bytes): named as the damaged WAV it is.
    {"wavHeaderDamagedAroundMpegLikeAudio",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = writeSource (folder, 1, 44100.0, 44100);
         makeWith ({"lame", "--quiet", "-V", "2", "src.wav", "x.mp3"}, folder);
         const auto mp3 = contentsOf (folder, "x.mp3");
         auto bytes = wavBytes (referenceSignal (1, (int) mp3.size() / 2, pcm16), 44100.0, pcm16);
         bytes.replace (44, mp3.size() / 2 * 2, mp3.substr (0, mp3.size() / 2 * 2));
         bytes[9] = 'a';
         put (folder, "in.wav", bytes);
         e.damaged = e.unreadable = true;
         e.words = {"in.wav", "cannot be read as WAV", "RIFF header is damaged"};
         e.notSaid = {"MP3"};
         return e;
     }},
    // Cut within its header, or with the fmt chunk's name damaged: said of the file, not in the
    // reading library's words.
    {"wavCutWithinItsHeader",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 1000, pcm16);
         put (folder, "in.wav", wavBytes (e.samples, 48000.0, pcm16).substr (0, 30));
         e.damaged = e.unreadable = true;
         e.words = {"in.wav", "cannot be read as WAV", "\"fmt \" chunk declares 16 bytes; the file holds 10"};
         e.notSaid = {"Error in WAV", "Short 'fmt '"};
         return e;
     }},
    {"wavWithoutItsFormatChunk",
     [] (const juce::File& folder)
     {
         Expectation e;
         e.samples = referenceSignal (2, 1000, pcm16);
         auto bytes = wavBytes (e.samples, 48000.0, pcm16);
         bytes[12] = 'F';
         put (folder, "in.wav", bytes);
         e.damaged = e.unreadable = true;
         e.words = {"in.wav", "cannot be read as WAV", "no fmt chunk"};
         e.notSaid = {"Error in WAV", "No 'data' chunk marker"};
         return e;
     }},
    // A sample that is not a number is silence, and only that sample.
    {"notANumberAndInfinity",
     [] (const juce::File& folder)
     {
         Expectation e;
         auto c = referenceSignal (2, 24000, float32);
         c[0][1000] = std::numeric_limits<double>::quiet_NaN();
         c[1][5000] = std::numeric_limits<double>::infinity();
         c[0][20000] = -std::numeric_limits<double>::infinity();
         put (folder, "in.wav", wavBytes (c, 48000.0, float32));
         c[0][1000] = c[1][5000] = c[0][20000] = 0.0;
         e.samples = c;
         e.nonFinite = 3;
         e.formatTag = 3;
         e.bits = 32;
         return e;
     }},
    {"fifo",
     [] (const juce::File&)
     {
         Expectation e;
         e.samples = referenceSignal (2, 24000, pcm16);
         e.throughFifo = wavBytes (e.samples, 48000.0, pcm16);
         return e;
     }},
    // /dev/stdin is a link to this (some containers lack the link).
    {"standardInput",
     [] (const juce::File&)
     {
         Expectation e;
         e.input = "/proc/self/fd/0";
         e.samples = referenceSignal (1, 24000, pcm24);
         e.throughStandardInput = wavBytes (e.samples, 48000.0, pcm24);
         return e;
     }},
};

// Writes `bytes` into the FIFO once a reader has opened it (within a time limit).
void feedFifo (const juce::File& fifo, const std::string& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int fd = -1;
    while ((fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    if (fd < 0)
        return;
    ::fcntl (fd, F_SETFL, 0);
    writeAllAndClose (fd, bytes);
}

TEST_P (DeessFileCases, GivesTheRightSamplesOrTheRightError)
{
    const auto e = make();
    ASSERT_FALSE (HasFailure());
    const auto inputs = names();

    // Renders with the de-esser bypassed: the output is the input, delayed back into place.
    const auto render = [&] (std::vector<std::string> extra)
    {
        std::vector<std::string> args{"--bypass", "on", "--json"};
        args.insert (args.end(), extra.begin(), extra.end());
        args.insert (args.end(), {e.input, "-o", "out.wav"});
        CommandSetup setup;
        setup.standardInput = e.throughStandardInput;
        std::thread feeder;
        if (e.throughFifo)
        {
            EXPECT_EQ (::mkfifo (file (e.input).getFullPathName().toRawUTF8(), 0600), 0);
            feeder = std::thread (feedFifo, file (e.input), *e.throughFifo);
        }
        auto result = run (args, setup);
        if (feeder.joinable())
            feeder.join();
        if (e.throughFifo)
            file (e.input).deleteFile();
        return result;
    };

    const auto checkOutput = [&] (const CommandResult& result, size_t frames)
    {
        const auto report = nlohmann::json::parse (result.out, nullptr, false);
        ASSERT_FALSE (report.is_discarded()) << result.out;
        const auto& r = report["files"][0];
        if (e.atLeast)
            frames = std::max (frames, r["samples"].get<size_t>());
        EXPECT_EQ (r["samples"], frames);
        EXPECT_EQ (r["nonFiniteSamples"], e.nonFinite);
        const auto out = wavOf ("out.wav");
        ASSERT_TRUE (out.valid);
        if (e.formatTag != 0)
        {
            EXPECT_EQ (out.formatTag, e.formatTag);
        }
        if (e.bits != 0)
        {
            EXPECT_EQ (out.bits, e.bits);
        }
        ASSERT_EQ (out.samples.size(), e.samples.size());
        EXPECT_EQ (out.samples[0].size(), frames);
        if (e.tolerance >= 0.0)
        {
            EXPECT_TRUE (sameSamples (out.samples, e.samples, frames, e.tolerance));
        }
    };

    const auto saysNone = [&e] (const CommandResult& result)
    {
        for (const auto& words : e.notSaid)
            EXPECT_EQ ((result.err + result.out).find (words), std::string::npos)
                << "'" << words << "' said in: " << result.err;
    };

    if (!e.damaged)
    {
        const auto result = render ({});
        ASSERT_EQ (result.exitCode, 0) << result.err;
        checkOutput (result, e.samples[0].size());
        saysNone (result);
        const auto report = nlohmann::json::parse (result.out, nullptr, false);
        ASSERT_FALSE (report.is_discarded());
        const auto& r = report["files"][0];
        EXPECT_TRUE (r["complete"].get<bool>());
        if (e.ignored.empty())
        {
            EXPECT_TRUE (r["ignored"].is_null()) << r["ignored"];
        }
        else
        {
            ASSERT_TRUE (r["ignored"].is_string()) << r["ignored"];
            EXPECT_NE (result.err.find ("ignored"), std::string::npos) << result.err;
            for (const auto& words : e.ignored)
            {
                EXPECT_NE (r["ignored"].get<std::string>().find (words), std::string::npos) << r["ignored"];
                EXPECT_NE (result.err.find (words), std::string::npos) << result.err;
            }
        }
        return;
    }

    // Damaged: refused, saying where it broke, and nothing written.
    const auto refused = render ({});
    saysNone (refused);
    EXPECT_EQ (refused.exitCode, 1) << refused.err;
    for (const auto& words : e.words)
        EXPECT_NE (refused.err.find (words), std::string::npos) << "'" << words << "' not in: " << refused.err;
    EXPECT_EQ (names(), inputs);

    // --partial renders what is readable and says it is not the whole.
    const auto partial = render ({"--partial"});
    if (e.unreadable)
    {
        EXPECT_EQ (partial.exitCode, 1) << partial.err;
        EXPECT_EQ (names(), inputs);
        return;
    }
    ASSERT_EQ (partial.exitCode, 0) << partial.err;
    EXPECT_NE (partial.err.find ("damaged"), std::string::npos) << partial.err;
    const auto report = nlohmann::json::parse (partial.out, nullptr, false);
    ASSERT_FALSE (report.is_discarded()) << partial.out;
    const auto& r = report["files"][0];
    EXPECT_FALSE (r["complete"].get<bool>());
    EXPECT_TRUE (r["damage"].is_string());
    const auto rendered = r["samples"].get<size_t>();
    EXPECT_LT (rendered, e.samples[0].size() + (e.readable ? 1 : 0));
    if (e.readable)
    {
        EXPECT_EQ (rendered, (size_t) *e.readable);
    }
    saysNone (partial);
    if (e.holeAt)
    {
        // Where the lost pages' audio began, and what the readable audio lacks of the whole.
        ASSERT_EQ (r["holes"].size(), 1u) << r["holes"];
        const auto& hole = r["holes"][0];
        EXPECT_EQ (hole["atSample"].get<std::int64_t>(), *e.holeAt);
        EXPECT_EQ (hole["missingSamples"].get<size_t>() + rendered, e.samples[0].size());
        EXPECT_GT (hole["missingSamples"].get<size_t>(), 0u);
        EXPECT_NEAR (hole["atSeconds"].get<double>(), (double) *e.holeAt / 48000.0, 1e-4);
        EXPECT_EQ (r["declaredSamples"], e.samples[0].size());
    }
    else
    {
        EXPECT_TRUE (r["holes"].empty()) << r["holes"];
    }
    checkOutput (partial, rendered);
}

INSTANTIATE_TEST_SUITE_P (Cases, DeessFileCases, ::testing::ValuesIn (fileCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// In a folder run a file with a hole fails alone, beside the files that render; with --partial
// the text report places the hole where the lost page's audio began.
TEST_F (DeessFiles, AFileWithAHoleFailsAloneInAFolderRunAndPartialReportsTheHole)
{
    const auto source = writeSource (folder, 2, 48000.0, 144000);
    tool ({"oggenc", "--quiet", "-o", "whole.ogg", "src.wav"});
    const auto bytes = contentsOf (folder, "whole.ogg");
    write ("holed.ogg", flipAcrossTheMiddleThird (bytes));
    ASSERT_TRUE (file ("out").createDirectory());

    const auto refused = run ({"--bypass", "on", "whole.ogg", "holed.ogg", "-o", "out", "--format", "wav"});
    EXPECT_EQ (refused.exitCode, 1) << refused.err;
    EXPECT_NE (refused.err.find ("holed.ogg: damaged: a hole"), std::string::npos) << refused.err;
    EXPECT_EQ (wavOf ("out/whole.wav").samples.at (0).size(), source[0].size());
    EXPECT_FALSE (file ("out/holed.wav").exists());

    const auto partial = run ({"--bypass", "on", "--partial", "holed.ogg", "-o", "out", "--format", "wav"});
    ASSERT_EQ (partial.exitCode, 0) << partial.err;
    const auto at = oggSampleBefore (bytes, bytes.size() / 3);
    char seconds[32];
    std::snprintf (seconds, sizeof seconds, "%.3f s", (double) at / 48000.0);
    const auto line = "  hole       at " + std::string (seconds) + " (sample " + std::to_string (at) + "): ";
    const auto where = partial.out.find (line);
    ASSERT_NE (where, std::string::npos) << line << " not in:\n" << partial.out;
    EXPECT_NE (partial.out.find ("DAMAGED"), std::string::npos) << partial.out;
    // The line ends with how many samples are missing: what the output lacks of the whole.
    const auto missing = std::stoll (partial.out.substr (partial.out.find ('(', where + line.size()) + 1));
    EXPECT_EQ ((std::int64_t) wavOf ("out/holed.wav").samples.at (0).size() + missing, (std::int64_t) source[0].size());
}

// ---------------------------------------------------------------------------------------------
// MP3: in and out, lined up to the sample where LAME's header says how

struct Mp3Case
{
    const char* name;
    int rate, channels;
};

void PrintTo (const Mp3Case& c, std::ostream* os) { *os << c.name; }

class DeessMp3 : public DeessFiles, public ::testing::WithParamInterface<Mp3Case>
{
};

// An impulse in silence, encoded by LAME, comes out of za-deess at its own index and in a file
// of the original length; written as MP3 by za-deess and decoded by LAME, likewise. MPEG-2 and
// 2.5 (8 to 24 kHz) are as common for speech as MPEG-1.
TEST_P (DeessMp3, AnImpulseComesOutAtItsOwnIndexFromAndIntoMp3)
{
    const auto& c = GetParam();
    const int frames = c.rate / 2, impulseAt = frames / 3 + 17;
    Channels source ((size_t) c.channels, std::vector<double> ((size_t) frames, 0.0));
    for (auto& channel : source)
        channel[(size_t) impulseAt] = 0.5;
    write ("src.wav", wavBytes (source, c.rate, pcm16));
    const auto kHz = juce::String (c.rate / 1000.0).toStdString();
    tool ({"lame", "--quiet", "-V", "2", "--resample", kHz, "src.wav", "in.mp3"});

    const auto fromMp3 = run ({"--bypass", "on", "in.mp3", "-o", "fromMp3.wav"});
    ASSERT_EQ (fromMp3.exitCode, 0) << fromMp3.err;
    const auto decoded = wavOf ("fromMp3.wav");
    ASSERT_EQ (decoded.samples.size(), (size_t) c.channels);
    EXPECT_EQ (decoded.rate, c.rate);
    for (const auto& channel : decoded.samples)
    {
        EXPECT_EQ (channel.size(), (size_t) frames);
        EXPECT_EQ (loudestIndex (channel), (size_t) impulseAt);
    }

    const auto toMp3 = run ({"--bypass", "on", "src.wav", "-o", "out.mp3"});
    ASSERT_EQ (toMp3.exitCode, 0) << toMp3.err;
    tool ({"lame", "--quiet", "--decode", "out.mp3", "lameDecoded.wav"});
    const auto byLame = wavOf ("lameDecoded.wav");
    ASSERT_EQ (byLame.samples.size(), (size_t) c.channels);
    for (const auto& channel : byLame.samples)
    {
        EXPECT_EQ (channel.size(), (size_t) frames);
        EXPECT_EQ (loudestIndex (channel), (size_t) impulseAt);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, DeessMp3,
                          ::testing::Values (Mp3Case{"mono8k", 8000, 1}, Mp3Case{"stereo8k", 8000, 2},
                                             Mp3Case{"mono16k", 16000, 1}, Mp3Case{"stereo16k", 16000, 2},
                                             Mp3Case{"mono22k", 22050, 1}, Mp3Case{"stereo22k", 22050, 2},
                                             Mp3Case{"mono24k", 24000, 1}, Mp3Case{"stereo24k", 24000, 2},
                                             Mp3Case{"mono32k", 32000, 1}, Mp3Case{"stereo32k", 32000, 2},
                                             Mp3Case{"mono44k", 44100, 1}, Mp3Case{"stereo44k", 44100, 2},
                                             Mp3Case{"mono48k", 48000, 1}, Mp3Case{"stereo48k", 48000, 2}),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// Opus and Vorbis written by za-deess, decoded by their own tools, line up with the input too.
TEST_F (DeessFiles, OpusAndVorbisOutputsLineUpWithTheInput)
{
    const int frames = 24000, impulseAt = 9001;
    Channels source (2, std::vector<double> ((size_t) frames, 0.0));
    source[0][(size_t) impulseAt] = source[1][(size_t) impulseAt] = 0.5;
    write ("src.wav", wavBytes (source, 48000.0, pcm16));

    ASSERT_EQ (run ({"--bypass", "on", "src.wav", "-o", "out.opus"}).exitCode, 0);
    tool ({"opusdec", "--quiet", "out.opus", "opus.wav"});
    ASSERT_EQ (run ({"--bypass", "on", "src.wav", "-o", "out.ogg"}).exitCode, 0);
    tool ({"sox", "out.ogg", "-b", "16", "vorbis.wav"});
    for (const char* name : {"opus.wav", "vorbis.wav"})
    {
        const auto decoded = wavOf (name);
        ASSERT_EQ (decoded.samples.size(), 2u) << name;
        EXPECT_EQ (decoded.samples[0].size(), (size_t) frames) << name;
        EXPECT_EQ (loudestIndex (decoded.samples[0]), (size_t) impulseAt) << name;
    }

    // Opus has rates of its own: another is refused with them named, and nothing is left.
    write ("cd.wav", wavBytes (source, 44100.0, pcm16));
    const auto before = names();
    const auto refused = run ({"cd.wav", "-o", "cd.opus"});
    EXPECT_EQ (refused.exitCode, 1);
    for (const char* words : {"cd.opus", "Opus cannot be written at 44100 Hz", "48000"})
        EXPECT_NE (refused.err.find (words), std::string::npos) << words << " not in: " << refused.err;
    EXPECT_EQ (names(), before);
}

// --bits chooses integers or floating point; without it 32-bit integers stay integers.
TEST_F (DeessFiles, BitsChoosesIntegersOrFloatingPoint)
{
    const auto c = referenceSignal (1, 4800, pcm24);
    write ("in.wav", wavBytes (c, 48000.0, pcm24));
    const struct
    {
        const char* bits;
        int tag, depth;
    } cases[] = {{"32", 1, 32}, {"32f", 3, 32}, {"64f", 3, 64}, {"16", 1, 16}, {"8", 1, 8}};
    for (const auto& k : cases)
    {
        ASSERT_EQ (run ({"--bypass", "on", "--bits", k.bits, "in.wav", "-o", "out.wav"}).exitCode, 0) << k.bits;
        const auto out = wavOf ("out.wav");
        EXPECT_EQ (out.formatTag, k.tag) << k.bits;
        EXPECT_EQ (out.bits, k.depth) << k.bits;
        // Deeper formats hold the 24-bit samples exactly; shallower ones to their own step.
        const double step = k.depth < 24 && k.tag == 1 ? std::ldexp (1.0, 1 - k.depth) : 0.0;
        EXPECT_TRUE (sameSamples (out.samples, c, c[0].size(), step / 2 + 1e-12)) << k.bits;
    }
}

// ---------------------------------------------------------------------------------------------
// Clipping

// 24 dB of output gain on 16-bit speech at half scale: most of it passes full scale. The report
// says how much was clipped and how far past full scale it went, and measures what was written.
TEST_F (DeessFiles, ClippingIsReportedAndTheOutputIsMeasuredAsWritten)
{
    const auto c = referenceSignal (2, 48000, pcm16);
    write ("in.wav", wavBytes (c, 48000.0, pcm16));
    const auto result = run ({"--json", "--outGain", "24", "in.wav", "-o", "out.wav"});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto report = nlohmann::json::parse (result.out);
    const auto& over = report["files"][0]["overFullScale"];
    const auto out = wavOf ("out.wav");

    // Counted in the file: the samples at full scale (a clipped one is -1 or 32767 / 32768).
    std::int64_t atFullScale = 0;
    for (const auto& channel : out.samples)
        for (double x : channel)
            atFullScale += x <= -1.0 || x >= 32767.0 / 32768.0 ? 1 : 0;
    EXPECT_TRUE (over["clipped"].get<bool>());
    EXPECT_GT (over["samples"].get<std::int64_t>(), 0);
    EXPECT_LE (over["samples"].get<std::int64_t>(), atFullScale);
    EXPECT_GT (over["samples"].get<std::int64_t>(), atFullScale * 9 / 10);
    EXPECT_GT (over["peakDbfs"].get<double>(), 6.0);
    // The true peak out is that of the file as written (clipped), not of the signal before.
    const double truePeak = report["files"][0]["loudness"]["output"]["truePeakDbtp"].get<double>();
    EXPECT_NEAR (truePeak, truePeakDb (out.samples), 1.0);
    EXPECT_LT (truePeak, over["peakDbfs"].get<double>() - 6.0);
    EXPECT_NE (result.err.find ("clipped"), std::string::npos) << result.err;

    const auto text = run ({"--outGain", "24", "in.wav", "-o", "out2.wav"});
    EXPECT_NE (text.out.find ("CLIPPED"), std::string::npos) << text.out;
    // Floating point keeps what passes full scale, and says so.
    const auto kept = run ({"--json", "--bits", "32f", "--outGain", "24", "in.wav", "-o", "out3.wav"});
    const auto keptReport = nlohmann::json::parse (kept.out);
    EXPECT_FALSE (keptReport["files"][0]["overFullScale"]["clipped"].get<bool>());
    EXPECT_GT (keptReport["files"][0]["overFullScale"]["samples"].get<std::int64_t>(), 0);
}

// A NaN in a float file is one silent sample: the audio around it is de-essed as usual, and the
// input's loudness is still measured.
TEST_F (DeessFiles, ANotANumberSampleMutesNothingAroundIt)
{
    auto c = referenceSignal (1, 48000, float32);
    const size_t at = 24000;
    c[0][at] = std::numeric_limits<double>::quiet_NaN();
    write ("in.wav", wavBytes (c, 48000.0, float32));
    const auto result = run ({"--json", "in.wav", "-o", "out.wav"});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto report = nlohmann::json::parse (result.out);
    EXPECT_EQ (report["files"][0]["nonFiniteSamples"], 1);
    EXPECT_TRUE (report["files"][0]["loudness"]["input"]["integratedLufs"].is_number());
    const auto out = wavOf ("out.wav");
    ASSERT_EQ (out.samples.size(), 1u);
    // 31 ms either side of it (the span that went silent before) still holds the signal.
    double inEnergy = 0.0, outEnergy = 0.0;
    for (size_t i = at - 1500; i < at + 1500; ++i)
    {
        if (i != at)
            inEnergy += c[0][i] * c[0][i];
        outEnergy += out.samples[0][i] * out.samples[0][i];
    }
    EXPECT_GT (outEnergy, 0.25 * inEnergy);
}
} // namespace
