// Tags written and read back through names outside ASCII, as a library of
// books named in Serbian, Russian or Japanese has them.
#include <gtest/gtest.h>

#include "encode/metadata.h"
#include "encode/mp3_encoder.h"
#include "encode/raw_tags.h"
#include "platform/sound_file.h"
#include "platform/file_ops.h"
#include "support/support.h"

namespace zv {
namespace {

TEST(Metadata, WrittenAndReadBackUnderNamesOutsideAscii) {
    test::ScratchDir dir;
    for (const char* name : {"Čarobnjak iz Oza – 01.wav", "Љубав.wav", "声音.wav"}) {
        SCOPED_TRACE(name);
        const std::string file = path_text(dir.path() / to_path(name));
        test::write_wav(to_path(file), test::make_sine(8000, 1, 0.5, 300.0, 0.2));
        RecordingMetadata meta;
        meta.fields["TITLE"] = {"Glava prva: Šuma"};
        meta.fields["ARTIST"] = {"Петар Читач"};
        const auto [written, error] = write_metadata(file, TagForm::Wav, meta);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(read_metadata(file).fields, meta.fields);
    }
}

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24)};
}

std::string syncsafe(std::size_t v) {
    return {static_cast<char>(v >> 21 & 0x7F), static_cast<char>(v >> 14 & 0x7F), static_cast<char>(v >> 7 & 0x7F),
            static_cast<char>(v & 0x7F)};
}

// A FLAC whose Vorbis comments are `comments` ("KEY=value" as bytes), put
// after its STREAMINFO in place of whatever the writer left there.
void write_flac_with_comments(const std::string& file, const std::vector<std::string>& comments) {
    ASSERT_TRUE(write_pcm16(file, test::make_sine(8000, 1, 0.5, 300.0, 0.2), PcmContainer::Flac));
    const std::string bytes = test::read_text(to_path(file));
    std::size_t at = 4;
    std::string streaminfo;
    for (bool last = false; !last;) {
        last = (bytes[at] & 0x80) != 0;
        const std::size_t length = static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                   static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
        if ((bytes[at] & 0x7F) == 0) streaminfo = bytes.substr(at + 4, length);
        at += 4 + length;
    }
    std::string block = le32(4) + "test" + le32(static_cast<std::uint32_t>(comments.size()));
    for (const auto& c : comments) block += le32(static_cast<std::uint32_t>(c.size())) + c;
    auto header = [](int type, std::size_t length) {
        return std::string{static_cast<char>(type), static_cast<char>(length >> 16), static_cast<char>(length >> 8 & 0xFF),
                           static_cast<char>(length & 0xFF)};
    };
    test::write_text(to_path(file), "fLaC" + header(0, streaminfo.size()) + streaminfo +
                                         header(0x84, block.size()) + block + bytes.substr(at));
}

// An MP3 with an ID3v2.4 tag of UTF-8 text frames, each given as its bytes.
void write_mp3_with_frames(const std::string& file, const std::vector<std::pair<std::string, std::string>>& frames) {
    const auto wav = to_path(file + ".wav");
    test::write_wav(wav, test::make_sine(44100, 1, 1.0, 300.0, 0.2));
    Mp3EncodeOptions options;
    options.bitrate = 64;
    options.force_mono = true;
    encode_wav_to_mp3_chunked(path_text(wav), file, options);
    std::string body;
    for (const auto& [id, text] : frames) body += id + syncsafe(text.size() + 1) + std::string(2, '\0') + '\3' + text;
    test::write_text(to_path(file), "ID3" + std::string{4, 0, 0} + syncsafe(body.size()) + body +
                                         test::read_text(to_path(file)));
}

// Text that is not UTF-8 (a Latin-1 "Café" from an old tagger) reaches the
// output as the text it was meant to be, and the fields so read are named;
// the tag library alone dropped them and kept only the valid ones.
TEST(Metadata, TextThatIsNotUtf8IsReadAsLatin1AndNamed) {
    test::ScratchDir dir;
    const std::string flac = path_text(dir.path() / "latin.flac");
    write_flac_with_comments(flac, {"TITLE=Caf\xe9", "artist=J\xfcrgen", "ALBUM=Fine \xc5\xa0uma"});
    const std::string mp3 = path_text(dir.path() / "latin.mp3");
    write_mp3_with_frames(mp3, {{"TIT2", "Caf\xe9"}, {"TPE1", "J\xfcrgen"}, {"TALB", "Fine \xc5\xa0uma"}});
    for (const auto& source : {flac, mp3}) {
        SCOPED_TRACE(source);
        const RecordingMetadata meta = read_metadata(source);
        EXPECT_EQ(meta.fields.at("TITLE"), std::vector<std::string>{"Caf\u00e9"});
        EXPECT_EQ(meta.fields.at("ARTIST"), std::vector<std::string>{"J\u00fcrgen"});
        EXPECT_EQ(meta.fields.at("ALBUM"), std::vector<std::string>{"Fine \u0160uma"});
        EXPECT_EQ(meta.repaired_fields, (std::vector<std::string>{"TITLE", "ARTIST"}));
        const std::string out = path_text(dir.path() / "out.flac");
        ASSERT_TRUE(write_pcm16(out, test::make_sine(8000, 1, 0.5, 300.0, 0.2), PcmContainer::Flac));
        ASSERT_TRUE(write_metadata(out, TagForm::Flac, meta).first);
        EXPECT_EQ(read_metadata(out).fields.at("TITLE"), std::vector<std::string>{"Caf\u00e9"});
    }
}

// The raw readers on damaged bytes: a length past the end is no crash and
// gives nothing; values of a frame split at zero bytes.
TEST(RawTags, MalformedBlocksGiveNothingAndValuesSplit) {
    EXPECT_TRUE(flac_vorbis_comments(std::string("fLaC\x84\x00\x00\x10", 8) + le32(0xFFFFFFF0u)).empty());
    EXPECT_TRUE(flac_vorbis_comments("fLaC\x84\xff\xff\xff").empty());
    EXPECT_TRUE(id3v2_utf8_text_frames(std::string("ID3\4\0\0\0\0\0\x20TIT2\x7f\x7f\x7f\x7f\0\0\3x", 22)).empty());
    const std::string frame = "TPE1" + syncsafe(6) + std::string(2, '\0') + std::string("\3a\0bc\0", 6);
    const auto values = id3v2_utf8_text_frames("ID3" + std::string{4, 0, 0} + syncsafe(frame.size()) + frame);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].bytes, "a");
    EXPECT_EQ(values[1].bytes, "bc");
    bool repaired = true;
    EXPECT_EQ(utf8_or_latin1("plain \xc5\xa0", repaired), "plain \xc5\xa0");
    EXPECT_FALSE(repaired);
}

}  // namespace
}  // namespace zv
