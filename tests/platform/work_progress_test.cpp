// The share of a file's work done, as the passes over its audio tell it.
#include <gtest/gtest.h>

#include <cstdint>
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

// Each pass counts with its cost: a slow encoding pass after three cheap
// ones holds most of the work, so the share done follows the time spent.
TEST(WorkProgress, PassesCountWithTheirCost) {
    struct Case {
        int pass;        // 0-based pass being read
        double read;     // how far into its file
        double expected; // share told (floor to whole percents aside)
    };
    // Costs 1, 1, 1 and 7: the first three passes are 30 % of the work.
    const Case cases[] = {
        {0, 0.5, 0.05},
        {2, 1.0, 0.30},
        {3, 0.5, 0.65},
        {3, 0.9, 0.93},
    };
    std::vector<double> told;
    {
        ProgressScope scope(std::vector<double>{1, 1, 1, 7}, [&](double share) { told.push_back(share); });
        int pass = -1;
        for (const Case& c : cases) {
            while (pass < c.pass) {
                progress_next_pass();
                ++pass;
            }
            progress_read(static_cast<std::int64_t>(c.read * 1000), 1000);
            ASSERT_FALSE(told.empty());
            EXPECT_NEAR(told.back(), c.expected, 1e-9) << "pass " << c.pass << " at " << c.read;
        }
    }
    // Costs that are all zero count the passes alike.
    told.clear();
    {
        ProgressScope scope(std::vector<double>{0, 0}, [&](double share) { told.push_back(share); });
        progress_next_pass();
        progress_read(1, 1);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_DOUBLE_EQ(told[0], 0.5);
}

}  // namespace
}  // namespace zv
