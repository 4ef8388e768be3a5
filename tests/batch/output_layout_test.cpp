/*
 * Pins down where converted files, copied side files and saved originals land on disk, working on
 * real folders in a scratch directory. Each fixture test fills the session through configure(),
 * writes sources with put_file() and calls the batch functions directly. It then compares returned
 * paths, disk contents and the exact log lines caught by the port. Session and port are shared by
 * the steps of one test, so a step that counts log lines after earlier ones clears the port first.
 * Expected names are built with at(), so they carry the platform's separators.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "batch/output_layout.h"
#include "support/recording_port.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed when the statement ends, and the next call sees the whole
// content. An existing file is truncated and rewritten.
void put_file(const fs::path& p, const std::string& content = "data") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// gtest builds a new fixture for each test, so scratch folder, session and port start fresh. The
// members depend on each other in declaration order: s resolves the scratch path, and port is
// built from session.
class Layout : public testing::Test {
protected:
    // Replaces roots, output folder and format under the session's lock. It leaves copied_roots
    // alone, so a test can reconfigure and still see what earlier calls entered there. An empty
    // out is stored as an empty string, which stands for "no output folder chosen".
    void configure(std::vector<std::string> roots, const fs::path& out, const std::string& format = "mp3") {
        std::lock_guard guard(session.lock);
        session.added_roots.clear();
        for (auto& r : roots) session.added_roots.insert(at(r));
        session.output_folder = out.empty() ? "" : fs::path(out).make_preferred().string();
        session.selected_format = format;
    }
    // Changes separators only. A ".." in rel stays in the string, which the lookup test needs in
    // order to hand over an unresolved path.
    std::string at(const std::string& rel) const { return (s / rel).make_preferred().string(); }

    ScratchDir scratch;
    // canonical() needs an existing path, hence the place after scratch. It resolves links in the
    // temporary folder's own path, so expected names do not depend on how that folder was reached.
    const fs::path s = fs::canonical(scratch.path());
    Session session;
    test::RecordingPort port{session};
};

// The usual result is output/root name/relative path: m/Books/a/b.mp3 with output "out" gives
// out/Books/a/b.mp3. When output and root lie one inside the other, the root's name gives way to
// _processed, so output m/Books/done gives m/Books/done/_processed/a/b.mp3. Without a root only
// the file name is kept, again under _processed when the output is the file's own folder or lies
// below it.
TEST_F(Layout, WorkedExamplesHoldForEveryRow) {
    struct Row {
        const char* situation;
        std::vector<std::string> roots;
        const char* out;
        const char* format;
        const char* source;
        const char* output;
        const char* redirect;  // the folder named by the redirect line, or nothing
    } rows[] = {
        {"unrelated", {"m/Books"}, "out", "mp3", "m/Books/a/b.mp3", "out/Books/a/b.mp3", nullptr},
        {"flac, directly in the root", {"m/Books"}, "out", "flac", "m/Books/c.wav", "out/Books/c.flac", nullptr},
        {"nested roots", {"m", "m/Books"}, "out", "mp3", "m/Books/a/b.mp3", "out/Books/a/b.mp3", nullptr},
        {"output inside the root", {"m/Books"}, "m/Books/done", "mp3", "m/Books/a/b.mp3",
         "m/Books/done/_processed/a/b.mp3", nullptr},
        {"output inside the root, file in the root", {"m/Books"}, "m/Books/done", "mp3", "m/Books/c.wav",
         "m/Books/done/_processed/c.mp3", "m/Books/done/_processed"},
        {"root inside the output", {"out/in/Books"}, "out", "mp3", "out/in/Books/a/b.mp3", "out/_processed/a/b.mp3",
         nullptr},
        {"no root", {}, "out", "flac", "m/x/c.wav", "out/c.flac", nullptr},
        {"no root, output is the file's folder", {}, "m/x", "mp3", "m/x/c.wav", "m/x/_processed/c.mp3", "m/x/_processed"},
        {"no root, output below the file's folder", {}, "m/x/out", "mp3", "m/x/c.wav", "m/x/out/_processed/c.mp3",
         "m/x/out/_processed"},
        {"two roots with one name", {"m/Books", "n/Books"}, "out", "mp3", "n/Books/a/b.mp3", "out/Books/a/b.mp3",
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.situation);
        // The log checks below compare the complete list of lines, so lines of the previous row
        // must be gone.
        port.clear();
        configure(row.roots, s / row.out, row.format);
        put_file(s / row.source);
        OutputPaths paths = _prepare_output_paths(session, port, at(row.source));
        EXPECT_EQ(paths.out_file, at(row.output));
        // No step of the test creates this folder; the call itself has to.
        EXPECT_TRUE(fs::is_directory(paths.out_dir)) << paths.out_dir;
        // A folder named with a closing separator ("out/Books/") is that
        // folder; the C runtime's stat under fs::equivalent on Windows takes
        // no such name, so the name is given without it.
        fs::path out_dir = paths.out_dir;
        if (!out_dir.has_filename()) out_dir = out_dir.parent_path();
        // equivalent() compares the folders on disk, not their spelling, and needs both to exist.
        EXPECT_TRUE(fs::equivalent(fs::path(paths.out_file).parent_path(), out_dir))
            << paths.out_file << " in " << paths.out_dir;
        if (row.redirect) {
            EXPECT_EQ(port.lines(),
                      std::vector<std::string>{"Izlaz preusmeren u " + at(row.redirect) + " da se izbegne rekurzija."});
        } else {
            // Landing in _processed is not announced in each case: m/Books/a/b.mp3 goes there
            // silently, while m/Books/c.wav, directly in the root, gets the line.
            EXPECT_TRUE(port.lines().empty());
        }
        // Several rows share target folders such as out/Books/a. A leftover one would let the
        // is_directory check pass without the call having created anything.
        fs::remove_all(s / "out");
        fs::remove_all(s / "m");
        fs::remove_all(s / "n");
    }
}

TEST_F(Layout, RootLookupAndRelativeNames) {
    // The roots overlap on purpose: m contains the other two, and "m/Bo" is a textual prefix of
    // "m/Books" without containing it.
    configure({"m", "m/Books", "m/Bo"}, s / "out");
    // Both m and m/Books contain the file; the deepest root wins.
    EXPECT_EQ(_find_added_root_for_path(session, at("m/Books/a/b.mp3")), at("m/Books"));
    // "Bookshelf" begins with the text "Books" and "Bo" but is another folder, so only m is left.
    EXPECT_EQ(_find_added_root_for_path(session, at("m/Bookshelf/b.mp3")), at("m"));
    // The ".." is resolved before the roots are compared: the path means m/Bo/x.wav, so m/Books
    // must not claim it.
    EXPECT_EQ(_find_added_root_for_path(session, at("m/Books/../Bo/x.wav")), at("m/Bo"));
    EXPECT_EQ(_find_added_root_for_path(session, at("other/x.wav")), std::nullopt);

    put_file(s / "m/Books/a/b.c.mp3");
    auto paths = _prepare_output_paths(session, port, at("m/Books/a/b.c.mp3"));
    // The relative name leaves out the root's own name; "Books" appears only in the full output
    // path.
    EXPECT_EQ(paths.rel_output_name, test::native_separators("a/b.c.mp3"));
    EXPECT_EQ(paths.root, at("m/Books"));
    // Only the last extension is exchanged: b.c.mp3 becomes b.c.flac, and the inner ".c" stays.
    configure({"m/Books"}, s / "out", "flac");
    EXPECT_EQ(_prepare_output_paths(session, port, at("m/Books/a/b.c.mp3")).rel_output_name, test::native_separators("a/b.c.flac"));
}

// With no output folder the root's name is not added: a/b.mp3 of m/Books lands in work/a, not in
// work/Books/a.
TEST_F(Layout, WithoutOutputFolderResultsGoBelowTheWorkingDirectory) {
    configure({"m/Books"}, {});
    put_file(s / "m/Books/a/b.mp3");
    put_file(s / "m/x/c.wav");
    const fs::path before = fs::current_path();
    fs::create_directories(s / "work");
    fs::current_path(s / "work");
    auto rooted = _prepare_output_paths(session, port, at("m/Books/a/b.mp3"));
    auto alone = _prepare_output_paths(session, port, at("m/x/c.wav"));
    // The working directory belongs to the whole process, so it is put back before the checks. The
    // expected names are absolute and do not depend on it.
    fs::current_path(before);
    EXPECT_EQ(rooted.out_file, at("work/a/b.mp3"));
    EXPECT_EQ(alone.out_file, at("work/c.mp3"));
    EXPECT_TRUE(port.lines().empty());
}

TEST_F(Layout, OutputFolderThatCannotBeCreatedStillGivesPaths) {
    // "plain" is a regular file, so no folder can be created below it. The call must neither throw
    // nor change its answer: the path is the one a working folder would give.
    put_file(s / "plain");
    put_file(s / "m/Books/a/b.mp3");
    configure({"m/Books"}, s / "plain" / "out");
    auto paths = _prepare_output_paths(session, port, at("m/Books/a/b.mp3"));
    EXPECT_EQ(paths.out_file, at("plain/out/Books/a/b.mp3"));
    EXPECT_FALSE(fs::exists(paths.out_dir));
}

TEST_F(Layout, NonAudioFilesOfARootAreCopiedOnce) {
    const fs::path root = at("m/Books");
    put_file(root / "cover.jpg", "jpeg bytes");
    put_file(root / "a/info.txt", "about a");
    put_file(root / "a/b.mp3");
    // The upper-case extension shows that audio files are recognised whatever the case; this one
    // must stay out of the copy.
    put_file(root / "a/c.WAV");
    put_file(root / "_originals_list.txt");
    // Being below a folder named _processed does not hold a file back, in contrast to
    // _originals_list.txt, whose own name begins with a reserved one.
    put_file(root / "_processed/kept.txt", "kept");
    fs::create_directories(root / "empty");
    fs::create_directories(s / "elsewhere");
    put_file(s / "elsewhere/linked.txt");
    std::error_code no_links;  // where the system has no links the copy is simply without one
    fs::create_directory_symlink(s / "elsewhere", root / "link", no_links);
    // Mode and time are set to values a freshly written copy would not have by chance, so the
    // comparisons below show that both were carried over.
    fs::permissions(root / "cover.jpg", fs::perms::owner_read | fs::perms::group_read);
    // Whole seconds: every file system keeps those exactly.
    auto when = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(1000));
    fs::last_write_time(root / "cover.jpg", when);
    configure({"m/Books"}, s / "out");

    _maybe_copy_non_audio(session, port, at("m/Books"));
    const fs::path dst = at("out/Books");
    EXPECT_EQ(read_file(dst / "cover.jpg"), "jpeg bytes");
    EXPECT_EQ(fs::status(dst / "cover.jpg").permissions(), fs::status(root / "cover.jpg").permissions());
    EXPECT_EQ(fs::last_write_time(dst / "cover.jpg"), when);
    EXPECT_EQ(read_file(dst / "a/info.txt"), "about a");
    EXPECT_EQ(read_file(dst / "_processed/kept.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(dst / "empty"));
    for (const char* absent : {"a/b.mp3", "a/c.WAV", "_originals_list.txt", "link"})
        EXPECT_FALSE(fs::exists(dst / absent)) << absent;

    auto lines = port.lines();
    // Three copies (cover.jpg, a/info.txt, _processed/kept.txt), one refused name and the closing
    // summary make five. The assertion is fatal because lines.back() below needs a non-empty list.
    ASSERT_EQ(lines.size(), 5u);
    // The order in which a directory is walked is unspecified, so lines are searched for, not
    // indexed. Only the summary has a fixed place, the end.
    auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(logged("Kopirano: " + (root / "cover.jpg").string() + " -> " + (dst / "cover.jpg").string()));
    EXPECT_TRUE(logged("Nije kopirano, ime počinje kao izlazna fascikla (_originals, _processed): " +
                       (root / "_originals_list.txt").string()));
    // The 1 is _originals_list.txt. The audio files and the linked folder are left out without
    // being counted.
    EXPECT_EQ(lines.back(), "Ne-audio datoteke kopirane iz " + root.string() + " u " + dst.string() +
                                ", osim 1 (razlozi su navedeni iznad)");
    // This entry is what marks the root as done for the rest of the session.
    EXPECT_EQ(session.copied_roots, std::set<std::string>{root.string()});

    // A second batch in the same run copies nothing, even new files.
    port.clear();
    put_file(root / "new.txt");
    _maybe_copy_non_audio(session, port, at("m/Books"));
    EXPECT_TRUE(port.lines().empty());
    EXPECT_FALSE(fs::exists(dst / "new.txt"));
}

TEST_F(Layout, TreeCopyLeavesIdenticalTargetsAndReplacesOthers) {
    put_file(s / "src/same.txt", "12345");
    put_file(s / "src/same-size.txt", "12345");
    put_file(s / "src/diff.txt", "new content");
    put_file(s / "dst/same.txt", "12345");
    put_file(s / "dst/same-size.txt", "abcde");
    put_file(s / "dst/diff.txt", "old");
    std::vector<std::string> lines;
    // The result is 0 although two files are copied and one is left alone, so it is neither a
    // count of copies nor of files already in place.
    EXPECT_EQ(copy_non_audio_files((s / "src").string(), (s / "dst").string(), {"_originals", "_processed"},
                                   [&](const std::string& l) { lines.push_back(l); }),
              0u);
    EXPECT_EQ(read_file(s / "dst/same.txt"), "12345");
    // Both versions are five bytes long, so comparing sizes would have left "abcde" standing; the
    // contents have to be compared.
    EXPECT_EQ(read_file(s / "dst/same-size.txt"), "12345");
    EXPECT_EQ(read_file(s / "dst/diff.txt"), "new content");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Kopirano: " + at("src/diff.txt") + " -> " + at("dst/diff.txt"),
                                               "Kopirano: " + at("src/same-size.txt") + " -> " + at("dst/same-size.txt")}));
    // Nothing but the results: no temporary names left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s / "dst")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // "same-size.txt" sorts before "same.txt" because '-' precedes '.' in ASCII.
    EXPECT_EQ(names, (std::vector<std::string>{"diff.txt", "same-size.txt", "same.txt"}));

    copy_non_audio_files("", (s / "dst").string());  // nothing to do, no failure
}

// Two added folders of the same name: each one's notes are kept, the
// second's under a numbered name, as a second result of the same name is;
// the same size is no proof of the same file. A later run of the program
// finds both copies in place and copies nothing.
TEST_F(Layout, NonAudioFilesOfTwoRootsOfTheSameNameAreBothKept) {
    put_file(s / "A/book/booklet.txt", "booklet of A");
    put_file(s / "B/book/booklet.txt", "booklet of B");  // the same size
    put_file(s / "B/book/cd2/track list.txt", "B only");
    configure({"A/book", "B/book"}, s / "out");
    // The order matters: A comes first and gets the plain name, so B's differing booklet has to
    // take the number.
    _maybe_copy_non_audio(session, port, at("A/book"));
    _maybe_copy_non_audio(session, port, at("B/book"));
    EXPECT_EQ(read_file(s / "out/book/booklet.txt"), "booklet of A");
    EXPECT_EQ(read_file(s / "out/book/booklet (2).txt"), "booklet of B");
    // Numbering is decided file by file. Nothing of A's stands at cd2, so this file keeps its name
    // and the folder is not renamed.
    EXPECT_EQ(read_file(s / "out/book/cd2/track list.txt"), "B only");
    EXPECT_TRUE(port.logged("Kopirano: " + at("B/book/booklet.txt") + " -> " + at("out/book/booklet (2).txt")));
    EXPECT_TRUE(port.logged("Sve ne-audio datoteke kopirane iz " + at("B/book")));

    // The next program run, the roots met the other way round.
    Session next;
    // A new Session has an empty copied_roots, so the calls below really compare the files instead
    // of stopping because the root is done.
    test::RecordingPort next_port{next};
    {
        std::lock_guard guard(next.lock);
        next.added_roots = {at("A/book"), at("B/book")};
        next.output_folder = at("out");
    }
    // B's booklet meets A's text under the plain name, then finds its own under "booklet (2).txt".
    // It must stop there and not go on to a "(3)".
    _maybe_copy_non_audio(next, next_port, at("B/book"));
    _maybe_copy_non_audio(next, next_port, at("A/book"));
    EXPECT_FALSE(next_port.logged("Kopirano:")) << testing::PrintToString(next_port.lines());
    EXPECT_EQ(read_file(s / "out/book/booklet.txt"), "booklet of A");
    EXPECT_EQ(read_file(s / "out/book/booklet (2).txt"), "booklet of B");
}

#ifndef _WIN32  // links and named pipes need privileges or do not exist on Windows
// Links among the non-audio files: only a target inside the added folder is
// copied; one outside (a private key beside the book), a dangling link and
// what is no regular file are not, and a link that leads out is logged.
TEST_F(Layout, TreeCopyTakesLinksOnlyWhenTheirTargetIsInsideTheFolder) {
    put_file(s / "secret/id_rsa", "PRIVATE KEY");
    put_file(s / "src/art/front.jpg", "picture");
    put_file(s / "src/notes.txt", "notes");
    fs::create_directory_symlink(s / "secret", s / "src/keys");  // a linked folder is not walked
    fs::create_symlink(s / "secret/id_rsa", s / "src/cover.jpg");
    // A relative target counts from the link's own folder: src/../secret/id_rsa is secret/id_rsa,
    // outside src.
    fs::create_symlink("../secret/id_rsa", s / "src/relative.jpg");
    fs::create_symlink("art/front.jpg", s / "src/folder.jpg");
    // An absolute target is fine as long as it lies inside src; where it points decides, not how
    // it is written.
    fs::create_symlink(s / "src/notes.txt", s / "src/art/notes-link.txt");
    fs::create_symlink(s / "missing.jpg", s / "src/dangling.jpg");
    ASSERT_EQ(::mkfifo((s / "src/pipe.txt").c_str(), 0600), 0);  // reading it would wait for ever

    std::vector<std::string> lines;
    copy_non_audio_files((s / "src").string(), (s / "dst").string(), {"_originals", "_processed"},
                         [&](const std::string& l) { lines.push_back(l); });

    struct Expect {
        const char* name;
        const char* content;  // nullptr: not copied
    };
    for (const Expect& e : {Expect{"cover.jpg", nullptr}, Expect{"relative.jpg", nullptr},
                            Expect{"dangling.jpg", nullptr}, Expect{"pipe.txt", nullptr}, Expect{"keys", nullptr},
                            Expect{"folder.jpg", "picture"}, Expect{"art/notes-link.txt", "notes"},
                            Expect{"notes.txt", "notes"}, Expect{"art/front.jpg", "picture"}}) {
        SCOPED_TRACE(e.name);
        const fs::path copy = s / "dst" / e.name;
        if (!e.content) {
            // symlink_status() looks at the name itself. A plain exists() follows links and would
            // miss a dangling link that had been copied as a link.
            EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
            continue;
        }
        // An accepted link arrives as a regular file with the target's content, so the copy does
        // not depend on the source folder.
        EXPECT_FALSE(fs::is_symlink(copy));
        EXPECT_EQ(read_file(copy), e.content);
    }
    // The dangling link gets the same message as the two that lead out: its missing target would
    // also lie outside src.
    for (const char* name : {"cover.jpg", "relative.jpg", "dangling.jpg"}) {
        const std::string line = "Preskočeno, veza vodi van dodate fascikle: " + at("src/" + std::string(name));
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << name;
    }
}
#endif

// Three separate reasons to do nothing: the output lies inside the root, no output folder is set,
// and the file has no root. None leaves a log line or an entry in copied_roots, so a refusal does
// not use up the root's one copy.
TEST_F(Layout, NoNonAudioCopyWhenTheOutputIsInsideTheRootOrNoneIsSet) {
    put_file(s / "m/Books/cover.jpg");
    configure({"m/Books"}, s / "m/Books/done");
    _maybe_copy_non_audio(session, port, at("m/Books"));
    configure({"m/Books"}, {});
    _maybe_copy_non_audio(session, port, at("m/Books"));
    _maybe_copy_non_audio(session, port, std::nullopt);
    EXPECT_TRUE(port.lines().empty());
    EXPECT_TRUE(session.copied_roots.empty());
}

// Saved originals are laid out as the results are, the root's name kept. A
// copy of the same recording counts as saved; another recording that meets
// a saved name never counts as saved: it takes a numbered name, and both
// copies stay.
TEST_F(Layout, SavedOriginalsAreLaidOutAsResultsAndNeverTakenForAnother) {
    ControlValues on = port.values();
    on.save_originals = true;
    port.set_values(on);
    struct Row {
        std::vector<std::string> roots;
        const char* out;
        const char* source;
        const char* content;
        const char* saved;
        // True when this row has to write the copy, false when it must find the one an earlier row
        // wrote.
        bool first;
    } rows[] = {
        {{"m/Books"}, "out", "m/Books/a/b.mp3", "m b", "out/_originals/Books/a/b.mp3", true},
        {{"m/Books"}, "out", "m/Books/c.wav", "m c", "out/_originals/Books/c.wav", true},
        {{}, "out", "m/x/d.wav", "m x d", "out/_originals/d.wav", true},
        // Another book of the same name, with a chapter of the same size.
        {{"n/Books"}, "out", "n/Books/a/b.mp3", "n b", "out/_originals/Books/a/b (2).mp3", true},
        // Both again, as a second run meets them: each finds its own copy.
        {{"n/Books"}, "out", "n/Books/a/b.mp3", "n b", "out/_originals/Books/a/b (2).mp3", false},
        {{"m/Books"}, "out", "m/Books/a/b.mp3", "m b", "out/_originals/Books/a/b.mp3", false},
        {{"m/Books"}, "m/Books/done", "m/Books/e.wav", "m e", "m/Books/done/_originals/e.wav", true},
    };
    // Unlike the first table there is no clean-up between rows, and their order matters. The
    // fourth row needs "m b" already saved as b.mp3, so that its equally long "n b" is pushed to
    // "b (2).mp3"; the two after it need both copies.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        port.clear();
        configure(row.roots, s / row.out);
        put_file(s / row.source, row.content);
        // Whole seconds: every file system keeps those exactly.
        auto when = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(50));
        fs::last_write_time(s / row.source, when);
        _maybe_save_original(session, port, at(row.source), _find_added_root_for_path(session, at(row.source)),
                             port.values().save_originals);
        const std::string key = row.first ? "Original sačuvan: " : "Original već postoji: ";
        EXPECT_EQ(port.lines(), std::vector<std::string>{key + at(row.saved)});
        EXPECT_EQ(read_file(s / row.saved), row.content);
        // Checked only for a new copy: a repeated row rewrites its source with a time computed
        // afresh, which may differ from the one saved earlier.
        if (row.first) EXPECT_EQ(fs::last_write_time(s / row.saved), when);
    }
    // After all rows the first recording still holds its plain name, so no later one has
    // overwritten it.
    EXPECT_EQ(read_file(s / "out/_originals/Books/a/b.mp3"), "m b");
}

TEST_F(Layout, OriginalsOnlyWhenAskedAndFailuresAreLogged) {
    put_file(s / "m/x/d.wav");
    configure({}, s / "out");
    _maybe_save_original(session, port, at("m/x/d.wav"), std::nullopt, port.values().save_originals);  // off
    EXPECT_TRUE(port.lines().empty());
    // With the option off not even the output folder is created.
    EXPECT_FALSE(fs::exists(s / "out"));

    ControlValues on = port.values();
    on.save_originals = true;
    port.set_values(on);
    // A regular file where a folder is needed makes saving fail. The failure must end as one log
    // line and not as an exception.
    put_file(s / "plain");
    configure({}, s / "plain" / "out");
    _maybe_save_original(session, port, at("m/x/d.wav"), std::nullopt, port.values().save_originals);
    ASSERT_EQ(port.lines().size(), 1u);
    // rfind(text, 0) can match only at position 0, which makes it a prefix test; the wording after
    // the prefix is left open.
    EXPECT_EQ(port.lines()[0].rfind("Ne mogu da sačuvam original: ", 0), 0u) << port.lines()[0];
}

}  // namespace
}  // namespace zv
