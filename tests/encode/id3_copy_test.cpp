/*
 * Checks that copy_id3_tags carries the ID3v2 tag of one MP3 over to another. Real tags come from
 * shared recordings, while the destinations are made in a scratch directory, by the program's
 * encoder or by ffmpeg. Source and copy are then compared through two readers: TagLib, in
 * frame_ids and tag_view, and ffprobe, so that a tag only TagLib can read does not pass. Without
 * the shared recordings the parts that need them are skipped, but the untagged source is still
 * tested.
 */
#include <gtest/gtest.h>

#include <set>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "encode/id3_copy.h"
#include "encode/mp3_encoder.h"
#include "encode_support.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

fs::path fixture(const char* name) { return test::shared_fixtures_dir() / name; }

// An untagged MP3 of the fixture's audio, as the encoder makes it.
fs::path encode_audio_of(const fs::path& source, const ScratchDir& dir) {
    // Only decoded samples go on to the encoder, so the source's tag is left behind and frames
    // found in the output later must come from the copy.
    AudioBuffer audio;
    EXPECT_TRUE(read_audio(source.string(), audio));
    fs::path wav = dir / "decoded.wav", mp3 = dir / "out.mp3";
    test::write_wav(wav, audio);
    Mp3EncodeOptions options;
    options.bitrate = 64;
    options.force_mono = true;
    encode_wav_to_mp3_chunked(wav.string(), mp3.string(), options);
    return mp3;
}

// A multiset, because a tag may hold several frames with one ID, such as user texts or chapters; a
// plain set would not notice that one of them was lost.
std::multiset<std::string> frame_ids(const fs::path& mp3) {
    // The false tells TagLib not to work out the audio properties, since only the tag is wanted.
    TagLib::MPEG::File f(mp3.c_str(), false);
    std::multiset<std::string> ids;
    // No tag gives the empty set, which is how the tests recognise an untagged file.
    if (!f.hasID3v2Tag()) return ids;
    // The ID is a byte vector without a promised terminating zero, so exactly four bytes are
    // taken.
    for (auto* frame : f.ID3v2Tag()->frameList()) ids.insert(frame->frameID().data() ? std::string(frame->frameID().data(), 4) : "");
    return ids;
}

// Holds copies of the values, because the TagLib file that owns the frames is closed when tag_view
// returns. A version of 0 means that no tag was found.
struct TagView {
    std::string comment;
    TagLib::ByteVector picture;
    std::string picture_mime;
    unsigned version = 0;
};

TagView tag_view(const fs::path& mp3) {
    TagLib::MPEG::File f(mp3.c_str(), false);
    TagView v;
    if (!f.hasID3v2Tag()) return v;
    auto* tag = f.ID3v2Tag();
    v.version = tag->header()->majorVersion();
    v.comment = tag->comment().to8Bit(true);
    auto pics = tag->frameListMap()["APIC"];
    // Only the first picture is looked at; without one, both picture fields stay empty.
    if (!pics.isEmpty()) {
        auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pics.front());
        v.picture = pic->picture();
        v.picture_mime = pic->mimeType().to8Bit(true);
    }
    return v;
}

int chapter_count(const fs::path& mp3) {
    auto r = run_process({"ffprobe", "-v", "error", "-show_entries", "chapter=id", "-of", "csv=p=0", mp3.string()});
    // ffprobe prints one line per chapter here, so three chapters give three line ends and a file
    // without chapters gives 0.
    return static_cast<int>(std::count(r.output.begin(), r.output.end(), '\n'));
}

TEST(CopyId3Tags, EveryFrameOfARealTagArrives) {
    for (const char* name : {"librivox_sense_concat_44k_mono_64k_id3v23_cover.mp3",
                             "librivox_sense_concat_44k_mono_id3v24_chapters_cover.mp3"}) {
        SCOPED_TRACE(name);
        const fs::path src = fixture(name);
        if (!fs::exists(src)) GTEST_SKIP() << "no shared fixtures";
        ScratchDir dir;
        const fs::path out = encode_audio_of(src, dir);
        // The destination must start out bare, or frames it already had could be taken for copied
        // ones.
        ASSERT_TRUE(frame_ids(out).empty());

        auto [ok, message] = copy_id3_tags(src.string(), out.string());
        EXPECT_TRUE(ok);
        EXPECT_EQ(message, "ID3 tagovi kopirani");

        EXPECT_EQ(frame_ids(out), frame_ids(src));
        // An independent reader sees the texts, the cover and the chapters.
        auto src_tags = test::ffprobe_tags(src), out_tags = test::ffprobe_tags(out);
        for (const char* key : {"title", "artist", "album", "album_artist", "date", "track"}) {
            // A text missing on both sides would compare equal, so the source has to have it
            // first.
            EXPECT_FALSE(src_tags[key].empty()) << key;
            EXPECT_EQ(out_tags[key], src_tags[key]) << key;
        }
        EXPECT_EQ(test::ffprobe_info(out)["streams"], "2");  // the sound and the cover
        EXPECT_EQ(chapter_count(out), chapter_count(src));

        TagView before = tag_view(src), after = tag_view(out);
        EXPECT_EQ(after.version, before.version);
        EXPECT_EQ(after.comment, before.comment);
        // The 2.3 tag's comment frame lacks the byte-order mark of its
        // description, so the independent reader skips it in the source;
        // the copy is well-formed and readable. (The 2.4 tag keeps its
        // comment in a user text frame that both read.)
        const std::string comment = before.comment.empty() ? src_tags["comment"] : before.comment;
        EXPECT_FALSE(comment.empty());
        EXPECT_EQ(out_tags["comment"], comment);
        // Two empty pictures would be equal too; a size above 1000 bytes shows that there is a
        // cover to compare.
        EXPECT_GT(before.picture.size(), 1000u);
        EXPECT_EQ(after.picture, before.picture);
        EXPECT_EQ(after.picture_mime, before.picture_mime);
    }
}

// Comparing the whole frame multiset shows replacement rather than merging: a frame left over from
// ffmpeg's tag would add an ID or raise a count.
TEST(CopyId3Tags, ReplacesATagTheDestinationHad) {
    const fs::path src = fixture("librivox_sense_concat_44k_mono_64k_id3v23_cover.mp3");
    if (!fs::exists(src)) GTEST_SKIP() << "no shared fixtures";
    ScratchDir dir;
    const fs::path out = dir / "tool.mp3";
    test::write_wav(dir / "in.wav", test::make_sine(44100, 1, 2.0, 440, 0.3));
    ASSERT_EQ(run_process({"ffmpeg", "-y", "-v", "error", "-i", (dir / "in.wav").string(), "-metadata",
                           "title=Old title", out.string()}).exit_code, 0);
    ASSERT_EQ(test::ffprobe_tags(out)["title"], "Old title");
    EXPECT_TRUE(copy_id3_tags(src.string(), out.string()).first);
    EXPECT_EQ(frame_ids(out), frame_ids(src));
    EXPECT_EQ(test::ffprobe_tags(out)["title"], "Chapter 1 (excerpt)");
}

// Both failures come back as false with a message, not as an exception, and an untagged source
// must not give the destination any frames.
TEST(CopyId3Tags, SourceWithoutTagAndBrokenDestination) {
    ScratchDir dir;
    test::write_wav(dir / "in.wav", test::make_sine(44100, 1, 2.0, 440, 0.3));
    Mp3EncodeOptions options;
    options.force_mono = true;
    encode_wav_to_mp3_chunked((dir / "in.wav").string(), (dir / "plain.mp3").string(), options);
    encode_wav_to_mp3_chunked((dir / "in.wav").string(), (dir / "out.mp3").string(), options);

    EXPECT_EQ(copy_id3_tags((dir / "plain.mp3").string(), (dir / "out.mp3").string()),
              std::make_pair(false, std::string("Izvor nema ID3 tagove")));
    EXPECT_TRUE(frame_ids(dir / "out.mp3").empty());

    const fs::path src = fixture("librivox_sense_concat_44k_mono_64k_id3v23_cover.mp3");
    // A plain return instead of a skip, because the untagged half of the test has already run and
    // its result should stand.
    if (!fs::exists(src)) return;
    auto [ok, message] = copy_id3_tags(src.string(), (dir / "missing.mp3").string());
    EXPECT_FALSE(ok);
    // rfind with position 0 tests for a prefix; what follows it depends on the error and is left
    // open.
    EXPECT_EQ(message.rfind("Greška pri kopiranju tagova: ", 0), 0u) << message;
}

}  // namespace
}  // namespace zv
