// The share of a file's work done, as the passes over its audio tell it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/work_progress.h"

namespace zv {
namespace {

TEST(WorkProgress, PassesShareTheWholeAndEachWholePercentIsToldOnce) {
    std::vector<double> told;
    {
        ProgressScope scope(4, [&](double share) { told.push_back(share); });
        progress_read(500, 1000);  // the analysis skims the file before any pass: nothing
        EXPECT_TRUE(told.empty());

        progress_next_pass();
        progress_read(500, 1000);
        progress_read(501, 1000);  // still 12 %: not told again
        progress_next_pass();
        progress_read(1000, 1000);
        progress_read(0, 1000);  // a pass that reads its input again never goes backwards
        progress_read(0, 0);     // a reader that does not know its length
        progress_next_pass();
        progress_next_pass();
        progress_read(2000, 1000);  // read past the stated end: the last pass, yet not the end
        progress_next_pass();       // a pass beyond the planned ones (a second audio-book pass)
        progress_read(1000, 1000);
    }
    ASSERT_EQ(told.size(), 3u);
    EXPECT_DOUBLE_EQ(told[0], 0.125);
    EXPECT_DOUBLE_EQ(told[1], 0.5);
    EXPECT_DOUBLE_EQ(told[2], 0.99);

    // Out of scope, reads and passes reach no one.
    progress_next_pass();
    progress_read(1, 2);
    EXPECT_EQ(told.size(), 3u);
}

}  // namespace
}  // namespace zv
