/*
 * Builds one tagged audio file per call and reads any file's metadata back through ffprobe for
 * comparison. A fixed tag map and chapter list feed both writers: they go into a metadata text
 * file for ffmpeg, and the same values reach the TagLib steps that fill in what ffmpeg leaves out.
 * The TagLib steps edit the finished output in place, so they run only after ffmpeg has succeeded.
 * Probing is independent of the writing and folds format tags and audio stream tags into one map.
 */
#include "support/tagged_sources.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/opusfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "support/support.h"

namespace zv::test {

namespace {

bool run(const std::vector<std::string>& argv) { return run_process(argv, StdoutMode::Discard).exit_code == 0; }

// A file that cannot be opened gives an empty string, not an error.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// TagLib reads a std::string as Latin-1 unless told otherwise, which would split letters such as Š
// into two characters.
TagLib::String u(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// Declared ahead because add_xiph_cover calls it before its definition.
void add_xiph_chapters(TagLib::Ogg::XiphComment* tag);

// The Ogg muxer writes no cover; TagLib adds it as a METADATA_BLOCK_PICTURE.
bool add_xiph_cover(const fs::path& file, const std::string& png) {
    // Opus and Vorbis files are separate TagLib classes, but both hand out a XiphComment, so one
    // lambda serves both. The comment takes ownership of the picture, hence no delete.
    auto add = [&](TagLib::Ogg::XiphComment* tag) {
        auto* picture = new TagLib::FLAC::Picture;
        picture->setMimeType("image/png");
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setData(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
        tag->addPicture(picture);
    };
    // Any extension but .opus is opened as Vorbis. The Opus branch adds the cover alone and leaves
    // chapters to the ffmpeg run.
    if (file.extension() == ".opus") {
        TagLib::Ogg::Opus::File f(file.c_str());
        if (!f.isValid()) return false;
        add(f.tag());
        return f.save();
    }
    TagLib::Ogg::Vorbis::File f(file.c_str());
    if (!f.isValid()) return false;
    add(f.tag());
    add_xiph_chapters(f.tag());
    return f.save();
}

// ffmpeg's FLAC muxer and its Vorbis-in-Ogg writer write no chapters;
// TagLib adds them as the usual CHAPTERnnn and CHAPTERnnnNAME comments.
void add_xiph_chapters(TagLib::Ogg::XiphComment* tag) {
    int n = 0;
    for (const auto& c : tagged_source_chapters()) {
        char key[16], time[32];
        // Numbering starts at zero, so the three chapters become CHAPTER000 to CHAPTER002.
        std::snprintf(key, sizeof key, "CHAPTER%03d", n++);
        // Hours, minutes, seconds and milliseconds are cut from one count: 4250 gives
        // 00:00:04.250.
        std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld.%03lld", c.start_ms / 3600000, c.start_ms / 60000 % 60,
                      c.start_ms / 1000 % 60, c.start_ms % 1000);
        tag->addField(key, time);
        tag->addField(std::string(key) + "NAME", u(c.title));
    }
}

bool add_flac_chapters(const fs::path& file) {
    TagLib::FLAC::File f(file.c_str());
    if (!f.isValid()) return false;
    // Passing true creates the comment block when the file has none, so the pointer is never null.
    add_xiph_chapters(f.xiphComment(true));
    return f.save();
}

// ffmpeg's WAV muxer writes LIST/INFO but no ID3 chunk; the ID3 chunk with
// its cover and chapters is written frame by frame through TagLib.
bool add_wav_id3(const fs::path& file, const std::string& png) {
    TagLib::RIFF::WAV::File f(file.c_str());
    if (!f.isValid()) return false;
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag();
    // Each key must exist in tagged_source_tags(), because at() below throws on a missing one.
    // Renaming a tag there means renaming it here.
    const std::map<std::string, const char*> frames{{"title", "TIT2"},       {"artist", "TPE1"},
                                                    {"album", "TALB"},       {"album_artist", "TPE2"},
                                                    {"track", "TRCK"},       {"disc", "TPOS"},
                                                    {"date", "TDRC"},        {"genre", "TCON"},
                                                    {"composer", "TCOM"}};
    for (const auto& [name, id] : frames) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(u(tagged_source_tags().at(name)));
        // The tag owns each frame added to it and frees it, so the frames made with new are not
        // deleted here.
        tag->addFrame(frame);
    }
    auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
    apic->setMimeType("image/png");
    apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    apic->setPicture(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
    tag->addFrame(apic);
    TagLib::ByteVectorList ids;
    int n = 0;
    for (const auto& c : tagged_source_chapters()) {
        // The ids run ch0, ch1, ch2. The table of contents refers to chapters by these ids, so
        // both must use the same bytes.
        TagLib::ByteVector id(("ch" + std::to_string(n++)).c_str());
        ids.append(id);
        auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
        title->setText(u(c.title));
        TagLib::ID3v2::FrameList embedded;
        embedded.append(title);
        // The two all-ones values fill the byte offsets, which tells readers to go by the
        // millisecond times instead.
        tag->addFrame(new TagLib::ID3v2::ChapterFrame(id, static_cast<unsigned>(c.start_ms),
                                                      static_cast<unsigned>(c.end_ms), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                      embedded));
    }
    auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc", ids);
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    tag->addFrame(toc);
    // Saved as ID3v2.4 because TDRC is a frame of that version; 2.3 has no such frame.
    return f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4);
}

}  // namespace

const std::map<std::string, std::string>& tagged_source_tags() {
    static const std::map<std::string, std::string> tags{
        {"title", "Glava prva: Šuma"}, {"artist", "Ana Autor"},     {"album", "Knjiga o šumi"},
        {"album_artist", "Ana Autor"}, {"track", "1/3"},            {"disc", "1/1"},
        {"date", "2021"},              {"genre", "Audiobook"},      {"composer", "Petar Čitač"}};
    return tags;
}

// Each chapter starts where the previous one ends, and the last ends at 6000 ms, matching
// TAGGED_SOURCE_SECONDS. Change them together.
const std::vector<ChapterMark>& tagged_source_chapters() {
    static const std::vector<ChapterMark> chapters{
        {0, 2000, "Uvod"}, {2000, 4250, "Drugo poglavlje"}, {4250, 6000, "Kraj"}};
    return chapters;
}

// The helper files are named after the stem alone, so a.mp3 and a.flac in one folder share
// a_speech.wav and must not be made at the same time.
bool make_tagged_source(const fs::path& out) {
    const fs::path dir = out.parent_path();
    const std::string stem = out.stem().string();
    const fs::path speech = dir / (stem + "_speech.wav");
    const fs::path cover = dir / (stem + "_cover.png");
    const fs::path meta = dir / (stem + "_meta.txt");
    if (!make_speech(speech, TAGGED_SOURCE_SECONDS, 44100, 2)) return false;
    if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1",
              cover.string()}))
        return false;
    {
        // The inner block closes the stream, so the text is on disk before ffmpeg reads it. Tags
        // come before the first [CHAPTER], since later keys would belong to that chapter. Values
        // are written unescaped, so they must not contain =, ;, #, a backslash or a line break.
        std::ofstream m(meta);
        m << ";FFMETADATA1\n";
        for (const auto& [k, v] : tagged_source_tags()) m << k << "=" << v << "\n";
        for (const auto& c : tagged_source_chapters())
            m << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" << c.start_ms << "\nEND=" << c.end_ms << "\ntitle=" << c.title
              << "\n";
    }
    const std::string ext = out.extension().string();
    // Input order matters to the maps below: 0 is the speech, 1 the metadata, 2 the cover when
    // there is one.
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-i", speech.string(), "-i", meta.string()};
    const bool ffmpeg_cover = ext == ".mp3" || ext == ".flac" || ext == ".m4a" || ext == ".m4b";
    if (ffmpeg_cover) argv.insert(argv.end(), {"-i", cover.string(), "-map", "2:v", "-c:v", "copy",
                                               "-disposition:v", "attached_pic"});
    argv.insert(argv.end(), {"-map", "0:a", "-map_metadata", "1", "-map_chapters", "1"});
    if (ext == ".mp3") argv.insert(argv.end(), {"-c:a", "libmp3lame", "-b:a", "96k"});
    if (ext == ".ogg") argv.insert(argv.end(), {"-c:a", "libvorbis"});
    if (ext == ".opus") argv.insert(argv.end(), {"-c:a", "libopus", "-b:a", "48k"});
    // The muxer is named outright, so .m4a and .m4b are written alike.
    if (ext == ".m4a" || ext == ".m4b") argv.insert(argv.end(), {"-c:a", "aac", "-b:a", "96k", "-f", "ipod"});
    if (ext == ".wav") argv.insert(argv.end(), {"-c:a", "pcm_s16le"});
    argv.push_back(out.string());
    bool ok = run(argv);
    // Read before the cover is removed below.
    const std::string png = read_bytes(cover);
    if (ok && (ext == ".ogg" || ext == ".opus")) ok = add_xiph_cover(out, png);
    if (ok && ext == ".wav") ok = add_wav_id3(out, png);
    if (ok && ext == ".flac") ok = add_flac_chapters(out);
    // The error_code overloads do not throw, so a failed removal leaves the result unchanged.
    std::error_code ec;
    fs::remove(speech, ec);
    fs::remove(cover, ec);
    fs::remove(meta, ec);
    return ok;
}

// When ffprobe fails or its output is not JSON, the result comes back empty with no other sign of
// failure.
ProbedMetadata probe_metadata(const fs::path& file) {
    ProbedMetadata probed;
    auto r = run_process({"ffprobe", "-v", "error", "-of", "json", "-show_format", "-show_chapters", "-show_streams",
                          file.string()},
                         StdoutMode::Capture);
    if (r.exit_code != 0) return probed;
    const auto doc = nlohmann::json::parse(r.output, nullptr, false);
    if (doc.is_discarded()) return probed;
    // Tags live on the format (MP3, MP4, WAV) or on the audio stream (Ogg).
    auto take_tags = [&](const nlohmann::json& tags) {
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            std::string key = it.key();
            // Lower-casing lets TITLE and title meet under one key. The cast matters because
            // tolower is undefined for negative char values.
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // emplace keeps the first value for a key, so format tags, taken first, win over
            // stream tags of the same name.
            if (it->is_string()) probed.tags.emplace(key, it->get<std::string>());
        }
    };
    if (doc.contains("format") && doc["format"].contains("tags")) take_tags(doc["format"]["tags"]);
    for (const auto& s : doc.value("streams", nlohmann::json::array())) {
        // Only the first audio stream gives the codec and tags; the cover check below looks at
        // every stream.
        if (s.value("codec_type", "") == "audio" && probed.codec.empty()) {
            probed.codec = s.value("codec_name", "");
            if (s.contains("tags")) take_tags(s["tags"]);
        }
        if (s.contains("disposition") && s["disposition"].value("attached_pic", 0) == 1) probed.has_cover = true;
    }
    for (const auto& c : doc.value("chapters", nlohmann::json::array())) {
        // ffprobe gives times as decimal seconds in strings: "4.250000" becomes 4250. Rounding
        // guards against a product just under the whole millisecond, which truncation would lower
        // by one.
        ChapterMark mark{std::llround(std::stod(c.value("start_time", "0")) * 1000),
                         std::llround(std::stod(c.value("end_time", "0")) * 1000), ""};
        if (c.contains("tags")) mark.title = c["tags"].value("title", "");
        probed.chapters.push_back(mark);
    }
    return probed;
}

}  // namespace zv::test
