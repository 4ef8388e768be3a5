#include "encode/id3_copy.h"
#include "localisation/texts.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <filesystem>

#include "platform/file_ops.h"
#include "encode/staged_file.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

struct CopyFailure {
    std::string what;
};

// A copy of one frame, made by rendering it and parsing the bytes again (the
// library has no other way to clone a frame). A frame renders in the layout
// of the tag it came from, 2.3 for a 2.3 tag and the 2.4 layout otherwise
// (2.2 frames are read into 2.4 form), so it is parsed back with that layout;
// saving then writes every frame in the tag's version.
// Text in UTF-16 whose byte-order mark is missing (some encoders write an
// empty comment description that way) is read as empty and written back
// well-formed, so readers that reject such frames accept the copy.
TagLib::ID3v2::Frame* clone_frame(const TagLib::ID3v2::Frame& frame, unsigned int layout_version) {
    TagLib::ID3v2::Header layout;
    layout.setMajorVersion(layout_version);
    TagLib::ID3v2::Frame* copy = TagLib::ID3v2::FrameFactory::instance()->createFrame(frame.render(), &layout);
    if (!copy)
        throw CopyFailure{
            text("log_id3_frame_not_copied", {{"frame", std::string(frame.frameID().data(), frame.frameID().size())}})};
    return copy;
}

// Where the audio of an MP3 begins: after its ID3v2 tag, if it has one.
std::int64_t audio_start(int fd) {
    unsigned char h[10];
    if (read_at(fd, h, sizeof h, 0) != static_cast<std::int64_t>(sizeof h) || h[0] != 'I' || h[1] != 'D' || h[2] != '3')
        return 0;
    for (int i = 6; i < 10; ++i)
        if (h[i] & 0x80) return 0;
    const std::int64_t body = (h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
    return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

void write_all(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteFailure(path, errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes `tag` followed by the audio of `dst_mp3` (its old tag left out)
// beside it, then puts the result in its place.
void write_tagged(const TagLib::ByteVector& tag, const std::string& dst_mp3) {
    const int in = open_descriptor(dst_mp3, OpenMode::Read);
    if (in < 0) throw CopyFailure{text("log_id3_cannot_open", {{"p", dst_mp3}})};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } in_closer{in};

    StagedFile staged;
    std::string error;
    if (!staged.create(dst_mp3, ".part", &error)) throw WriteFailure(dst_mp3, errno != 0 ? errno : EIO);
    const int out = open_descriptor(staged.path(), OpenMode::WriteExisting);
    if (out < 0) throw WriteFailure(staged.path(), errno);
    Closer out_closer{out};
    write_all(out, tag.data(), tag.size(), dst_mp3);
    std::vector<char> buf(1 << 20);
    std::int64_t at = audio_start(in);
    for (;;) {
        const std::int64_t n = read_at(in, buf.data(), buf.size(), at);
        if (n < 0) {
            throw CopyFailure{text("log_id3_cannot_open", {{"p", dst_mp3}})};
        }
        if (n == 0) break;
        write_all(out, buf.data(), static_cast<std::size_t>(n), dst_mp3);
        at += n;
    }
    out_closer.fd = -1;
    if (::close(out) != 0) throw WriteFailure(dst_mp3, errno);
    errno = 0;
    if (!staged.commit(&error)) throw WriteFailure(dst_mp3, errno != 0 ? errno : EIO);
}

}  // namespace

std::pair<bool, std::string> copy_id3_tags(const std::string& src_mp3, const std::string& dst_mp3) {
    try {
        // TagLib takes wide names on Windows, which the native path form gives.
        const std::filesystem::path src_name = to_path(src_mp3), dst_name = to_path(dst_mp3);
        TagLib::MPEG::File src(src_name.c_str(), false);
        if (!src.isOpen()) throw CopyFailure{text("log_id3_cannot_open", {{"p", src_mp3}})};
        TagLib::ID3v2::Tag* tag = src.hasID3v2Tag() ? src.ID3v2Tag(false) : nullptr;
        if (!tag || tag->frameList().isEmpty()) return {false, text("log_id3_source_has_none")};
        const bool v23 = tag->header()->majorVersion() == 3;

        // The tag is built in memory and written with the audio into a new
        // file: the library's own saving rewrites the file in place and does
        // not check its writes, so a full disk would leave it cut off.
        TagLib::ID3v2::Tag target;
        for (TagLib::ID3v2::Frame* frame : tag->frameList()) target.addFrame(clone_frame(*frame, v23 ? 3 : 4));
        write_tagged(target.render(v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4), dst_mp3);
        return {true, text("log_id3_tags_copied")};
    } catch (const WriteFailure&) {
        throw;
    } catch (const CopyFailure& f) {
        return {false, text("log_id3_copy_error", {{"e", f.what}})};
    } catch (const std::exception& e) {
        return {false, text("log_id3_copy_error", {{"e", e.what()}})};
    } catch (...) {
        return {false, text("log_id3_copy_error", {{"e", text("log_unknown_error")}})};
    }
}

}  // namespace zv
