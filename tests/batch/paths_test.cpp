/*
 * Checks the two path comparisons the output layout depends on. _is_path_within counts a folder as
 * within itself, while _lies_strictly_inside does not. The first has one table for POSIX and one
 * for Windows, of which the build compiles one; the second adds Windows rows to a common table.
 */
#include <gtest/gtest.h>

#include "batch/paths.h"
#include "batch/resolved_paths.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// "/a/bc" shares the text "/a/b" but not the component, and "/a/b/../c" means /a/c, so both are
// outside. Trailing and doubled slashes change nothing; letter case does.
TEST(PathWithin, ComparesWholeComponents) {
    struct Case {
        const char* parent;
        const char* child;
        bool within;
    } cases[] = {
        {"/a/b", "/a/b", true},       {"/a/b", "/a/b/c/d.mp3", true}, {"/a/b", "/a/bc", false},
        {"/a/b/", "/a/b/c", true},    {"/a/b", "/a/b/../c", false},   {"/a/b/c", "/a/b", false},
        {"/", "/anything", true},     {"/a//b", "/a/b/x", true},      {"/A/b", "/a/b/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(_is_path_within(c.parent, c.child), c.within) << c.parent << " " << c.child;
}
#else
// Windows rules: case ignored, both slashes separate, drives never contain
// each other.
TEST(PathWithin, ComparesWholeComponentsByWindowsRules) {
    struct Case {
        const char* parent;
        const char* child;
        bool within;
    } cases[] = {
        {"C:\\A", "c:\\a\\x", true},
        {"C:\\Knjige", "c:/knjige/Deo 1/a.mp3", true},
        {"C:/Knjige/", "C:\\KNJIGE", true},
        {"C:\\a\\b", "C:/a/bc", false},
        {"C:\\a\\b", "C:\\a\\b\\..\\c", false},
        {"C:\\a", "D:\\a\\x", false},
        {"C:\\", "c:\\anything", true},
        {"\\\\server\\share\\a", "\\\\SERVER\\Share\\a\\b.mp3", true},
    };
    for (const auto& c : cases) EXPECT_EQ(_is_path_within(c.parent, c.child), c.within) << c.parent << " " << c.child;
}
#endif

// Strictly inside, folder by folder, as the system spells paths: the guard
// that keeps outputs out of an added folder rests on it.
TEST(LiesStrictlyInside, FolderByFolderAsTheSystemSpellsPaths) {
    // Neither Books nor the folders in the table are created, so the answer cannot depend on their
    // existence.
    test::ScratchDir dir;
    const std::string books = (dir.path() / "Books").make_preferred().string();
    struct Case {
        std::string inner;
        bool inside;
    } cases[] = {
        {(dir.path() / "Books" / "done").make_preferred().string(), true},
        {books, false},
        {(dir.path() / "Bookshelf").make_preferred().string(), false},
        {fs::path(dir.path()).make_preferred().string(), false},
#ifdef _WIN32
        {(dir.path() / "BOOKS" / "done").string(), true},
        {dir.path().string() + "/Books/done", true},
#endif
    };
    // The inner path comes first here, the reverse of _is_path_within, which takes the parent
    // first.
    for (const auto& c : cases) EXPECT_EQ(_lies_strictly_inside(c.inner, books), c.inside) << c.inner;
}

}  // namespace
}  // namespace zv
