/*
 * Exercises how audio files enter a session's queue, singly or by folder walk, and how the output
 * folder is set. A test lays out real files in a scratch directory, calls one of the queue
 * functions, then compares the session's file list, its added roots and the lines the recording
 * port captured. The log texts are matched exactly, many of them by position, so a changed message
 * or a changed order of messages fails here. The numbers returned by the add functions are counts
 * of files that could not be taken, not of files queued.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/queue.h"
#include "platform/workspace.h"
#include "support/recording_port.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, since ofstream does not. Passing 0 bytes gives an existing
// but empty file, which the queue treats differently depending on how it was added.
void touch(const fs::path& p, std::size_t bytes = 10) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
}

struct QueueFixture {
    // Member order matters: port is constructed from session, so session has to be declared before
    // it. Destruction runs in reverse, which leaves the scratch directory until last.
    test::ScratchDir dir;
    Session session;
    test::RecordingPort port{session};

    QueueFixture() { set_app_base_dir(dir.path()); }
    // Copies the paths out in queue order, so a test can check order as well as content. The
    // result is a snapshot and has to be fetched again after another add.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (const auto& f : session.files) out.push_back(f.path);
        return out;
    }
    // make_preferred turns slashes into the platform's separator, so expected strings match on
    // Windows too. It does not remove "./" or a trailing slash, which lets tests pass in
    // unnormalised spellings.
    std::string at(const std::string& rel) { return (dir / rel).make_preferred().string(); }
};

TEST(AddFiles, QueuesAudioOnceAndSkipsWhatDoesNotBelong) {
    QueueFixture q;
    touch(q.dir / "a.MP3");
    touch(q.dir / "b.Wav", 0);  // empty files picked one by one are still queued
    touch(q.dir / "notes.txt");
    touch(q.dir / "out" / "done.mp3");
    q.session.output_folder = q.at("out");

    // Five paths go in, two are queued and three are passed over, yet only one of those three
    // counts in the result. "./b.Wav" must come out as plain "b.Wav".
    EXPECT_EQ(add_chosen_files(q.session, q.port, {q.at("a.MP3"), q.at("./b.Wav"), q.at("notes.txt"),
                                                   q.at("missing.mp3"), q.at("out/done.mp3")}),
              1u);
    EXPECT_EQ(q.queued(), (std::vector<std::string>{q.at("a.MP3"), q.at("b.Wav")}));
    EXPECT_TRUE(q.port.logged("Ignorisano (u izlazu): " + q.at("out/done.mp3")));
    EXPECT_EQ(q.port.lines().back(), "Dodato 2 datoteka.");

    // A path already in the queue is dropped without a second entry, and the log reports 0 added.
    // Files picked singly register no root.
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
    std::error_code no_links;  // where the system has no links the walk is simply without a loop
    // The link points back at its own ancestor. A walk that followed it would meet 01.mp3 again
    // under sub/loop, and the size check of 3 below would fail.
    fs::create_directory_symlink(q.dir / "book", q.dir / "book" / "sub" / "loop", no_links);

    // The empty file is the user's and cannot be processed; the saved
    // originals are the tool's own. Each is named with its reason.
    EXPECT_EQ(add_folder(q.session, q.port, root + "/"), 1u);
    // The trailing slash passed in must not survive: the registered root is compared with the form
    // without it.
    auto files = q.queued();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], q.at("book/01.mp3"));  // the root's own files come first
    EXPECT_TRUE(std::find(files.begin(), files.end(), q.at("book/sub/deep/c.mp3")) != files.end());
    EXPECT_TRUE(std::find(files.begin(), files.end(), q.at("book/_originals/nested/kept.mp3")) != files.end());
    EXPECT_EQ(q.session.added_roots, (std::set<std::string>{root}));

    auto lines = q.port.lines();
    ASSERT_EQ(lines.size(), 6u);
    // Directory iteration order is unspecified, so the three skip lines are sorted before
    // comparing. The expected list must therefore stay in byte order, where "_originals/" sorts
    // before "_originals_old".
    std::vector<std::string> passed_over(lines.begin(), lines.begin() + 3);
    std::sort(passed_over.begin(), passed_over.end());
    EXPECT_EQ(passed_over, (std::vector<std::string>{
                               "Ignorisano (sačuvani original iz ranije obrade): " + q.at("book/_originals/orig.mp3"),
                               "Ignorisano (sačuvani original iz ranije obrade): " + q.at("book/_originals_old/old.wav"),
                               "Prazan fajl (0 bajtova), preskočeno: " + q.at("book/empty.mp3")}));
    EXPECT_EQ(lines[3], "Dodato 3 datoteka iz originalne fascikle: " + root);
    // Only the start of the sample is fixed, because the order of the files below the root's own
    // is not.
    EXPECT_EQ(lines[4].rfind("Primer dodanih datoteka: " + q.at("book/01.mp3") + "; ", 0), 0u);
    EXPECT_EQ(lines.back(), "Obrađuju se originalne datoteke; izlazna fascikla se koristi samo za rezultate.");

    // Again: nothing new, the root stays registered.
    q.port.clear();
    // Skipped files never enter the queue, so their three lines appear again, followed by the
    // count and the closing line: five in total.
    add_folder(q.session, q.port, root);
    EXPECT_EQ(q.queued().size(), 3u);
    EXPECT_EQ(q.port.lines()[3], "Dodato 0 datoteka iz originalne fascikle: " + root);
    EXPECT_EQ(q.port.lines().size(), 5u);  // no sample line
}

TEST(AddFolder, SampleHoldsTheFirstSixNewFiles) {
    QueueFixture q;
    for (int i = 0; i < 10; ++i) touch(q.dir / "many" / ("f" + std::to_string(i) + ".wav"));
    add_folder(q.session, q.port, q.at("many"));
    std::string sample;
    for (const auto& l : q.port.lines())
        if (l.rfind("Primer dodanih datoteka: ", 0) == 0) sample = l.substr(std::string("Primer dodanih datoteka: ").size());
    // Separators are one fewer than names, so counting starts at 1: six names hold five "; ". With
    // ten files queued, this shows the sample is capped.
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
    // The results in the output folder are named, but are no fault.
    EXPECT_EQ(add_folder(q.session, q.port, q.at("lib")), 0u);
    EXPECT_EQ(q.queued(), (std::vector<std::string>{q.at("lib/a.mp3")}));
    EXPECT_TRUE(q.session.added_roots.empty());
    auto lines = q.port.lines();
    ASSERT_GE(lines.size(), 4u);
    // These two lines can be checked by position because a folder's own files come before its
    // subfolders and each folder here holds one file.
    EXPECT_EQ(lines[0], "Ignorisano (u izlazu): " + q.at("lib/out/a.mp3"));
    EXPECT_EQ(lines[1], "Ignorisano (u izlazu): " + q.at("lib/out/deeper/b.mp3"));
    EXPECT_EQ(lines[2], "Root nije dodat u mapu jer je povezan sa izlaznom fasciklom (izbegava se rekurzija).");
    EXPECT_EQ(lines[3], "Dodato 1 datoteka iz originalne fascikle: " + q.at("lib"));
}

// An added folder that is the output folder or lies in it: its files are
// the user's, each is named, and each counts as a file that could not be
// processed.
TEST(AddFolder, ARootInTheOutputFolderNamesEachFileAsNotQueued) {
    struct Case {
        const char* root;
        // Covers a root equal to the output folder, one below it, and the same with trailing
        // slashes on both.
        const char* output;
    } cases[] = {{"in", "in"}, {"out/book", "out"}, {"out/book/", "out/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        QueueFixture q;
        touch(q.dir / "in" / "a.mp3");
        touch(q.dir / "out" / "book" / "ch1.mp3");
        touch(q.dir / "out" / "book" / "part" / "ch2.wav");
        q.session.output_folder = q.at(c.output);
        const std::string root = queue_path_form(q.at(c.root));
        std::vector<std::string> expected;
        // Expected lines are built from the disk: one for "in", two for each "out/book" case. The
        // same number must be returned.
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) expected.push_back("Ignorisano (u izlazu): " + e.path().string());
        EXPECT_EQ(add_folder(q.session, q.port, q.at(c.root)), expected.size());
        EXPECT_TRUE(q.queued().empty());
        auto lines = q.port.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Nijedan audio fajl nije pronađen u: " + root);
        // With the closing line removed, the rest must equal the expected set exactly, so an extra
        // message fails too.
        lines.pop_back();
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }
}

TEST(AddFolder, NothingFoundRegistersNoRoot) {
    QueueFixture q;
    touch(q.dir / "only_originals" / "_originals_2020" / "x.mp3");
    touch(q.dir / "only_originals" / "readme.txt");
    EXPECT_EQ(add_folder(q.session, q.port, q.at("only_originals")), 0u);
    EXPECT_TRUE(q.queued().empty());
    EXPECT_TRUE(q.session.added_roots.empty());
    // The full log is compared, which also proves that readme.txt is passed over silently. The
    // saved original is named but not counted.
    EXPECT_EQ(q.port.lines(),
              (std::vector<std::string>{
                  "Ignorisano (sačuvani original iz ranije obrade): " + q.at("only_originals/_originals_2020/x.mp3"),
                  "Nijedan audio fajl nije pronađen u: " + q.at("only_originals")}));
}

TEST(OutputFolder, IsLoggedStoredAndSaved) {
    QueueFixture q;
    q.session.config = default_config();
    // The test never creates izlaz itself, so the call has to accept a folder that was not there
    // beforehand.
    set_output_folder(q.session, q.port, q.at("izlaz"));
    EXPECT_EQ(q.session.output_folder, q.at("izlaz"));
    EXPECT_EQ(q.session.config["output_folder"], q.at("izlaz"));
    EXPECT_EQ(q.port.lines().back(), "Izlazna fascikla postavljena: " + q.at("izlaz"));
}

#ifndef _WIN32  // the tree is made through POSIX calls relative to folder descriptors
// A tree deeper than any one path the system takes: folders of 250-byte
// names, each made from the one above it, with an MP3 at the bottom.
struct DeepTree {
    // Each level adds 251 bytes with its slash, so 18 levels give 4518, above Linux's PATH_MAX of
    // 4096. A single 250-byte name still fits the usual 255-byte limit.
    static constexpr int DEPTH = 18;  // about 4500 bytes below the root
    std::string name = std::string(250, 'd');
    fs::path root;
    std::string deepest_file;

    explicit DeepTree(const fs::path& r) : root(r) {
        fs::create_directories(root);
        int fd = ::open(root.c_str(), O_DIRECTORY | O_RDONLY);
        deepest_file = root.string();
        for (int i = 0; i < DEPTH; ++i) {
            ::mkdirat(fd, name.c_str(), 0755);
            // The child is opened relative to its parent, so the parent descriptor may be closed
            // only after this. No call ever receives the whole path; deepest_file is only
            // assembled as text.
            const int next = ::openat(fd, name.c_str(), O_DIRECTORY | O_RDONLY);
            ::close(fd);
            fd = next;
            deepest_file += "/" + name;
        }
        const int file = ::openat(fd, "chapter.mp3", O_CREAT | O_WRONLY, 0644);
        // Ten bytes are written so that the file cannot be passed over as empty.
        EXPECT_EQ(::write(file, "0123456789", 10), 10);
        ::close(file);
        ::close(fd);
        deepest_file += "/chapter.mp3";
    }
    ~DeepTree() {
        // Removed from the bottom up, each level by a name relative to its parent.
        std::vector<int> fds{::open(root.c_str(), O_DIRECTORY | O_RDONLY)};
        // Afterwards fds[0] is the root and fds[i] is level i, 19 descriptors in all, kept open so
        // each parent stays reachable.
        for (int i = 0; i < DEPTH; ++i) fds.push_back(::openat(fds.back(), name.c_str(), O_DIRECTORY | O_RDONLY));
        ::unlinkat(fds.back(), "chapter.mp3", 0);
        // A folder can be removed only when empty, hence the MP3 goes first and level 18 before
        // level 17. The root itself stays for the scratch directory to clear.
        for (int i = DEPTH; i > 0; --i) {
            ::close(fds[static_cast<std::size_t>(i)]);
            ::unlinkat(fds[static_cast<std::size_t>(i - 1)], name.c_str(), AT_REMOVEDIR);
        }
        ::close(fds.front());
    }
};

// A file whose path the system cannot take whole is reported by name, not
// left out as if the folder held no audio.
TEST(AddFolder, NamesAFileWhosePathIsTooLongForTheSystem) {
    QueueFixture q;
    // Declared after the fixture, so it is destroyed first and takes its folders apart while the
    // scratch directory still exists.
    DeepTree tree(q.dir / "book");
    // Stops the test if the tree is not deep enough for the case to mean anything.
    ASSERT_GT(tree.deepest_file.size(), static_cast<std::size_t>(PATH_MAX));
    q.session.output_folder = q.at("out");
    EXPECT_EQ(add_folder(q.session, q.port, q.at("book")), 1u);
    EXPECT_TRUE(q.queued().empty());
    bool named = false;
    // The reported path need only be a leading part of the deepest file's path, so a walk that
    // gives up at a folder partway down passes as well.
    for (const auto& line : q.port.lines())
        named = named || (line.rfind("Putanja je preduga da bi je sistem otvorio, preskočeno: ", 0) == 0 &&
                          tree.deepest_file.rfind(line.substr(line.find(": ") + 2), 0) == 0);
    EXPECT_TRUE(named) << testing::PrintToString(q.port.lines());

    // A branch that cannot be opened must not end the walk: a file with a short path in the same
    // root is still queued.
    touch(q.dir / "book" / "01.mp3");
    add_folder(q.session, q.port, q.at("book"));
    EXPECT_EQ(q.queued(), std::vector<std::string>{q.at("book/01.mp3")});
}
#endif

}  // namespace
}  // namespace zv
