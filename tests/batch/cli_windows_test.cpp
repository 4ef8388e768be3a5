// The batch tool on Windows, end to end: a folder with names in several
// scripts in, the mirrored tree out, stereo kept without ffprobe, and no
// temporary file left behind.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "analysis/source_probes.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

class BatchToolOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        saved_temp_ = std::getenv("TEMP") ? std::getenv("TEMP") : "";
        fs::create_directories(tmp_);
        std::ofstream(dir_ / "config.json") << "{}";  // the tool never makes the file it is given
        // The child inherits both: no ffprobe to ask, and its workspace where
        // the test can see it.
        test::set_environment("PATH", path_text(dir_.path()));
        test::set_environment("TEMP", path_text(tmp_));
        test::set_environment("TMP", path_text(tmp_));
    }
    void TearDown() override {
        test::set_environment("PATH", saved_path_);
        test::set_environment("TEMP", saved_temp_);
        test::set_environment("TMP", saved_temp_);
    }

    ProcessResult run(std::vector<std::string> args) {
        std::vector<std::string> argv = {path_text(test::binary_dir() / "zvukovid-batch.exe"), "--config",
                                         path_text(dir_ / "config.json")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv);
    }

    test::ScratchDir dir_;
    fs::path tmp_ = dir_ / "tmp";
    std::string saved_path_, saved_temp_;
};

TEST_F(BatchToolOnWindows, ProcessesAFolderWithNamesInAnyScript) {
    const fs::path book = dir_.path() / to_path("Čarobnjak iz Oza");
    const fs::path part = book / to_path("Део други");
    fs::create_directories(part);
    test::write_wav(book / to_path("Čarobnjak iz Oza – 01.wav"), test::make_sine(22050, 2, 2.0, 300.0, 0.2));
    test::write_wav(part / to_path("オズ 02.wav"), test::make_sine(22050, 1, 2.0, 300.0, 0.2));
    std::ofstream(book / to_path("омот.jpg")) << "not really a picture";
    const fs::path out = dir_.path() / to_path("Izlaz obrađen");

    auto r = run({"-o", path_text(out), "-f", "mp3", path_text(book)});
    EXPECT_EQ(r.exit_code, 0) << r.output;

    const fs::path mirrored = out / to_path("Čarobnjak iz Oza");
    const std::string first = path_text(mirrored / to_path("Čarobnjak iz Oza – 01.mp3"));
    const std::string second = path_text(mirrored / to_path("Део други") / to_path("オズ 02.mp3"));
    ASSERT_TRUE(fs::exists(to_path(first))) << r.output;
    ASSERT_TRUE(fs::exists(to_path(second))) << r.output;
    EXPECT_EQ(read_source_channels(first), 2);  // stereo stays stereo without ffprobe
    EXPECT_EQ(read_source_channels(second), 1);
    EXPECT_TRUE(fs::exists(mirrored / to_path("омот.jpg")));
    EXPECT_NE(r.output.find("Čarobnjak iz Oza – 01"), std::string::npos) << r.output;  // the log is UTF-8

    // The workspace went with the run, and the tree holds the outputs and
    // the cover, under their own names and nothing else: no folder named
    // through the system's narrow code page, nothing half-written.
    EXPECT_TRUE(fs::is_empty(tmp_));
    std::set<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        tree.insert(path_text(entry.path().lexically_relative(out)));
    const std::string top = "Čarobnjak iz Oza", inner = top + "\\Део други";
    EXPECT_EQ(tree, (std::set<std::string>{top, top + "\\Čarobnjak iz Oza – 01.mp3", top + "\\омот.jpg", inner,
                                           inner + "\\オズ 02.mp3"}));
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dir_.path())) beside.insert(path_text(entry.path().filename()));
    EXPECT_EQ(beside, (std::set<std::string>{top, "Izlaz obrađen", "config.json", "tmp"}));
}

}  // namespace
}  // namespace zv

#endif  // _WIN32
