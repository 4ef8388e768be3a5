/*
 * Carries tags, cover pictures and chapters from a source recording to an encoded output. Reading
 * fills one RecordingMetadata: TagLib, chosen by file extension, gives fields and pictures, raw
 * tag bytes mend text that is not valid UTF-8, and libavformat gives the chapters. Writing is
 * chosen by TagForm instead and turns the same structure into ID3v2 frames, Vorbis comments or MP4
 * items. The list of common field names limits what is read and repaired. Exceptions stop at the
 * outer functions: reading then gives an empty result, writing an error text.
 */
#include "encode/metadata.h"

#include "encode/raw_tags.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/av_decoder.h"
#include "platform/file_ops.h"
#include "localisation/utf8.h"

namespace zv {

namespace {

namespace fs = std::filesystem;

// Keeps the dot, so "Book.MP3" gives ".mp3"; a name without an extension gives "". The cast to
// unsigned char is needed because std::tolower is undefined for negative values.
std::string lower_extension(const std::string& path) {
    std::string ext = path_text(to_path(path).extension());
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }
std::string utf8(const TagLib::String& text) { return text.to8Bit(true); }
// Both directions copy by length, not up to a zero byte, so picture data passes through whole.
std::string bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }
TagLib::ByteVector bytes(const std::string& s) {
    return TagLib::ByteVector(s.data(), static_cast<unsigned int>(s.size()));
}

// ---- reading -------------------------------------------------------------

void read_fields(const TagLib::PropertyMap& properties, RecordingMetadata& meta) {
    // Only the common names are taken. A field whose values are all empty is not set, so whatever
    // `meta` already held for it stays.
    for (const std::string& name : common_field_names()) {
        auto it = properties.find(utf8(name));
        if (it == properties.end()) continue;
        std::vector<std::string> values;
        for (const auto& v : it->second)
            if (!v.isEmpty()) values.push_back(utf8(v));
        if (!values.empty()) meta.fields[name] = std::move(values);
    }
}

void read_id3_pictures(TagLib::ID3v2::Tag* tag, RecordingMetadata& meta) {
    if (!tag) return;
    for (auto* frame : tag->frameList("APIC")) {
        // A frame filed under APIC need not have been parsed as a picture, hence the checked cast.
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!apic || apic->picture().isEmpty()) continue;
        meta.pictures.push_back({utf8(apic->mimeType()), utf8(apic->description()), static_cast<int>(apic->type()),
                                 bytes(apic->picture())});
    }
}

// Serves both FLAC picture blocks and the pictures inside a Vorbis comment. The list's objects
// stay with the TagLib file, so their data is copied out.
void read_flac_pictures(const TagLib::List<TagLib::FLAC::Picture*>& list, RecordingMetadata& meta) {
    for (auto* p : list) {
        if (!p || p->data().isEmpty()) continue;
        meta.pictures.push_back({utf8(p->mimeType()), utf8(p->description()), static_cast<int>(p->type()),
                                 bytes(p->data())});
    }
}

void read_mp4_pictures(TagLib::MP4::Tag* tag, RecordingMetadata& meta) {
    if (!tag || !tag->contains("covr")) return;
    for (const auto& art : tag->item("covr").toCoverArtList()) {
        if (art.data().isEmpty()) continue;
        const char* mime = art.format() == TagLib::MP4::CoverArt::PNG ? "image/png"
                           : art.format() == TagLib::MP4::CoverArt::BMP ? "image/bmp"
                           : art.format() == TagLib::MP4::CoverArt::GIF ? "image/gif"
                                                                        : "image/jpeg";
        // MP4 covers carry neither a type nor a description; 3 is the front cover in the picture
        // types ID3v2 and FLAC share.
        meta.pictures.push_back({mime, "", 3, bytes(art.data())});
    }
}

// The bytes the raw readers need: an MP3's ID3v2 tag, or a FLAC's marker
// and its VORBIS_COMMENT block (the pictures before it are skipped unread).
std::string tag_bytes(const fs::path& file, bool flac) {
    // An empty result means there is no such tag or, for a FLAC, that its comment block is cut
    // short. A cut-off ID3v2 tag is given as far as it goes.
    std::ifstream in(file, std::ios::binary);
    char head[10] = {};
    if (!in.read(head, flac ? 4 : 10)) return {};
    if (!flac) {
        if (std::string_view(head, 3) != "ID3") return {};
        std::uint32_t size = 0;
        // ID3v2 writes its size as four bytes of seven bits each: 00 00 02 01 is 2 * 128 + 1 =
        // 257. The ten header bytes are not part of it.
        for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(head[i]) & 0x7F);
        std::string tag(10 + std::size_t{size}, '\0');
        std::copy(head, head + 10, tag.begin());
        in.read(tag.data() + 10, size);
        tag.resize(10 + static_cast<std::size_t>(in.gcount()));
        return tag;
    }
    if (std::string_view(head, 4) != "fLaC") return {};
    for (;;) {
        unsigned char block[4];
        if (!in.read(reinterpret_cast<char*>(block), 4)) return {};
        // Each FLAC metadata block starts with one byte of type and last-block flag, then a 24-bit
        // big-endian length: 00 01 02 is 258.
        const std::size_t length = std::size_t{block[1]} << 16 | std::size_t{block[2]} << 8 | block[3];
        if ((block[0] & 0x7F) == 4) {
            std::string out = "fLaC";
            // The copy is marked as the last block, whatever the file said, because no other block
            // follows it in the returned bytes.
            out.push_back(static_cast<char>(0x80 | 4));
            out.append(reinterpret_cast<const char*>(block) + 1, 3);
            const std::size_t at = out.size();
            out.resize(at + length);
            if (!in.read(out.data() + at, static_cast<std::streamsize>(length))) return {};
            return out;
        }
        // After the last metadata block comes audio, which must not be read as block headers.
        if (block[0] & 0x80) return {};
        in.seekg(static_cast<std::streamoff>(length), std::ios::cur);
    }
}

// Fields whose text the tag library could not take as UTF-8 and so left
// out or empty: read again from the tag's bytes, as Latin-1.
void repair_invalid_text(const std::vector<RawTagText>& raw, RecordingMetadata& meta) {
    // Collects every text of a field, valid ones too, because a repair replaces the whole field.
    // With two ARTIST values of which only the second is invalid, both are written back in tag
    // order.
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> repaired;
    const auto& common = common_field_names();
    for (const auto& r : raw) {
        if (std::find(common.begin(), common.end(), r.field) == common.end()) continue;
        bool was_invalid = false;
        values[r.field].push_back(utf8_or_latin1(r.bytes, was_invalid));
        // A field with several invalid values is still listed once.
        if (was_invalid && std::find(repaired.begin(), repaired.end(), r.field) == repaired.end())
            repaired.push_back(r.field);
    }
    for (const auto& field : repaired) {
        meta.fields[field] = values[field];
        meta.repaired_fields.push_back(field);
    }
}

// Tags and pictures through TagLib, by the file's extension.
void read_tags(const std::string& path, RecordingMetadata& meta) {
    const std::string ext = lower_extension(path);
    // TagLib takes wide names on Windows, which the native path form gives;
    // a narrow one would go through the system's code page.
    const fs::path file = to_path(path);
    // Points into `file`, which must therefore outlive every use of `name` below.
    const TagLib::FileName name = file.c_str();
    if (ext == ".mp3") {
        {
            // The inner scope closes TagLib's file before tag_bytes opens the same path again.
            TagLib::MPEG::File f(name);
            if (!f.isValid()) return;
            read_fields(f.properties(), meta);
            read_id3_pictures(f.ID3v2Tag(), meta);
        }
        repair_invalid_text(id3v2_utf8_text_frames(tag_bytes(file, false)), meta);
    } else if (ext == ".wav") {
        TagLib::RIFF::WAV::File f(name);
        if (!f.isValid()) return;
        // The ID3 chunk is the fuller of the two; INFO fills what it lacks.
        if (f.hasInfoTag()) read_fields(f.InfoTag()->properties(), meta);
        if (f.hasID3v2Tag()) {
            RecordingMetadata id3;
            read_fields(f.ID3v2Tag()->properties(), id3);
            for (auto& [key, values] : id3.fields) meta.fields[key] = std::move(values);
            read_id3_pictures(f.ID3v2Tag(), meta);
        }
    } else if (ext == ".flac") {
        {
            TagLib::FLAC::File f(name);
            if (!f.isValid()) return;
            read_fields(f.properties(), meta);
            read_flac_pictures(f.pictureList(), meta);
            // The comment's pictures count only when there are no picture blocks, so a cover
            // stored both ways is not taken twice.
            if (meta.pictures.empty() && f.xiphComment()) read_flac_pictures(f.xiphComment()->pictureList(), meta);
        }
        repair_invalid_text(flac_vorbis_comments(tag_bytes(file, true)), meta);
    } else if (ext == ".ogg" || ext == ".oga" || ext == ".opus") {
        // An .ogg may hold Vorbis or Opus; each reader refuses the other.
        auto read_xiph = [&](TagLib::Ogg::XiphComment* tag) {
            if (!tag) return;
            read_fields(tag->properties(), meta);
            read_flac_pictures(tag->pictureList(), meta);
        };
        // Each reader is closed before the next opens the file: on Windows
        // TagLib opens for writing when it may, which bars a second opening.
        {
            TagLib::Ogg::Opus::File opus(name);
            if (opus.isValid()) return read_xiph(opus.tag());
        }
        {
            TagLib::Ogg::Vorbis::File vorbis(name);
            if (vorbis.isValid()) return read_xiph(vorbis.tag());
        }
        TagLib::Ogg::FLAC::File oggflac(name);
        if (oggflac.isValid()) read_xiph(oggflac.tag());
    } else if (ext == ".m4a" || ext == ".m4b" || ext == ".mp4" || ext == ".aac") {
        TagLib::MP4::File f(name);
        if (!f.isValid()) return;
        read_fields(f.properties(), meta);
        read_mp4_pictures(f.tag(), meta);
    }
}

// Chapters as libavformat reads them from every container (ID3 CHAP frames,
// Vorbis CHAPTERxxx comments, MP4 chapter lists), in milliseconds.
void read_chapters(const std::string& path, RecordingMetadata& meta) {
    silence_av_log();
    AVFormatContext* fmt = nullptr;
    // On failure libavformat frees the context itself, so there is nothing to close.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return;
    // Chapters come with the header. Vorbis comments give only starts: each
    // chapter then ends where the next begins, the last with the recording.
    std::int64_t duration_ms = -1;
    for (unsigned i = 0; i < fmt->nb_chapters; ++i) {
        const AVChapter* c = fmt->chapters[i];
        Chapter chapter;
        // Rescales from the container's own unit: a start of 66150 in units of 1/44100 s becomes
        // 1500 ms.
        chapter.start_ms = av_rescale_q(c->start, c->time_base, AVRational{1, 1000});
        chapter.end_ms = c->end == AV_NOPTS_VALUE ? -1 : av_rescale_q(c->end, c->time_base, AVRational{1, 1000});
        // The duration is looked up only when some chapter lacks a usable end, and at most once;
        // -1 means not looked up yet. Scanning the streams is the slow path, taken when the header
        // states no duration. A duration that stays unknown counts as 0.
        if (chapter.end_ms <= chapter.start_ms && duration_ms < 0) {
            if (fmt->duration == AV_NOPTS_VALUE) avformat_find_stream_info(fmt, nullptr);
            duration_ms = fmt->duration == AV_NOPTS_VALUE ? 0 : av_rescale(fmt->duration, 1000, AV_TIME_BASE);
        }
        if (const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0)) chapter.title = title->value;
        meta.chapters.push_back(std::move(chapter));
    }
    avformat_close_input(&fmt);
    // Must come before the ends are filled in, since those use the next chapter's start. Chapters
    // with equal starts keep their order in the file.
    std::stable_sort(meta.chapters.begin(), meta.chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.start_ms < b.start_ms; });
    for (std::size_t i = 0; i < meta.chapters.size(); ++i) {
        Chapter& c = meta.chapters[i];
        if (c.end_ms > c.start_ms) continue;
        // Starts of 0 and 60000 without ends in a recording of 90000 ms give the ends 60000 and
        // 90000. With an unknown duration the last chapter ends where it starts.
        c.end_ms = i + 1 < meta.chapters.size() ? meta.chapters[i + 1].start_ms : std::max(duration_ms, c.start_ms);
    }
}

// A title's beginning for the log: at most `limit` characters, whole ones.
std::string title_beginning(const std::string& title, std::size_t limit) {
    // Counts decoded characters rather than bytes, so the cut never splits a multi-byte one. Where
    // decoding fails, the text stops before the bad bytes; `before` keeps that place.
    std::size_t pos = 0, count = 0;
    char32_t cp = 0;
    while (count < limit && pos < title.size()) {
        const std::size_t before = pos;
        if (!utf8::next(title, pos, cp)) return title.substr(0, before) + "…";
        ++count;
    }
    return pos < title.size() ? title.substr(0, pos) + "…" : title;
}

// ---- writing -------------------------------------------------------------

TagLib::PropertyMap property_map(const RecordingMetadata& meta) {
    TagLib::PropertyMap map;
    for (const auto& [key, values] : meta.fields) {
        TagLib::StringList list;
        for (const auto& v : values) list.append(utf8(v));
        map.insert(utf8(key), list);
    }
    return map;
}

// Used for MP3 and for the ID3 chunk of a WAV. Frames are made with `new` and not deleted here,
// because the tag owns each frame once it is added.
void add_id3_frames(TagLib::ID3v2::Tag* tag, const RecordingMetadata& meta) {
    tag->setProperties(property_map(meta));
    for (const auto& p : meta.pictures) {
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
        apic->setMimeType(utf8(p.mime));
        apic->setDescription(utf8(p.description));
        apic->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
        apic->setPicture(bytes(p.data));
        apic->setTextEncoding(TagLib::String::UTF8);
        tag->addFrame(apic);
    }
    if (meta.chapters.empty()) return;
    TagLib::ByteVectorList children;
    for (std::size_t i = 0; i < meta.chapters.size(); ++i) {
        const Chapter& c = meta.chapters[i];
        // The ids "chp0", "chp1" and so on must be unique within the tag: the table of contents
        // refers to the chapters by them.
        const TagLib::ByteVector id = bytes("chp" + std::to_string(i));
        children.append(id);
        TagLib::ID3v2::FrameList embedded;
        // A chapter's title is a TIT2 frame embedded in the chapter frame, separate from the
        // recording's own title.
        if (!c.title.empty()) {
            auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
            title->setText(utf8(c.title));
            embedded.append(title);
        }
        // Offsets of all ones: the times alone place the chapter.
        tag->addFrame(new TagLib::ID3v2::ChapterFrame(id, static_cast<unsigned>(c.start_ms),
                                                      static_cast<unsigned>(c.end_ms), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                      embedded));
    }
    // The top-level table gives the chapters their playing order. Its id is spelled as a
    // std::string because a bare literal would fit both overloads of bytes().
    auto* toc = new TagLib::ID3v2::TableOfContentsFrame(bytes(std::string("toc")), children);
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    tag->addFrame(toc);
}

// "HH:MM:SS.mmm", the time form of Vorbis chapter comments.
std::string vorbis_chapter_time(std::int64_t ms) {
    char text[32];
    // 3723004 ms gives "01:02:03.004". The hours are not wrapped at 24.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

void fill_xiph(TagLib::Ogg::XiphComment* tag, const RecordingMetadata& meta) {
    // Has to come first: setting the properties drops fields missing from the map, which would
    // include chapter comments added earlier.
    tag->setProperties(property_map(meta));
    for (std::size_t i = 0; i < meta.chapters.size(); ++i) {
        char key[16];
        // Numbered from 1: "CHAPTER001" holds the start and "CHAPTER001NAME" the title. Ends are
        // not stored; read_chapters fills them in again from the next start.
        std::snprintf(key, sizeof key, "CHAPTER%03zu", i + 1);
        tag->addField(key, utf8(vorbis_chapter_time(meta.chapters[i].start_ms)));
        if (!meta.chapters[i].title.empty()) tag->addField(std::string(key) + "NAME", utf8(meta.chapters[i].title));
    }
}

// The caller passes the new picture on to a TagLib file, which then owns it.
TagLib::FLAC::Picture* flac_picture(const CoverPicture& p) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType(utf8(p.mime));
    picture->setDescription(utf8(p.description));
    picture->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type));
    picture->setData(bytes(p.data));
    return picture;
}

bool write_mp3(TagLib::FileName name, const RecordingMetadata& meta) {
    TagLib::MPEG::File f(name, false);
    if (!f.isValid()) return false;
    // Passing true creates the tag when the file has none, so the pointer is not null.
    add_id3_frames(f.ID3v2Tag(true), meta);
    // Version 2.4 is needed because the frames are marked as UTF-8, which earlier ID3v2 versions
    // do not define. StripOthers removes tags of other kinds, so no stale copy can disagree with
    // this one.
    return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

bool write_flac(TagLib::FileName name, const RecordingMetadata& meta) {
    TagLib::FLAC::File f(name, false);
    if (!f.isValid()) return false;
    fill_xiph(f.xiphComment(true), meta);
    // Covers go into the file's own picture blocks, which is where read_tags looks first.
    for (const auto& p : meta.pictures) f.addPicture(flac_picture(p));
    return f.save();
}

bool write_wav(TagLib::FileName name, const RecordingMetadata& meta) {
    TagLib::RIFF::WAV::File f(name, false);
    if (!f.isValid()) return false;
    // Pictures and chapters travel only in this chunk, as INFO has no place for them.
    add_id3_frames(f.ID3v2Tag(), meta);
    // INFO holds the plain fields only (title, artist, album, comment,
    // genre, year, track) for players that read no ID3 chunk.
    f.InfoTag()->setProperties(property_map(meta));
    return f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

// Chapters are not written here: encode_wav_to_m4b puts them into the container itself.
bool write_m4b(TagLib::FileName name, const RecordingMetadata& meta) {
    TagLib::MP4::File f(name, false);
    if (!f.isValid()) return false;
    f.setProperties(property_map(meta));
    if (!meta.pictures.empty()) {
        TagLib::MP4::CoverArtList covers;
        for (const auto& p : meta.pictures) {
            // The mirror of read_mp4_pictures: an unlisted MIME type is stored as JPEG. A
            // picture's type and description have no place in "covr" and are dropped.
            const auto format = p.mime == "image/png"   ? TagLib::MP4::CoverArt::PNG
                                : p.mime == "image/bmp" ? TagLib::MP4::CoverArt::BMP
                                : p.mime == "image/gif" ? TagLib::MP4::CoverArt::GIF
                                                        : TagLib::MP4::CoverArt::JPEG;
            covers.append(TagLib::MP4::CoverArt(format, bytes(p.data)));
        }
        f.tag()->setItem("covr", TagLib::MP4::Item(covers));
    }
    return f.save();
}

}  // namespace

const std::vector<std::string>& common_field_names() {
    // TagLib's property names, the same for every format. A field missing here is neither read
    // from a source nor repaired.
    static const std::vector<std::string> names{"TITLE",       "ARTIST",     "ALBUM", "ALBUMARTIST",
                                                "TRACKNUMBER", "DISCNUMBER", "DATE",  "GENRE",
                                                "COMMENT",     "COMPOSER"};
    return names;
}

std::uintmax_t metadata_size_bound(const RecordingMetadata& meta) {
    // Per item: a frame's or block's header and its encoding, generously.
    constexpr std::uintmax_t ITEM = 64;
    // Errs on the high side. A lone TITLE of 10 bytes counts 5 + 10 + 64 = 79, which doubled and
    // with 64 KiB added gives 65694.
    std::uintmax_t bytes = 0;
    for (const auto& [name, values] : meta.fields)
        for (const std::string& value : values) bytes += name.size() + value.size() + ITEM;
    for (const CoverPicture& p : meta.pictures) bytes += p.data.size() + p.mime.size() + p.description.size() + ITEM;
    // Two items for each chapter, since its time and its title may be stored as separate entries.
    for (const Chapter& c : meta.chapters) bytes += c.title.size() + 2 * ITEM;
    // A WAV carries the fields twice (its ID3 chunk and LIST/INFO); and the
    // tag's padding and the container's own bookkeeping on top.
    return 2 * bytes + 64 * 1024;
}

std::vector<Chapter> read_file_chapters(const std::string& path) {
    RecordingMetadata meta;
    try {
        read_chapters(path, meta);
    } catch (...) {
        // Chapters gathered before the exception are dropped too, so an empty list can mean none
        // or unreadable.
        return {};
    }
    return meta.chapters;
}

std::vector<std::string> chapters_not_carried(const std::vector<Chapter>& source,
                                              const std::vector<Chapter>& written) {
    // Ends are not compared, only starts and titles: a source start of 1500 matches 1499 to 1501.
    // Each source chapter searches the whole written list, so order does not matter.
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const Chapter& c = source[i];
        // Placed within a millisecond: the containers count time differently.
        const auto same = std::find_if(written.begin(), written.end(), [&](const Chapter& w) {
            return std::llabs(w.start_ms - c.start_ms) <= 1 && w.title == c.title;
        });
        if (same != written.end()) continue;
        char size[32];
        // The size is that of the full title, although only its first 32 characters are quoted. A
        // title of 1536 bytes shows as "1.5 kB".
        std::snprintf(size, sizeof size, "%.1f kB", static_cast<double>(c.title.size()) / 1024.0);
        lost.push_back(std::to_string(i + 1) + " (\"" + title_beginning(c.title, 32) + "\", " + size + ")");
    }
    return lost;
}

RecordingMetadata read_metadata(const std::string& path) {
    RecordingMetadata meta;
    try {
        // If either step throws, the whole result is empty, including tags the first step had
        // already read.
        read_tags(path, meta);
        read_chapters(path, meta);
    } catch (...) {
        // Metadata is a courtesy to the listener; a source whose tags cannot
        // be read is still processed, only without them.
        return {};
    }
    return meta;
}

// The audio file must already exist in the format `form` names; the tags are saved into it in
// place. The first value tells success, the second holds the reason for a failure.
std::pair<bool, std::string> write_metadata(const std::string& path, TagForm form, const RecordingMetadata& meta) {
    try {
        const fs::path file = to_path(path);
        const TagLib::FileName name = file.c_str();
        bool ok = false;
        switch (form) {
            case TagForm::Mp3: ok = write_mp3(name, meta); break;
            case TagForm::Flac: ok = write_flac(name, meta); break;
            case TagForm::Wav: ok = write_wav(name, meta); break;
            case TagForm::M4b: ok = write_m4b(name, meta); break;
        }
        // Covers both a file TagLib does not accept and a failed save, as the writers return only
        // a bool.
        if (!ok) return {false, "TagLib could not save the tags"};
        return {true, ""};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace zv
