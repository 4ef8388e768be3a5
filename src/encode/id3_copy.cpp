#include "encode/id3_copy.h"
#include "localisation/texts.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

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

}  // namespace

std::pair<bool, std::string> copy_id3_tags(const std::string& src_mp3, const std::string& dst_mp3) {
    try {
        TagLib::MPEG::File src(src_mp3.c_str(), false);
        if (!src.isOpen()) throw CopyFailure{text("log_id3_cannot_open", {{"p", src_mp3}})};
        TagLib::ID3v2::Tag* tag = src.hasID3v2Tag() ? src.ID3v2Tag(false) : nullptr;
        if (!tag || tag->frameList().isEmpty()) return {false, text("log_id3_source_has_none")};
        const bool v23 = tag->header()->majorVersion() == 3;

        TagLib::MPEG::File dst(dst_mp3.c_str(), false);
        if (!dst.isOpen() || dst.readOnly()) throw CopyFailure{text("log_id3_cannot_open_for_writing", {{"p", dst_mp3}})};
        TagLib::ID3v2::Tag* target = dst.ID3v2Tag(true);
        while (!target->frameList().isEmpty()) target->removeFrame(target->frameList().front(), true);
        for (TagLib::ID3v2::Frame* frame : tag->frameList()) target->addFrame(clone_frame(*frame, v23 ? 3 : 4));

        if (!dst.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate))
            throw CopyFailure{text("log_id3_cannot_write", {{"p", dst_mp3}})};
        return {true, text("log_id3_tags_copied")};
    } catch (const CopyFailure& f) {
        return {false, text("log_id3_copy_error", {{"e", f.what}})};
    } catch (const std::exception& e) {
        return {false, text("log_id3_copy_error", {{"e", e.what()}})};
    } catch (...) {
        return {false, text("log_id3_copy_error", {{"e", text("log_unknown_error")}})};
    }
}

}  // namespace zv
