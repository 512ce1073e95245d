// What a file says about itself survives de-essing: Broadcast WAV and iXML chunks, INFO, Vorbis
// comments, ID3 tags and cover art. The inputs are tagged here by other programs (metaflac,
// vorbiscomment, opusenc, eyeD3) or, for the WAV chunks, byte by byte; the outputs are read back
// by those programs or by the tests' own RIFF reader, never by the libraries za-deess uses.
#include "AudioFileBytes.h"
#include "DeessRunner.h"
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <map>
#include <nlohmann/json.hpp>

namespace
{
using namespace za::test;

// The test signal is made and written at this one encoding, so samples read back from a bypassed
// run can be compared for exact equality.
constexpr Encoding pcm16{false, 16, 0};

// Runs other programs in the test's own folder and hands their files and printed text to the tests
// as byte strings. The commands name files relative to that folder.
class DeessMetadata : public DeessFolderTest
{
protected:
    // The string is built with an explicit length, so NUL bytes inside a WAV, a PNG or a tag
    // survive.
    std::string contents (const std::string& name) const
    {
        juce::MemoryBlock block;
        file (name).loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // Another program's run in the folder (through the shell, for its redirections), which must succeed.
    void shell (const std::string& command) const
    {
        // A fatal assertion leaves only this function, not the test that called it. A caller that
        // cannot go on after a failed command has to ask HasFailure() itself.
        ASSERT_EQ (runProgram ({"sh", "-c", command}, folder), 0) << command;
    }

    // What another program prints.
    std::string printed (const std::string& command) const
    {
        // The redirection is appended to the end, so in a chain of commands only the last one's
        // output is caught.
        shell (command + " > printed.txt");
        auto text = contents ("printed.txt");
        file ("printed.txt").deleteFile();
        return text;
    }
};

// Keeps the list's order, so a comparison with the result also checks the order in which the
// report names things. A JSON null gives an empty vector.
std::vector<std::string> stringsOf (const nlohmann::json& list)
{
    std::vector<std::string> names;
    for (const auto& n : list)
        names.push_back (n.get<std::string>());
    return names;
}

bool contains (const std::vector<std::string>& names, const std::string& name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

// ---------------------------------------------------------------------------------------------
// Broadcast WAV

// A bext chunk's fields as EBU Tech 3285 lays them out.
struct Bext
{
    std::string description, originator, originatorReference, date, time;
    // Counted in samples since midnight, so its meaning depends on the file's sample rate.
    std::uint64_t timeReference = 0;
    std::uint16_t version = 2;
    std::string umid;
    // In hundredths: integrated loudness, loudness range, maximum true peak, maximum momentary and
    // maximum short-term loudness.
    std::int16_t loudness[5] = {};
    std::string codingHistory;
};

// The sum of the widths bextBody writes: 338 for the text fields, 8 for the time reference, 2 for
// the version, 64 for the UMID, 10 for the loudness values and 180 reserved.
constexpr size_t bextFixedSize = 602; // everything before the coding history
// The text fields before it take 256 + 32 + 32 + 10 + 8 bytes.
constexpr size_t timeReferenceAt = 338;

// Cuts text that is too long and fills short text with NULs. Text that fits exactly gets no
// terminator: "13:20:00" in 8 bytes stays as it is.
std::string padded (const std::string& text, size_t width)
{
    auto field = text.substr (0, width);
    field.resize (width, '\0');
    return field;
}

// Writes the fields in their fixed order with no gaps. Changing a width or the order here moves
// the time reference, and then bextFixedSize and timeReferenceAt must change too.
std::string bextBody (const Bext& b)
{
    std::string body = padded (b.description, 256) + padded (b.originator, 32) + padded (b.originatorReference, 32) +
                       padded (b.date, 10) + padded (b.time, 8);
    putLe (body, b.timeReference, 8);
    putLe (body, b.version, 2);
    body += padded (b.umid, 64);
    // The cast keeps the two's complement bits in 16 bits: -2310 becomes 63226, or 0xF6FA.
    for (const auto l : b.loudness)
        putLe (body, (std::uint16_t) l, 2);
    // The reserved bytes bring the body to bextFixedSize, so the coding history starts right after
    // them.
    body += std::string (180, '\0');
    return body + b.codingHistory;
}

// Needs a body of at least 346 bytes, as the indexing is not checked; the test asserts the size
// first.
std::uint64_t timeReferenceIn (const std::string& bextBody)
{
    std::uint64_t v = 0;
    // Goes from the highest byte, index 7, down to 0, since the field is little-endian. The cast
    // to unsigned char stops a byte above 0x7F from being sign-extended over the others.
    for (int i = 8; --i >= 0;)
        v = (v << 8) | (unsigned char) bextBody[timeReferenceAt + (size_t) i];
    return v;
}

// A production WAV as a recorder writes it: 96 kHz, its bext timecode 13:20:00 plus 17 samples
// (past what 32 bits hold), iXML, LIST/INFO, and a cue chunk.
struct ProductionWav
{
    // Kept beside the finished bytes so that the test can compare each part of the output with
    // what went in.
    Bext bext;
    std::string ixml, info, cue;
    Channels samples;
};

ProductionWav productionWav()
{
    ProductionWav w;
    w.bext.description = "Sc 12A Tk 3 boom";
    w.bext.originator = "Field recorder";
    w.bext.originatorReference = "USID0123456789";
    w.bext.date = "2026-03-14";
    w.bext.time = "13:20:00";
    // 48000 seconds at 96 kHz plus 17 gives 4608000017. Cut to 32 bits it would read 313032721,
    // and the odd 17 samples show up any rounding to whole seconds.
    w.bext.timeReference = 96000ull * (13 * 3600 + 20 * 60) + 17;
    // Bytes that are not text, to show that the field is carried as binary. The 17 bytes here are
    // filled to 64 by bextBody.
    w.bext.umid = std::string ("\x06\x0a\x2b\x34\x01\x01\x01\x05", 8) + "umid-rest";
    w.bext.loudness[0] = -2310; // -23.1 LUFS, as measured on the recording
    w.bext.loudness[2] = -150;
    w.bext.codingHistory = "A=PCM,F=96000,W=16,M=stereo,T=Field recorder\r\n";
    w.ixml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><SCENE>12A</SCENE><TAKE>3</TAKE>"
             "<SPEED><TIMECODE_RATE>25/1</TIMECODE_RATE></SPEED></BWFXML>\n";
    // The list's type comes first in the LIST body; the fields follow it.
    w.info = "INFO";
    // Appends one INFO field: id, size, text and its NUL. The size counts the NUL but not the pad
    // byte that keeps the next field on an even offset. "Scene 12A take 3" has 16 characters, so
    // its size is 17 and a pad follows; "Dialogue unit" has size 14 and needs none.
    const auto field = [&w] (const char* id, const std::string& text)
    {
        w.info += id;
        putLe (w.info, text.size() + 1, 4);
        w.info += text + '\0';
        if ((text.size() + 1) % 2 != 0)
            w.info += '\0';
    };
    field ("INAM", "Scene 12A take 3");
    field ("IART", "Dialogue unit");
    field ("ICMT", "boom, slight wind");
    // The count comes first, then one 24-byte entry: id, position, the chunk it points into, chunk
    // start, block start and sample offset.
    putLe (w.cue, 1, 4); // one cue point at sample 24000
    putLe (w.cue, 1, 4);
    putLe (w.cue, 24000, 4);
    w.cue += "data";
    putLe (w.cue, 0, 4);
    putLe (w.cue, 0, 4);
    putLe (w.cue, 24000, 4);
    w.samples = referenceSignal (2, 9600, pcm16);
    return w;
}

std::string bytesOf (const ProductionWav& w)
{
    WavLayout layout;
    // Chunk ids are four characters, so "cue " has a trailing space, which the report's "chunk
    // cue" leaves off.
    layout.chunks = {{"bext", bextBody (w.bext)}, {"iXML", w.ixml}, {"LIST", w.info}, {"cue ", w.cue}};
    return wavBytes (w.samples, 96000.0, pcm16, layout);
}

// Returns the first chunk with the id. A LIST counts only if its type is INFO, since a WAV can
// hold other kinds of LIST. A chunk that is not there gives an empty string, which the callers'
// comparisons then report.
std::string chunkIn (const std::vector<std::pair<std::string, std::string>>& chunks, const std::string& id)
{
    for (const auto& [i, body] : chunks)
        if (i == id && (id != "LIST" || body.compare (0, 4, "INFO") == 0))
            return body;
    return {};
}

// The same bytes go in once as a named file and once through /dev/stdin, and both must give the
// same metadata. Bypass is on so that the samples can be compared too. The second round writes
// over the first round's out.wav.
TEST_F (DeessMetadata, ABroadcastWavKeepsItsBextIxmlAndInfoWithTheTimecodeExact)
{
    const auto w = productionWav();
    write ("take.wav", bytesOf (w));
    for (const auto* how : {"file", "standard input"})
    {
        SCOPED_TRACE (how);
        const bool piped = std::string (how) == "standard input";
        CommandSetup setup;
        if (piped)
            setup.standardInput = bytesOf (w);
        const auto result =
            run ({"--bypass", "on", "--json", piped ? "/dev/stdin" : "take.wav", "-o", "out.wav"}, setup);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto out = contents ("out.wav");
        const auto chunks = riffChunks (out);

        const auto bext = chunkIn (chunks, "bext");
        // Fatal, because the reads below index and cut into the fixed part.
        ASSERT_GE (bext.size(), bextFixedSize);
        EXPECT_EQ (timeReferenceIn (bext), w.bext.timeReference);
        // Every fixed field byte for byte; the coding history goes on, with a line for the output.
        const auto in = bextBody (w.bext);
        EXPECT_EQ (bext.substr (0, bextFixedSize), in.substr (0, bextFixedSize));
        EXPECT_EQ (bext.substr (bextFixedSize, w.bext.codingHistory.size()), w.bext.codingHistory);

        // Whole; libsndfile pads a chunk it writes with NULs to a multiple of 4 bytes, as XML
        // readers of iXML take.
        auto ixml = chunkIn (chunks, "iXML");
        EXPECT_LE (ixml.size(), w.ixml.size() + 3);
        // If the chunk is empty or all NULs, find_last_not_of gives npos, and npos + 1 is 0.
        // Everything is then erased and the comparison below fails in the ordinary way.
        ixml.erase (ixml.find_last_not_of ('\0') + 1);
        EXPECT_EQ (ixml, w.ixml);
        const auto info = infoFields (chunkIn (chunks, "LIST"));
        const std::map<std::string, std::string> fields (info.begin(), info.end());
        // Asking count first turns a missing field into a mismatch with "", where at() alone would
        // throw.
        EXPECT_EQ (fields.count ("INAM") ? fields.at ("INAM") : "", "Scene 12A take 3");
        EXPECT_EQ (fields.count ("IART") ? fields.at ("IART") : "", "Dialogue unit");
        EXPECT_EQ (fields.count ("ICMT") ? fields.at ("ICMT") : "", "boom, slight wind");

        // The audio is untouched by all this.
        const auto audio = readWav (out);
        ASSERT_TRUE (audio.valid);
        EXPECT_EQ (audio.samples, w.samples);

        // With exceptions turned off, output that is not JSON gives a discarded value, so the next
        // line can show what was printed.
        const auto report = nlohmann::json::parse (result.out, nullptr, false);
        ASSERT_FALSE (report.is_discarded()) << result.out;
        const auto& f = report["files"][0];
        const auto kept = stringsOf (f["metadataKept"]);
        // Chunks are reported by their ids, INFO fields by tag names: INAM as TITLE, IART as
        // ARTIST and ICMT as COMMENT.
        for (const auto* name : {"bext", "iXML", "TITLE", "ARTIST", "COMMENT"})
            EXPECT_TRUE (contains (kept, name)) << name;
        // The whole list is compared, so anything else reported as lost fails the test as well.
        EXPECT_EQ (stringsOf (f["metadataNotKept"]), std::vector<std::string> ({"chunk cue"}));
    }
}

// Without --json the losses are told as one sentence, looked for on both output streams. The
// second run, to another name, checks the same losses as separate JSON entries.
TEST_F (DeessMetadata, BroadcastWavToFlacMapsTheTagsAndSaysTheChunksWereNotKept)
{
    write ("take.wav", bytesOf (productionWav()));
    const auto result = run ({"take.wav", "-o", "take.flac"});
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // Each tag is searched for in the whole text, so tags that za-deess or its encoder adds do no
    // harm.
    const auto tags = printed ("metaflac --export-tags-to=- take.flac");
    for (const auto* tag : {"TITLE=Scene 12A take 3", "ARTIST=Dialogue unit", "COMMENT=boom, slight wind"})
        EXPECT_NE (tags.find (tag), std::string::npos) << tag << " in\n" << tags;

    // Said in the report and, for a batch's log, as a warning.
    const auto notKept = "bext, iXML, chunk cue from the input (the .flac output does not carry them)";
    EXPECT_NE (result.out.find ("NOT KEPT   " + std::string (notKept)), std::string::npos) << result.out;
    EXPECT_NE (
        result.err.find ("warning: " + file ("take.flac").getFullPathName().toStdString() + ": not kept: " + notKept),
        std::string::npos)
        << result.err;

    const auto json = run ({"--json", "take.wav", "-o", "again.flac"});
    const auto report = nlohmann::json::parse (json.out, nullptr, false);
    ASSERT_FALSE (report.is_discarded()) << json.out;
    EXPECT_EQ (stringsOf (report["files"][0]["metadataNotKept"]),
               std::vector<std::string> ({"bext", "iXML", "chunk cue"}));
}

// ---------------------------------------------------------------------------------------------
// Tags and cover art, per format

// A small PNG, made by JUCE's own encoder.
std::string coverPng()
{
    juce::Image image (juce::Image::RGB, 6, 4, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (40 * x), (juce::uint8) (60 * y), 200));
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return std::string (static_cast<const char*> (stream.getData()), stream.getDataSize());
}

// Reads four bytes from the given offset without a bounds check, so the caller must know they are
// there.
std::uint32_t bigEndian (const std::string& s, size_t at)
{
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | (unsigned char) s[at + i];
    return v;
}

// The image in a FLAC picture block (as METADATA_BLOCK_PICTURE carries it in Ogg).
std::string pictureBlockImage (const std::string& block)
{
    // Skips the picture type. With "image/png" and "Cover" the offset goes from 4 to 17, then 26,
    // then 42, where the image's length stands; its bytes start at 46.
    size_t at = 4;
    at += 4 + bigEndian (block, at); // MIME type
    at += 4 + bigEndian (block, at); // description
    at += 16;                        // width, height, depth, colours
    return block.substr (at + 4, bigEndian (block, at));
}

// Tags as another program reads them from a file, by their Vorbis comment names.
struct ReadTags
{
    // A multimap, because one name may have several values, such as two ARTIST tags.
    std::multimap<std::string, std::string> tags;
    std::string picture; // the first picture's bytes, or what is known of it
};

// One conversion: how to make the tagged input, what must be read back from the output, and what
// the report must list as lost.
struct TagCase
{
    const char* name;
    const char* input;
    const char* output;
    // Tags the input with another program (the cover is cover.png).
    std::string (*tagCommand)();
    // Only these are looked for; further tags in the output are accepted.
    std::vector<std::pair<std::string, std::string>> expected;
    // False skips the picture check altogether, either because the input has no cover or because
    // the output cannot carry it.
    bool pictureKept;
    // Compared whole and in order; empty means that nothing may be reported as lost.
    std::vector<std::string> notKept;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo (const TagCase& c, std::ostream* os) { *os << c.name; }

class DeessTags : public DeessMetadata, public ::testing::WithParamInterface<TagCase>
{
public:
    // Picks the reading program, or a reader in the tests, by the file's extension, and brings all
    // results to the same tag names so that one list of expected tags serves every format. An
    // unknown extension gives no tags and no picture.
    ReadTags readTags (const std::string& name) const
    {
        ReadTags r;
        // Splits at newlines. Blank lines are kept, a last line without a newline counts, and a
        // final newline adds no empty line.
        const auto lines = [] (const std::string& text)
        {
            std::vector<std::string> list;
            for (size_t start = 0, end; start < text.size(); start = end + 1)
            {
                end = text.find ('\n', start);
                if (end == std::string::npos)
                    end = text.size();
                list.push_back (text.substr (start, end - start));
            }
            return list;
        };
        // Strips the tabs opusinfo indents with and splits at the first '=', so a value may itself
        // contain one. Names are put in capitals because Vorbis comment names ignore case. A line
        // without a name and '=' is dropped.
        const auto addComment = [&r] (std::string line)
        {
            line.erase (0, line.find_first_not_of ('\t'));
            if (const auto eq = line.find ('='); eq != std::string::npos && eq > 0)
                r.tags.emplace (juce::String (line.substr (0, eq)).toUpperCase().toStdString(), line.substr (eq + 1));
        };
        const auto extension = file (name).getFileExtension();
        if (extension == ".flac")
        {
            for (const auto& line : lines (printed ("metaflac --export-tags-to=- " + name)))
                addComment (line);
            // Run directly and not through shell(), so that an export that fails leaves the
            // picture empty without failing the test here.
            if (runProgram ({"metaflac", "--export-picture-to=picture.bin", name}, folder) == 0)
                r.picture = contents ("picture.bin");
        }
        else if (extension == ".ogg")
            for (const auto& line : lines (printed ("vorbiscomment -l " + name)))
            {
                if (line.rfind ("METADATA_BLOCK_PICTURE=", 0) == 0)
                {
                    juce::MemoryOutputStream block;
                    // The 23 characters skipped are "METADATA_BLOCK_PICTURE=". What follows is the
                    // base64 form of a FLAC picture block.
                    if (juce::Base64::convertFromBase64 (block, line.substr (23)))
                        r.picture = pictureBlockImage (
                            std::string (static_cast<const char*> (block.getData()), block.getDataSize()));
                }
                else
                    addComment (line);
            }
        else if (extension == ".opus")
            for (const auto& line : lines (printed ("opusinfo " + name)))
            {
                // opusinfo shows a picture as "TYPE|MIME|DESCRIPTION|WxHxD|<N bytes of image data>".
                if (const auto at = line.find ("METADATA_BLOCK_PICTURE="); at != std::string::npos)
                    r.picture = line.substr (line.rfind ('|') + 1);
                else if (line.rfind ("\t", 0) == 0)
                    addComment (line);
            }
        else if (extension == ".mp3")
        {
            const auto json =
                nlohmann::json::parse (printed ("eyeD3 --plugin=json " + name + " 2>/dev/null"), nullptr, false);
            for (const auto& [key, frame] :
                 std::map<std::string, std::string>{{"title", "TITLE"}, {"artist", "ARTIST"}, {"album", "ALBUM"}})
                if (json.is_object() && json.contains (key))
                {
                    // Several values of a frame come separated by NULs.
                    const auto values = json[key].get<std::string>();
                    // With "Ana", a NUL and "Ben", 7 bytes, the rounds take 0 to 3 and 4 to 7,
                    // then stop at 8. The <= lets an empty frame give one empty value.
                    for (size_t start = 0, end; start <= values.size(); start = end + 1)
                    {
                        end = std::min (values.find ('\0', start), values.size());
                        r.tags.emplace (frame, values.substr (start, end - start));
                    }
                }
            // User text frames (TXXX) by their descriptions, as eyeD3 lists them.
            const auto text = lines (printed ("eyeD3 --no-color " + name + " 2>/dev/null"));
            // The value is on the line after its description, so the last line can never start a
            // pair. The 29 skipped below is the length of the text searched for.
            for (size_t i = 0; i + 1 < text.size(); ++i)
                if (const auto at = text[i].find ("UserTextFrame: [Description: "); at != std::string::npos)
                    r.tags.emplace (text[i].substr (at + 29, text[i].find (']', at) - at - 29), text[i + 1]);
            shell ("mkdir -p pictures && eyeD3 --write-images=pictures " + name + " > /dev/null 2>&1");
            // eyeD3 chooses the file names, so the first file found in the folder is taken.
            for (const auto& entry : juce::RangedDirectoryIterator (file ("pictures"), false))
            {
                r.picture = contents ("pictures/" + entry.getFile().getFileName().toStdString());
                break;
            }
        }
        else if (extension == ".aiff")
        {
            // AIFF's text chunks, big-endian, walked by hand.
            const auto bytes = contents (name);
            const std::map<std::string, std::string> names{{"NAME", "TITLE"}, {"AUTH", "ARTIST"}};
            // The first 12 bytes are the FORM id, its size and the form type.
            for (size_t pos = 12; pos + 8 <= bytes.size();)
            {
                const auto id = bytes.substr (pos, 4);
                const auto size = bigEndian (bytes, pos + 4);
                if (names.count (id) != 0)
                    r.tags.emplace (names.at (id), bytes.substr (pos + 8, size));
                // An odd-sized chunk is followed by a pad byte that its size leaves out: "Ana"
                // takes 8 + 3 + 1 = 12 bytes, "Episode 12" takes 8 + 10 = 18.
                pos += 8 + size + (size & 1);
            }
        }
        else if (extension == ".wav")
        {
            const auto info = infoFields (chunkIn (riffChunks (contents (name)), "LIST"));
            const std::map<std::string, std::string> names{{"INAM", "TITLE"}, {"IART", "ARTIST"}, {"IPRD", "ALBUM"}};
            for (const auto& [id, text] : info)
                if (names.count (id) != 0)
                    r.tags.emplace (names.at (id), text);
        }
        return r;
    }
};

// One second at 48 kHz, which is where the 48000 samples expected after each conversion come from.
// Every case starts its command with this.
const char* const source = "sox -n -r 48000 -c 2 -b 16 src.wav synth 1 sine 440 vol 0.3";

const TagCase tagCases[] = {
    {"flacToFlac",
     "in.flac",
     "out.flac",
     []
     {
         // Two ARTIST tags check that a repeated name keeps both values. The leading 3 in the
         // picture's description is the type for a front cover.
         return std::string (source) + " && flac -s src.wav -o in.flac && metaflac --set-tag='TITLE=Episode 12' "
                                       "--set-tag=ARTIST=Ana --set-tag=ARTIST=Ben --set-tag=SCENE=12A "
                                       "--import-picture-from='3|image/png|Cover||cover.png' in.flac";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}, {"ARTIST", "Ben"}, {"SCENE", "12A"}},
     true,
     {}},
    {"vorbisToVorbis",
     "in.ogg",
     "out.ogg",
     []
     {
         // No cover is put in here, so the case checks the comments alone.
         return std::string (source) + " && oggenc -Q src.wav -o in.ogg && vorbiscomment -w -t 'TITLE=Episode 12' "
                                       "-t 'ALBUM=The Show' -t SCENE=12A in.ogg";
     },
     {{"TITLE", "Episode 12"}, {"ALBUM", "The Show"}, {"SCENE", "12A"}},
     false,
     {}},
    {"opusToOpus",
     "in.opus",
     "out.opus",
     []
     {
         return std::string (source) + " && opusenc --quiet --title 'Episode 12' --artist Ana --comment SCENE=12A "
                                       "--picture '3|image/png|Cover||cover.png' src.wav in.opus";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}, {"SCENE", "12A"}},
     true,
     {}},
    {"mp3ToMp3",
     "in.mp3",
     "out.mp3",
     []
     {
         return std::string (source) + " && lame --quiet src.wav in.mp3 && eyeD3 -Q --title 'Episode 12' --artist Ana "
                                       "--album 'The Show' --user-text-frame SCENE:12A "
                                       "--add-image cover.png:FRONT_COVER:Cover in.mp3 > /dev/null";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}, {"ALBUM", "The Show"}, {"SCENE", "12A"}},
     true,
     {}},
    {"flacToMp3",
     "in.flac",
     "out.mp3",
     []
     {
         // SCENE has no ID3 frame of its own in this check; it is looked for as a user text frame
         // with that description.
         return std::string (source) + " && flac -s src.wav -o in.flac && metaflac --set-tag='TITLE=Episode 12' "
                                       "--set-tag=ARTIST=Ana --set-tag=SCENE=12A "
                                       "--import-picture-from='3|image/png|Cover||cover.png' in.flac";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}, {"SCENE", "12A"}},
     true,
     {}},
    {"mp3ToFlac",
     "in.mp3",
     "out.flac",
     []
     {
         return std::string (source) + " && lame --quiet src.wav in.mp3 && eyeD3 -Q --title 'Episode 12' --artist Ana "
                                       "--album 'The Show' --add-image cover.png:FRONT_COVER:Cover in.mp3 > /dev/null";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}, {"ALBUM", "The Show"}},
     true,
     {}},
    {"flacToVorbis",
     "in.flac",
     "out.ogg",
     []
     {
         return std::string (source) +
                " && flac -s src.wav -o in.flac && metaflac --set-tag='TITLE=Episode 12' "
                "--set-tag=ARTIST=Ana --import-picture-from='3|image/png|Cover||cover.png' in.flac";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}},
     true,
     {}},
    {"flacToAiff",
     "in.flac",
     "out.aiff",
     []
     {
         // The reader knows only the NAME and AUTH chunks, for title and artist, and ALBUM must be
         // reported as lost.
         return std::string (source) + " && flac -s src.wav -o in.flac && metaflac --set-tag='TITLE=Episode 12' "
                                       "--set-tag=ARTIST=Ana --set-tag='ALBUM=The Show' in.flac";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}},
     false,
     {"ALBUM"}},
    {"flacToWav",
     "in.flac",
     "out.wav",
     []
     {
         // Title and artist go into INFO fields, while the free-form tag and the cover must both
         // be named as lost, in this order.
         return std::string (source) + " && flac -s src.wav -o in.flac && metaflac --set-tag='TITLE=Episode 12' "
                                       "--set-tag=ARTIST=Ana --set-tag=SCENE=12A "
                                       "--import-picture-from='3|image/png|Cover||cover.png' in.flac";
     },
     {{"TITLE", "Episode 12"}, {"ARTIST", "Ana"}},
     false,
     {"SCENE", "picture (front cover)"}},
};

TEST_P (DeessTags, AreKeptWhereTheOutputHoldsThemAndNamedWhereItCannot)
{
    const auto& c = GetParam();
    const auto cover = coverPng();
    // Must come before the tag command, which reads cover.png from the folder.
    write ("cover.png", cover);
    shell (c.tagCommand());
    if (HasFailure())
        return;
    const auto result = run ({"--bypass", "on", "--json", c.input, "-o", c.output});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto report = nlohmann::json::parse (result.out, nullptr, false);
    ASSERT_FALSE (report.is_discarded()) << result.out;
    EXPECT_EQ (stringsOf (report["files"][0]["metadataNotKept"]), c.notKept);

    // Tags written into the finished file leave its audio as it was: read back, it is as long
    // as the input (the tag before an MP3's LAME header, Ogg pages laid out anew).
    const auto back = run ({"--bypass", "on", "--json", c.output, "-o", "back.wav"});
    const auto backReport = nlohmann::json::parse (back.out, nullptr, false);
    ASSERT_FALSE (backReport.is_discarded()) << back.out << back.err;
    EXPECT_EQ (backReport["files"][0]["samples"], 48000);

    const auto read = readTags (c.output);
    for (const auto& [name, value] : c.expected)
    {
        // Any one of the values under a name may match, so their order does not matter.
        const auto [from, to] = read.tags.equal_range (name);
        EXPECT_TRUE (std::any_of (from, to, [&wanted = value] (const auto& t) { return t.second == wanted; }))
            << name << "=" << value << " not read back";
    }
    if (!c.pictureKept)
        return;
    // opusinfo prints only the picture's size, so for Opus the length is compared and not the
    // bytes.
    if (std::string (c.output).ends_with (".opus"))
        EXPECT_EQ (read.picture, "<" + std::to_string (cover.size()) + " bytes of image data>");
    else
        EXPECT_TRUE (read.picture == cover)
            << "the cover art is " << read.picture.size() << " bytes, not " << cover.size();
}

// GoogleTest needs these names to be unique and made of letters and digits, so a new case's name
// must be too.
INSTANTIATE_TEST_SUITE_P (Cases, DeessTags, ::testing::ValuesIn (tagCases),
                          [] (const auto& param) { return std::string (param.param.name); });

} // namespace

namespace
{
// Tags go into the output after its audio: a disk that fills up then fails the file like any
// other write error, and the half-tagged file is not left as the result.
TEST_F (DeessMetadata, TagsThatDoNotFitOnTheDiskFailTheFileAndLeaveNothing)
{
    juce::Image image (juce::Image::RGB, 160, 160, false);
    // Noise hardly compresses, so the PNG is large beside the other tags. The fixed seed gives the
    // same image in every run.
    juce::Random random (3);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    file ("cover.png").replaceWithData (png.getData(), png.getDataSize());
    shell (std::string (source) + " && flac -s src.wav -o in.flac && metaflac --set-tag='TITLE=Episode 12' "
                                  "--import-picture-from='3|image/png|Cover||cover.png' in.flac");
    // A run without a limit shows that the conversion works and gives the full size from which the
    // limit is worked out.
    ASSERT_EQ (run ({"in.flac", "-o", "whole.flac"}).exitCode, 0);
    const auto whole = file ("whole.flac").getSize();
    // The output must be larger than the picture alone, or the limit below would not be a useful
    // one.
    ASSERT_GT (whole, (juce::int64) png.getDataSize());

    write ("out.flac", "an earlier result");
    // Taken after out.flac is in place, so the comparison at the end also finds any temporary file
    // left over.
    const auto before = listing (folder);
    CommandSetup setup;
    // If the whole is 150000 bytes and the picture 80000, the limit is 110000: the 70000 bytes of
    // everything else fit, and the write fails partway through the picture.
    setup.fileSizeLimit = (rlim_t) (whole - (juce::int64) png.getDataSize() / 2); // half the picture fits
    const auto result = run ({"in.flac", "-o", "out.flac"}, setup);
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_NE (result.err.find ("write error"), std::string::npos) << result.err;
    EXPECT_EQ (listing (folder), before);
    // The listing alone might not show changed contents, so the earlier result is read as well.
    EXPECT_EQ (file ("out.flac").loadFileAsString(), "an earlier result");
}
} // namespace
