// Every source format into every output format through the batch tool: the
// audio decoded, the tags, cover and chapters carried into each output's own
// form (as ffprobe reads them back), broken sources ending in errors.
#include <gtest/gtest.h>

#include <fstream>

#include "encode/metadata.h"
#include "platform/process.h"
#include "support/support.h"
#include "support/tagged_sources.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> SOURCE_FORMATS{"mp3", "flac", "ogg", "opus", "m4b", "wav"};

struct FormatRun {
    int exit_code = -1;
    std::string out;
};

FormatRun run_tool(const test::ScratchDir& dir, const std::string& format, const fs::path& out, const fs::path& in) {
    fs::create_directories(dir / "tmp");
    auto argv = test::batch_tool_command(dir / "tmp");
    argv.insert(argv.end(), {"--config", (dir / "config.json").string(), "-f", format, "-o", out.string(), "-j", "2",
                             in.string()});
    auto r = run_process(argv);
    return {r.exit_code, r.output};
}

// The tagged sources are made once for the whole suite.
class SourceFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::ScratchDir;
        fs::create_directories(lib());
        std::ofstream(dir_->path() / "config.json") << "{}";
        for (const auto& ext : SOURCE_FORMATS) ASSERT_TRUE(test::make_tagged_source(lib() / ("book_" + ext + "." + ext))) << ext;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path lib() { return dir_->path() / "lib"; }
    static test::ScratchDir* dir_;
};
test::ScratchDir* SourceFormats::dir_ = nullptr;

TEST_F(SourceFormats, EachIntoEachOutputKeepsTagsCoverAndChapterTimes) {
    const std::map<std::string, std::string> codecs{{"mp3", "mp3"}, {"flac", "flac"}, {"wav", "pcm_s16le"}, {"m4b", "aac"}};
    for (const auto& [format, codec] : codecs) {
        SCOPED_TRACE("output " + format);
        const fs::path out = dir_->path() / ("out_" + format);
        const FormatRun run = run_tool(*dir_, format, out, lib());
        ASSERT_EQ(run.exit_code, 0) << run.out;
        for (const auto& ext : SOURCE_FORMATS) {
            SCOPED_TRACE("source " + ext);
            const fs::path file = out / "lib" / ("book_" + ext + "." + format);
            EXPECT_TRUE(fs::exists(file)) << run.out;
            if (!fs::exists(file)) continue;
            test::ProbedMetadata probed = test::probe_metadata(file);
            EXPECT_EQ(probed.codec, codec);
            if (format == "wav") {
                // ffprobe reads a WAV's LIST/INFO but not the cover and
                // chapters of its ID3 chunk; TagLib and libavformat do.
                EXPECT_EQ(probed.tags["title"], test::tagged_source_tags().at("title"));
                const RecordingMetadata meta = read_metadata(file.string());
                EXPECT_EQ(meta.pictures.size(), 1u);
                if (!meta.pictures.empty()) EXPECT_EQ(meta.pictures[0].mime, "image/png");
                EXPECT_EQ(meta.chapters.size(), test::tagged_source_chapters().size());
                if (meta.chapters.size() != test::tagged_source_chapters().size()) continue;
                for (std::size_t i = 0; i < meta.chapters.size(); ++i) {
                    EXPECT_EQ(meta.chapters[i].start_ms, test::tagged_source_chapters()[i].start_ms);
                    EXPECT_EQ(meta.chapters[i].title, test::tagged_source_chapters()[i].title);
                }
                continue;
            }
            for (const char* name : {"title", "artist", "album", "album_artist", "genre", "composer"})
                EXPECT_EQ(probed.tags[name], test::tagged_source_tags().at(name)) << name;
            EXPECT_EQ(probed.tags["date"].substr(0, 4), "2021");
            EXPECT_EQ(probed.tags["track"].substr(0, 1), "1");
            EXPECT_TRUE(probed.has_cover);
            EXPECT_EQ(probed.chapters.size(), test::tagged_source_chapters().size());
            if (probed.chapters.size() != test::tagged_source_chapters().size()) continue;
            for (std::size_t i = 0; i < probed.chapters.size(); ++i) {
                EXPECT_EQ(probed.chapters[i].start_ms, test::tagged_source_chapters()[i].start_ms) << i;
                EXPECT_EQ(probed.chapters[i].title, test::tagged_source_chapters()[i].title) << i;
            }
        }
    }
}

TEST_F(SourceFormats, BrokenFileOfEachFormatEndsWithAnErrorAndIsNeverCopiedAlong) {
    const fs::path in = dir_->path() / "broken";
    fs::create_directories(in);
    fs::copy_file(lib() / "book_flac.flac", in / "good.flac");
    // The first part of a real file, a header that promises audio and then
    // nothing, for the formats whose header holds the tags and the cover
    // (a cut MP3 or WAV is read as a shorter recording, as it always was);
    // and a file of noise in every format.
    const std::vector<std::string> cut_formats{"flac", "ogg", "opus", "m4b"};
    for (const auto& ext : cut_formats) {
        std::ifstream src(lib() / ("book_" + ext + "." + ext), std::ios::binary);
        std::string head(1500, '\0');
        src.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(in / ("cut_" + ext + "." + ext), std::ios::binary) << head;
    }
    for (const auto& ext : SOURCE_FORMATS) {
        std::ofstream junk(in / ("junk_" + ext + "." + ext), std::ios::binary);
        for (int i = 0; i < 3000; ++i) junk.put(static_cast<char>((i * 7919) % 251));
    }
    const fs::path out = dir_->path() / "out_broken";
    const FormatRun run = run_tool(*dir_, "mp3", out, in);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_TRUE(fs::exists(out / "broken" / "good.mp3")) << run.out;
    for (const auto& ext : SOURCE_FORMATS) {
        for (const std::string stem : {"cut_", "junk_"}) {
            if (stem == "cut_" && std::find(cut_formats.begin(), cut_formats.end(), ext) == cut_formats.end()) continue;
            const std::string name = stem + ext + "." + ext;
            EXPECT_NE(run.out.find("- " + name + ":"), std::string::npos) << name << "\n" << run.out;
            EXPECT_FALSE(fs::exists(out / "broken" / name)) << name;
            EXPECT_FALSE(fs::exists(out / "broken" / (stem + ext + ".mp3"))) << name;
        }
    }
}

// A chapter whose title the output does not carry (as the reader of chapters
// finds the output: a title of 100 kB) is named in the log, and the log does
// not say the chapters were carried over.
TEST(Formats, AChapterTheOutputLosesIsNamedInTheLog) {
    test::ScratchDir dir;
    const fs::path in = dir / "book", out = dir / "out", tmp = dir / "tmp", config = dir / "config.json";
    fs::create_directories(in);
    fs::create_directories(tmp);
    std::ofstream(config) << "{}";
    const std::string long_title(100 * 1024, 'A');
    test::write_text(dir / "chapters.txt", ";FFMETADATA1\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Prvo\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=" + long_title + "\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=3000\ntitle=Treće\n");
    const auto made = run_process({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=3:r=22050", "-i",
                                   (dir / "chapters.txt").string(), "-map_metadata", "1", "-map_chapters", "1", "-c:a",
                                   "aac", "-b:a", "32k", (in / "book.m4b").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const auto source = read_file_chapters((in / "book.m4b").string());
    ASSERT_EQ(source.size(), 3u);
    ASSERT_GT(source[1].title.size(), 1000u);

    auto argv = test::batch_tool_command(tmp);
    argv.insert(argv.end(), {"--config", config.string(), "-f", "mp3", "-o", out.string(), in.string()});
    const auto run = run_process(argv);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto written = read_file_chapters((out / "book" / "book.mp3").string());
    const auto lost = chapters_not_carried(source, written);
    // The log says what a reader finds: every chapter carried, or the lost one named.
    const bool all_carried = run.output.find("Oznake, omot i poglavlja preneti za book.m4b") != std::string::npos;
    EXPECT_EQ(all_carried, lost.empty()) << run.output;
    if (!lost.empty()) {
        EXPECT_NE(run.output.find("poglavlja koja izlaz nema ili ima sa drugim naslovom: 2 (\"AAAA"),
                  std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("1 (\"Prvo\""), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace zv
