#include <gtest/gtest.h>

#include <fstream>

#include "batch/queue.h"
#include "platform/workspace.h"
#include "support/recording_port.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, std::size_t bytes = 10) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
}

struct QueueFixture {
    test::ScratchDir dir;
    Session session;
    test::RecordingPort port{session};

    QueueFixture() { set_app_base_dir(dir.path()); }
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (const auto& f : session.files) out.push_back(f.path);
        return out;
    }
    std::string at(const std::string& rel) { return (dir / rel).string(); }
};

TEST(AddFiles, QueuesAudioOnceAndSkipsWhatDoesNotBelong) {
    QueueFixture q;
    touch(q.dir / "a.MP3");
    touch(q.dir / "b.Wav", 0);  // empty files picked one by one are still queued
    touch(q.dir / "notes.txt");
    touch(q.dir / "out" / "done.mp3");
    q.session.output_folder = q.at("out");

    add_chosen_files(q.session, q.port,
                     {q.at("a.MP3"), q.at("./b.Wav"), q.at("notes.txt"), q.at("missing.mp3"), q.at("out/done.mp3")});
    EXPECT_EQ(q.queued(), (std::vector<std::string>{q.at("a.MP3"), q.at("b.Wav")}));
    EXPECT_TRUE(q.port.logged("Ignorisano (u izlazu): " + q.at("out/done.mp3")));
    EXPECT_EQ(q.port.lines().back(), "Dodato 2 datoteka.");

    add_chosen_files(q.session, q.port, {q.at("a.MP3")});
    EXPECT_EQ(q.queued().size(), 2u);
    EXPECT_EQ(q.port.lines().back(), "Dodato 0 datoteka.");
    EXPECT_TRUE(q.session.added_roots.empty());
}

TEST(AddFolder, WalksOwnFilesFirstAndAppliesEveryExclusion) {
    QueueFixture q;
    const std::string root = q.at("book");
    touch(q.dir / "book" / "sub" / "deep" / "c.mp3");
    touch(q.dir / "book" / "01.mp3");
    touch(q.dir / "book" / "_originals" / "orig.mp3");
    touch(q.dir / "book" / "_originals_old" / "old.wav");
    touch(q.dir / "book" / "_originals" / "nested" / "kept.mp3");  // only the direct parent counts
    touch(q.dir / "book" / "empty.mp3", 0);
    touch(q.dir / "book" / "cover.jpg");
    fs::create_directory_symlink(q.dir / "book", q.dir / "book" / "sub" / "loop");

    add_folder(q.session, q.port, root + "/");
    auto files = q.queued();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], q.at("book/01.mp3"));  // the root's own files come first
    EXPECT_TRUE(std::find(files.begin(), files.end(), q.at("book/sub/deep/c.mp3")) != files.end());
    EXPECT_TRUE(std::find(files.begin(), files.end(), q.at("book/_originals/nested/kept.mp3")) != files.end());
    EXPECT_EQ(q.session.added_roots, (std::set<std::string>{root}));

    auto lines = q.port.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Dodato 3 datoteka iz originalne fascikle: " + root);
    EXPECT_EQ(lines[1].rfind("Primer dodanih datoteka: " + q.at("book/01.mp3") + "; ", 0), 0u);
    EXPECT_EQ(lines.back(), "Obrađuju se originalne datoteke; izlazna fascikla se koristi samo za rezultate.");

    // Again: nothing new, the root stays registered.
    q.port.clear();
    add_folder(q.session, q.port, root);
    EXPECT_EQ(q.queued().size(), 3u);
    EXPECT_EQ(q.port.lines()[0], "Dodato 0 datoteka iz originalne fascikle: " + root);
    EXPECT_EQ(q.port.lines().size(), 2u);  // no sample line
}

TEST(AddFolder, SampleHoldsTheFirstSixNewFiles) {
    QueueFixture q;
    for (int i = 0; i < 10; ++i) touch(q.dir / "many" / ("f" + std::to_string(i) + ".wav"));
    add_folder(q.session, q.port, q.at("many"));
    std::string sample;
    for (const auto& l : q.port.lines())
        if (l.rfind("Primer dodanih datoteka: ", 0) == 0) sample = l.substr(std::string("Primer dodanih datoteka: ").size());
    int parts = 1;
    for (std::size_t pos = sample.find("; "); pos != std::string::npos; pos = sample.find("; ", pos + 2)) ++parts;
    EXPECT_EQ(parts, 6);
    EXPECT_EQ(sample.rfind(q.queued()[0], 0), 0u);
}

TEST(AddFolder, OutputInsideTheRootIsNeitherQueuedNorMirrored) {
    QueueFixture q;
    touch(q.dir / "lib" / "a.mp3");
    touch(q.dir / "lib" / "out" / "a.mp3");
    touch(q.dir / "lib" / "out" / "deeper" / "b.mp3");
    q.session.output_folder = q.at("lib/out");
    add_folder(q.session, q.port, q.at("lib"));
    EXPECT_EQ(q.queued(), (std::vector<std::string>{q.at("lib/a.mp3")}));
    EXPECT_TRUE(q.session.added_roots.empty());
    auto lines = q.port.lines();
    EXPECT_EQ(lines[0], "Root nije dodat u mapu jer je povezan sa izlaznom fasciklom (izbegava se rekurzija).");
    EXPECT_EQ(lines[1], "Dodato 1 datoteka iz originalne fascikle: " + q.at("lib"));
}

TEST(AddFolder, NothingFoundRegistersNoRoot) {
    QueueFixture q;
    touch(q.dir / "only_originals" / "_originals_2020" / "x.mp3");
    touch(q.dir / "only_originals" / "readme.txt");
    add_folder(q.session, q.port, q.at("only_originals"));
    EXPECT_TRUE(q.queued().empty());
    EXPECT_TRUE(q.session.added_roots.empty());
    EXPECT_EQ(q.port.lines(), (std::vector<std::string>{"Nijedan audio fajl nije pronađen u: " + q.at("only_originals")}));
}

TEST(OutputFolder, IsLoggedStoredAndSaved) {
    QueueFixture q;
    q.session.config = default_config();
    set_output_folder(q.session, q.port, q.at("izlaz"));
    EXPECT_EQ(q.session.output_folder, q.at("izlaz"));
    EXPECT_EQ(q.session.config["output_folder"], q.at("izlaz"));
    EXPECT_EQ(q.port.lines().back(), "Izlazna fascikla postavljena: " + q.at("izlaz"));
}

}  // namespace
}  // namespace zv
