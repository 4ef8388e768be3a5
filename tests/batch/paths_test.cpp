#include <gtest/gtest.h>

#include "batch/paths.h"

namespace zv {
namespace {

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

}  // namespace
}  // namespace zv
