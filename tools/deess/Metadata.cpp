#include "Metadata.h"
#include "Failure.h"
#include "OutputFile.h"
#include "PendingFile.h"
#include "SndfileOpen.h"
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <sndfile.h>
#include <string_view>
#include <sys/stat.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

namespace deess
{
namespace
{
// Room for a long coding history: each tool a file passes through adds a line to it.
using BroadcastInfo = SF_BROADCAST_INFO_VAR (16384);

struct Picture
{
    int type = 3; // the codes ID3 and FLAC share: 3 is the front cover
    std::string mime, description, data;
    int width = 0, height = 0, depth = 0, colours = 0; // FLAC's own, 0 where unknown
};

// The strings libsndfile keeps in a WAV's LIST/INFO chunk, by the tag names they travel under.
// The names after the first are other formats' words for the same thing. AIFF has text chunks for
// a few of them only (NAME, AUTH, ANNO, (c), APPL); libsndfile takes the others and drops them.
struct SndfileString
{
    int type;
    std::array<const char*, 2> names;
    bool inAiff;
};
constexpr SndfileString sndfileStrings[] = {
    {SF_STR_TITLE, {"TITLE", nullptr}, true},
    {SF_STR_ARTIST, {"ARTIST", nullptr}, true},
    {SF_STR_ALBUM, {"ALBUM", nullptr}, false},
    {SF_STR_COMMENT, {"COMMENT", "DESCRIPTION"}, true},
    {SF_STR_DATE, {"DATE", nullptr}, false},
    {SF_STR_TRACKNUMBER, {"TRACKNUMBER", nullptr}, false},
    {SF_STR_GENRE, {"GENRE", nullptr}, false},
    {SF_STR_COPYRIGHT, {"COPYRIGHT", nullptr}, true},
    {SF_STR_LICENSE, {"LICENSE", nullptr}, false},
    // TagLib's name for ID3's TSSE; Vorbis comments say ENCODER.
    {SF_STR_SOFTWARE, {"ENCODING", "ENCODER"}, true},
};

const SndfileString* sndfileStringNamed (const std::string& name)
{
    for (const auto& s : sndfileStrings)
        for (const auto* n : s.names)
            if (n != nullptr && name == n)
                return &s;
    return nullptr;
}

// XML and other chunks a WAV carries whole, byte for byte: iXML (the recorder's scene, take,
// track names and timecode), axml (EBU's XML) and _PMX (XMP).
constexpr const char* wholeChunks[] = {"iXML", "axml", "_PMX"};
constexpr sf_count_t maxWholeChunk = 16 << 20;

// Chunks that are the file's own structure, or what za-deess writes anew or carries otherwise.
constexpr const char* structureChunks[] = {"fmt ", "data", "fact", "ds64", "JUNK", "junk", "PAD ",
                                           "pad ", "FLLR", "PEAK", "bext", "LIST", "RIFF", "WAVE"};

std::string pictureName (int type)
{
    static const char* const names[] = {"other",
                                        "file icon",
                                        "other file icon",
                                        "front cover",
                                        "back cover",
                                        "leaflet page",
                                        "media",
                                        "lead artist",
                                        "artist",
                                        "conductor",
                                        "band",
                                        "composer",
                                        "lyricist",
                                        "recording location",
                                        "during recording",
                                        "during performance",
                                        "screen capture",
                                        "bright coloured fish",
                                        "illustration",
                                        "band logo",
                                        "publisher logo"};
    return std::string ("picture (") + (type >= 0 && type <= 20 ? names[type] : "other") + ")";
}

// Text from a WAV or AIFF header: UTF-8 where it is that, else read as Latin-1, which old
// INFO chunks are written in.
std::string asUtf8 (const char* text)
{
    const auto length = std::strlen (text);
    if (juce::CharPointer_UTF8::isValidString (text, (int) length))
        return std::string (text, length);
    std::string out;
    for (const auto byte : std::string_view (text, length))
    {
        const auto c = (unsigned char) byte;
        if (c < 0x80)
            out += (char) c;
        else
            out += {(char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f))};
    }
    return out;
}

std::string utf8 (const TagLib::String& s) { return s.to8Bit (true); }
TagLib::String taglibText (const std::string& s) { return TagLib::String (s, TagLib::String::UTF8); }
std::string bytesOf (const TagLib::ByteVector& v) { return std::string (v.data(), v.size()); }
TagLib::ByteVector byteVector (const std::string& s) { return TagLib::ByteVector (s.data(), (unsigned) s.size()); }

// libsndfile reads the input through these, with pread: the decoder's reads are not disturbed.
struct DescriptorReader
{
    int fd;
    sf_count_t length, position = 0;
};

SF_VIRTUAL_IO descriptorIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [] (void* p) -> sf_count_t { return static_cast<DescriptorReader*> (p)->length; };
    io.seek = [] (sf_count_t offset, int whence, void* p) -> sf_count_t
    {
        auto* r = static_cast<DescriptorReader*> (p);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->position : r->length;
        if (base + offset < 0)
            return -1;
        return r->position = base + offset;
    };
    io.read = [] (void* data, sf_count_t count, void* p) -> sf_count_t
    {
        auto* r = static_cast<DescriptorReader*> (p);
        const auto n = ::pread (r->fd, data, (size_t) count, (off_t) r->position);
        if (n <= 0)
            return 0;
        r->position += n;
        return n;
    };
    io.write = [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [] (void* p) -> sf_count_t { return static_cast<DescriptorReader*> (p)->position; };
    return io;
}

// TagLib writes the finished output through this, straight onto the pending file: a write
// the disk refuses is noted there and fails the file (TagLib's own file stream buffers its writes
// and never learns of one that fails as it closes).
class PendingStream : public TagLib::IOStream
{
public:
    explicit PendingStream (const PendingFile& target)
        : file (target)
        , path (target.temporary().getFullPathName().toStdString())
    {
    }

    TagLib::FileName name() const override { return path.c_str(); }
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    long tell() const override { return (long) file.seek (0, SEEK_CUR); }
    long length() override { return (long) file.size(); }
    void truncate (long size) override { file.truncate (size); }
    void writeBlock (const TagLib::ByteVector& data) override { file.write (data.data(), data.size()); }

    void seek (long offset, Position from) override
    {
        file.seek (offset, from == Beginning ? SEEK_SET : from == Current ? SEEK_CUR : SEEK_END);
    }

    TagLib::ByteVector readBlock (unsigned long size) override
    {
        TagLib::ByteVector data ((unsigned) size, 0);
        unsigned done = 0;
        while (done < size)
        {
            const auto n = file.read (data.data() + done, size - done);
            if (n <= 0)
                break;
            done += (unsigned) n;
        }
        data.resize (done);
        return data;
    }

    // Replaces `replace` bytes at `start` with `data`, moving what follows. The audio after a
    // growing tag is moved from its end backwards a block at a time, in fixed memory.
    void insert (const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override
    {
        if (data.size() < replace)
            removeBlock (start + data.size(), replace - data.size());
        else if (data.size() > replace)
        {
            const auto by = (long) (data.size() - replace);
            const long from = (long) (start + replace);
            for (long end = length(); end > from;)
            {
                const auto n = std::min<long> (block, end - from);
                end -= n;
                seek (end, Beginning);
                const auto moved = readBlock ((unsigned long) n);
                seek (end + by, Beginning);
                writeBlock (moved);
            }
        }
        seek ((long) start, Beginning);
        writeBlock (data);
    }

    void removeBlock (unsigned long start, unsigned long size) override
    {
        const long total = length();
        for (long from = (long) (start + size); from < total;)
        {
            const auto n = std::min<long> (block, total - from);
            seek (from, Beginning);
            const auto moved = readBlock ((unsigned long) n);
            seek (from - (long) size, Beginning);
            writeBlock (moved);
            from += n;
        }
        truncate (std::max<long> ((long) start, total - (long) size));
    }

private:
    static constexpr long block = 1 << 20;
    const PendingFile& file;
    std::string path;
};

bool isWav (const std::string& kind) { return kind == "WAV" || kind == "RF64"; }
} // namespace

struct Metadata::Contents
{
    // Tag names and their values, in the input's order.
    std::vector<std::pair<std::string, std::vector<std::string>>> tags;
    std::vector<Picture> pictures;
    std::unique_ptr<BroadcastInfo> bext;
    std::vector<std::pair<std::string, std::string>> chunks; // id and body, from wholeChunks
    // An MP3's ID3v2 frames as they were (and the ID3 version they are written in): an MP3 output
    // keeps every one of them, chapters and private frames included.
    std::vector<std::pair<unsigned, std::string>> id3Frames;
    // What the input has that only its own kind of file can hold, named for the report when the
    // output cannot ("ID3 frame CHAP", "chunk cue").
    std::vector<std::string> ownKindOnly;

    void addTags (const TagLib::PropertyMap& map)
    {
        for (const auto& [key, values] : map)
        {
            std::vector<std::string> texts;
            for (const auto& v : values)
                texts.push_back (utf8 (v));
            if (!texts.empty())
                tags.emplace_back (utf8 (key), std::move (texts));
        }
    }

    TagLib::PropertyMap tagMap() const
    {
        TagLib::PropertyMap map;
        for (const auto& [key, values] : tags)
        {
            TagLib::StringList list;
            for (const auto& v : values)
                list.append (taglibText (v));
            map.insert (taglibText (key), list);
        }
        return map;
    }

    void readSndfile (int fd, const std::string& kind)
    {
        struct stat info
        {
        };
        if (::fstat (fd, &info) != 0)
            return;
        DescriptorReader reader{fd, (sf_count_t) info.st_size};
        auto io = descriptorIo();
        SF_INFO sfInfo{};
        const auto opened = openSndfile (io, SFM_READ, sfInfo, &reader);
        if (opened.file == nullptr)
            return;
        SNDFILE* file = opened.file;

        auto broadcast = std::make_unique<BroadcastInfo>();
        std::memset (broadcast.get(), 0, sizeof (BroadcastInfo));
        if (sf_command (file, SFC_GET_BROADCAST_INFO, broadcast.get(), sizeof (BroadcastInfo)) == SF_TRUE)
            bext = std::move (broadcast);

        for (const auto& s : sndfileStrings)
            if (const char* text = sf_get_string (file, s.type); text != nullptr && *text != 0)
                tags.push_back ({s.names[0], {asUtf8 (text)}});

        if (isWav (kind))
            for (auto* it = sf_get_chunk_iterator (file, nullptr); it != nullptr; it = sf_next_chunk_iterator (it))
            {
                // libsndfile names a chunk only as it hands over its body: asked for a byte of it
                // first, so that the audio (and RIFF, the whole file) is never read here. Asked
                // for none, libsndfile divides by zero; an empty chunk holds nothing to keep.
                SF_CHUNK_INFO chunk{};
                char none = 0;
                chunk.data = &none;
                if (sf_get_chunk_size (it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen == 0)
                    continue;
                const auto length = chunk.datalen;
                chunk.datalen = 1;
                if (sf_get_chunk_data (it, &chunk) != SF_ERR_NO_ERROR)
                    continue;
                const std::string id (chunk.id, std::min<unsigned> (chunk.id_size, 4));
                const auto listed = [&id] (const auto& ids)
                { return std::any_of (std::begin (ids), std::end (ids), [&id] (const char* c) { return id == c; }); };
                // A size a damaged header gives is not to be allocated: past the file's end, or
                // past what any XML a recorder writes takes, the chunk is named as not kept.
                const bool whole =
                    listed (wholeChunks) && length <= std::min<sf_count_t> (reader.length, maxWholeChunk);
                if (listed (wholeChunks) && !whole)
                {
                    ownKindOnly.push_back (id);
                    continue;
                }
                if (!whole && id != "LIST")
                {
                    if (!listed (structureChunks))
                        ownKindOnly.push_back ("chunk " + juce::String (id).trimEnd().toStdString());
                    continue;
                }
                std::string body (whole ? length : std::min (length, 4u), '\0');
                chunk.data = body.data();
                chunk.datalen = (unsigned) body.size();
                if (body.empty() || sf_get_chunk_data (it, &chunk) != SF_ERR_NO_ERROR)
                    continue;
                body.resize (chunk.datalen);
                if (whole)
                    chunks.emplace_back (id, std::move (body));
                else if (body != "INFO")
                    // Other lists than INFO: markers' labels (adtl) and the like.
                    ownKindOnly.push_back ("chunk LIST " + body);
            }
        sf_close (file);
    }

    void readFlac (TagLib::IOStream& stream)
    {
        TagLib::FLAC::File file (&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid())
            return;
        if (auto* comment = file.xiphComment())
            addTags (comment->properties());
        for (const auto* p : file.pictureList())
            pictures.push_back ({(int) p->type(), utf8 (p->mimeType()), utf8 (p->description()), bytesOf (p->data()),
                                 p->width(), p->height(), p->colorDepth(), p->numColors()});
    }

    void readXiph (TagLib::Ogg::XiphComment* comment)
    {
        if (comment == nullptr)
            return;
        addTags (comment->properties());
        for (const auto* p : comment->pictureList())
            pictures.push_back ({(int) p->type(), utf8 (p->mimeType()), utf8 (p->description()), bytesOf (p->data()),
                                 p->width(), p->height(), p->colorDepth(), p->numColors()});
    }

    void readMp3 (TagLib::IOStream& stream)
    {
        TagLib::MPEG::File file (&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid())
            return;
        const auto properties = file.properties(); // ID3v2, with ID3v1 and APE where it has them
        addTags (properties);
        if (auto* id3 = file.ID3v2Tag())
        {
            const auto version = id3->header()->majorVersion();
            for (const auto* frame : id3->frameList())
                id3Frames.emplace_back (version, bytesOf (frame->render()));
            for (const auto* frame : id3->frameList ("APIC"))
                if (const auto* p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*> (frame))
                    pictures.push_back (
                        {(int) p->type(), utf8 (p->mimeType()), utf8 (p->description()), bytesOf (p->picture())});
        }
        for (const auto& id : properties.unsupportedData())
            if (id != "APIC")
                ownKindOnly.push_back ("ID3 frame " + utf8 (id));
    }
};

Metadata::Metadata()
    : contents (std::make_unique<Contents>())
{
}
Metadata::~Metadata() = default;
Metadata::Metadata (Metadata&&) noexcept = default;
Metadata& Metadata::operator= (Metadata&&) noexcept = default;

Metadata Metadata::read (int fd, const std::string& kind)
{
    Metadata m;
    auto& c = *m.contents;
    if (kind == "FLAC" || kind == "Ogg" || kind == "MP3")
    {
        // The descriptor's own file, even one that has no name any more (a FIFO's copy).
        const auto path = "/proc/self/fd/" + std::to_string (fd);
        const auto stream = [&path] { return std::make_unique<TagLib::FileStream> (path.c_str(), true); };
        if (kind == "FLAC")
            c.readFlac (*stream());
        else if (kind == "MP3")
            c.readMp3 (*stream());
        else
        {
            const auto vorbisStream = stream();
            TagLib::Ogg::Vorbis::File vorbis (vorbisStream.get(), false);
            if (vorbis.isValid())
                c.readXiph (vorbis.tag());
            else
            {
                const auto opusStream = stream();
                TagLib::Ogg::Opus::File opus (opusStream.get(), false);
                if (opus.isValid())
                    c.readXiph (opus.tag());
            }
        }
    }
    else
        c.readSndfile (fd, kind);
    return m;
}

void Metadata::keep (const std::string& name)
{
    if (std::find (keptNames.begin(), keptNames.end(), name) == keptNames.end())
        keptNames.push_back (name);
}

void Metadata::lose (const std::string& name)
{
    if (std::find (notKeptNames.begin(), notKeptNames.end(), name) == notKeptNames.end())
        notKeptNames.push_back (name);
}

void Metadata::writeBeforeAudio (sf_private_tag* output, const OutputKind& kind)
{
    if (kind.name != "WAV" && kind.name != "AIFF")
        return;
    const bool wav = kind.name == "WAV";
    auto& c = *contents;

    if (c.bext)
    {
        // Every field as it was. libsndfile adds a line for the output's coding to the coding
        // history, as EBU R98 asks of every step a recording goes through.
        // Told the size the coding history takes: libsndfile refuses the whole of the struct.
        const auto size = offsetof (BroadcastInfo, coding_history) +
                          std::min<std::size_t> (c.bext->coding_history_size, sizeof (c.bext->coding_history) - 1);
        if (wav && sf_command (output, SFC_SET_BROADCAST_INFO, c.bext.get(), (int) size) == SF_TRUE)
            keep ("bext");
        else
            lose ("bext");
    }
    for (auto& [id, body] : c.chunks)
    {
        SF_CHUNK_INFO chunk{};
        std::memcpy (chunk.id, id.data(), 4);
        chunk.id_size = 4;
        chunk.data = body.data(); // lives as long as this object, past the file's closing
        chunk.datalen = (unsigned) body.size();
        if (wav && sf_set_chunk (output, &chunk) == SF_ERR_NO_ERROR)
            keep (id);
        else
            lose (id);
    }

    std::vector<int> used;
    for (const auto& [name, values] : c.tags)
    {
        const auto* s = sndfileStringNamed (name);
        if (s == nullptr || (!wav && !s->inAiff) || std::find (used.begin(), used.end(), s->type) != used.end())
        {
            lose (name);
            continue;
        }
        // INFO holds one text per field: several artists become one list.
        std::string text;
        for (const auto& v : values)
            text += (text.empty() ? "" : "; ") + v;
        if (sf_set_string (output, s->type, text.c_str()) == 0)
        {
            used.push_back (s->type);
            keep (name);
        }
        else
            lose (name);
    }
    for (const auto& p : c.pictures)
        lose (pictureName (p.type));
    // Markers and other chunks libsndfile does not write; ID3 frames that are not tags.
    for (const auto& name : c.ownKindOnly)
        lose (name);
}

void Metadata::writeAfterAudio (const PendingFile& written, const OutputKind& kind)
{
    if (kind.name == "WAV" || kind.name == "AIFF")
        return;
    auto& c = *contents;
    if (c.bext)
        lose ("bext");
    for (const auto& chunk : c.chunks)
        lose (chunk.first);
    const bool mp3 = kind.name == "MP3";
    const bool framesAsTheyWere = mp3 && !c.id3Frames.empty();
    for (const auto& name : c.ownKindOnly)
        if (framesAsTheyWere && name.rfind ("ID3 frame ", 0) == 0)
            keep (name);
        else
            lose (name);
    if (c.tags.empty() && c.pictures.empty() && !framesAsTheyWere)
        return;

    PendingStream stream (written);
    const auto failed = [&written] (const char* what)
    {
        return Failure (written.target().getFullPathName().toStdString() + ": " + what +
                        " (the tags from the input could not be written)");
    };
    const auto keepAll = [this, &c] (const TagLib::PropertyMap& refused)
    {
        for (const auto& [name, values] : c.tags)
            if (refused.contains (taglibText (name)))
                lose (name);
            else
                keep (name);
        for (const auto& p : c.pictures)
            keep (pictureName (p.type));
    };
    const auto flacPicture = [] (const Picture& p)
    {
        auto* picture = new TagLib::FLAC::Picture();
        picture->setType ((TagLib::FLAC::Picture::Type) p.type);
        picture->setMimeType (taglibText (p.mime));
        picture->setDescription (taglibText (p.description));
        picture->setData (byteVector (p.data));
        picture->setWidth (p.width);
        picture->setHeight (p.height);
        picture->setColorDepth (p.depth);
        picture->setNumColors (p.colours);
        return picture;
    };

    bool saved = false;
    if (kind.name == "FLAC")
    {
        TagLib::FLAC::File file (&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid())
            throw failed ("cannot be read back as FLAC");
        const auto refused = file.xiphComment (true)->setProperties (c.tagMap());
        for (const auto& p : c.pictures)
            file.addPicture (flacPicture (p));
        keepAll (refused);
        saved = file.save();
    }
    else if (kind.name == "Opus" || kind.name == "Ogg Vorbis")
    {
        const auto tagOgg = [&] (auto& file)
        {
            if (!file.isValid())
                throw failed ("cannot be read back as Ogg");
            const auto refused = file.tag()->setProperties (c.tagMap());
            for (const auto& p : c.pictures)
                file.tag()->addPicture (flacPicture (p));
            keepAll (refused);
            return file.save();
        };
        if (kind.name == "Opus")
        {
            TagLib::Ogg::Opus::File file (&stream, false);
            saved = tagOgg (file);
        }
        else
        {
            TagLib::Ogg::Vorbis::File file (&stream, false);
            saved = tagOgg (file);
        }
    }
    else if (mp3)
    {
        TagLib::MPEG::File file (&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid())
            throw failed ("cannot be read back as MP3");
        auto* tag = file.ID3v2Tag (true);
        if (framesAsTheyWere)
        {
            for (const auto& [version, bytes] : c.id3Frames)
            {
                TagLib::ID3v2::Header header;
                header.setMajorVersion (version);
                if (auto* frame = TagLib::ID3v2::FrameFactory::instance()->createFrame (byteVector (bytes), &header))
                    tag->addFrame (frame);
            }
            keepAll ({});
        }
        else
        {
            keepAll (tag->setProperties (c.tagMap()));
            for (const auto& p : c.pictures)
            {
                auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
                frame->setTextEncoding (TagLib::String::UTF8);
                frame->setType ((TagLib::ID3v2::AttachedPictureFrame::Type) p.type);
                frame->setMimeType (taglibText (p.mime));
                frame->setDescription (taglibText (p.description));
                frame->setPicture (byteVector (p.data));
                tag->addFrame (frame);
            }
        }
        // ID3v2.4: every frame an input has is kept (2.3 would drop the ones it lacks).
        saved = file.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                           TagLib::File::DoNotDuplicate);
    }
    // A write that failed is named by the pending file's own check, as "write error (...)".
    if (!saved && written.failure().empty())
        throw failed ("cannot be saved");
}
} // namespace deess
