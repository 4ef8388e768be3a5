// Merging the reports of the shares of one run.
#include <gtest/gtest.h>

#include <algorithm>

#include "encode/loudness.h"
#include "localisation/names.h"

namespace zv {
namespace {

// The report of share `own` of a run of three files, written as the batch
// tool writes it; `done` names the files it reports.
std::string share_report(const std::string& own, const std::vector<std::string>& done,
                         const std::vector<std::pair<std::string, std::string>>& run) {
    std::vector<FileEntry> queue;
    std::vector<FileResult> results;
    ReportShares shares;
    shares.own = own;
    // The files of the other shares go into the queue and the labels too. That is how a single
    // report can later tell which files are missing and whose they were.
    for (const auto& [path, share] : run) {
        queue.push_back({path, STATUS_WAITING});
        shares.label[path] = share;
    }
    // Entries are taken by reference so that the status changes in the queue itself. Results
    // follow the queue's order, whatever the order of `done`.
    for (auto& entry : queue)
        for (const auto& d : done)
            if (entry.path == d) {
                entry.status = STATUS_DONE;
                results.push_back({d, STATUS_DONE, "ok", d + ".out"});
            }
    return loudness_report_csv(queue, results, &shares);
}

// The comma, the quotes and the line break force CSV quoting. The shares alternate, so simply
// joining two reports would give the wrong order.
const std::vector<std::pair<std::string, std::string>> RUN = {
    {"/books/a, the first.mp3", "1/2"}, {"/books/\"b\"\nsecond.wav", "0/2"}, {"/books/c.mp3", "1/2"}};

// Splits at CR LF outside quotes. An odd number of quotes since the start of the record means the
// break lies inside a quoted field; a doubled quote counts twice and leaves the parity alone.
std::vector<std::string> lines_of(const std::string& csv) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < csv.size(); at = end + 2) {
        end = csv.find("\r\n", at);
        // A quoted line break inside a path is not a line end.
        while (end != std::string::npos && std::count(csv.begin() + at, csv.begin() + end, '"') % 2) end = csv.find("\r\n", end + 2);
        // A last record without a line end runs to the end of the text, and the next start then
        // lies past it and ends the loop.
        if (end == std::string::npos) end = csv.size();
        lines.push_back(csv.substr(at, end - at));
    }
    return lines;
}

TEST(ReportMerge, EveryFileOfTheRunInQueueOrderFromTheShareThatReportedIt) {
    const std::string zero = share_report("0/2", {"/books/\"b\"\nsecond.wav"}, RUN);
    const std::string one = share_report("1/2", {"/books/a, the first.mp3", "/books/c.mp3"}, RUN);
    // Both orders of the reports must give the same rows, so the order has to come from the queue.
    for (const auto& order : {std::vector<std::string>{zero, one}, std::vector<std::string>{one, zero}}) {
        const MergedReport merged = merge_shard_reports({{"r0", order[0]}, {"r1", order[1]}}, "Missing");
        ASSERT_TRUE(merged.error.empty()) << merged.error;
        EXPECT_EQ(merged.files, 3u);
        EXPECT_TRUE(merged.missing.empty());
        const auto lines = lines_of(merged.csv);
        // A header and three files; the line break within the second path must not add a record.
        ASSERT_EQ(lines.size(), 4u) << merged.csv;
        const std::string done = display_status(STATUS_DONE);
        EXPECT_EQ(lines[1].rfind("\"/books/a, the first.mp3\"," + done + ",\"/books/a, the first.mp3.out\"", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind("\"/books/\"\"b\"\"\nsecond.wav\"," + done + ",", 0), 0u) << lines[2];
        EXPECT_EQ(lines[3].substr(lines[3].size() - 4), ",1/2");
    }
}

TEST(ReportMerge, FilesNoShareReportedAreMissingWithTheirShare) {
    const std::vector<std::pair<std::string, std::string>> run = {
        {"/books/a.mp3", "1/2"}, {"/books/b.wav", "0/2"}, {"/books/c.mp3", "1/2"}};
    const std::string one = share_report("1/2", {"/books/a.mp3", "/books/c.mp3"}, run);
    // Also as the platform's text writer leaves it on Windows: CR CR LF.
    std::string windows;
    for (char c : one) {
        // Each CR LF of the report becomes CR CR LF.
        if (c == '\n') windows += '\r';
        windows += c;
    }
    for (const auto& text : {one, windows}) {
        const MergedReport merged = merge_shard_reports({{"r1", text}}, "Missing");
        ASSERT_TRUE(merged.error.empty()) << merged.error;
        EXPECT_EQ(merged.files, 3u);
        EXPECT_EQ(merged.missing, std::vector<std::string>{"/books/b.wav"});
        EXPECT_EQ(merged.missing_shares, std::vector<std::string>{"0/2"});
        // Eleven commas after the status enclose ten empty fields, so the share lands in the last
        // column. The CR LF on both sides shows that the merged text has normal line ends for
        // either input.
        EXPECT_NE(merged.csv.find("\r\n/books/b.wav,Missing" + std::string(11, ',') + "0/2\r\n"), std::string::npos)
            << merged.csv;
    }
}

TEST(ReportMerge, ALaterReportWinsAndForeignReportsAreRefused) {
    const std::string first = share_report("1/2", {"/books/c.mp3"}, RUN);
    const std::string again = share_report("1/2", {"/books/a, the first.mp3", "/books/c.mp3"}, RUN);
    const MergedReport merged = merge_shard_reports({{"first", first}, {"again", again}}, "Missing");
    // The first report lacks the file with the comma, and the later one of the same share supplies
    // it.
    EXPECT_EQ(merged.missing.size(), 1u);  // only the other share's file

    std::vector<FileEntry> queue{{"/books/a, the first.mp3", STATUS_DONE}};
    // Written without shares, so nothing tells which part of a run it covers.
    const std::string whole_run = loudness_report_csv(queue, {});
    EXPECT_NE(merge_shard_reports({{"whole", whole_run}}, "Missing").error.find("whole is no shard report"),
              std::string::npos);
    auto other = RUN;
    other.pop_back();
    // The second report has no results at all; the differing list of files is enough to refuse it,
    // and the message names both reports.
    const MergedReport mixed = merge_shard_reports({{"a", first}, {"b", share_report("0/2", {}, other)}}, "Missing");
    EXPECT_NE(mixed.error.find("b lists other files than a"), std::string::npos) << mixed.error;
    // Text that ends inside a quoted field gives an error, not a partial merge.
    EXPECT_FALSE(merge_shard_reports({{"cut", "path,status\r\n\"/open"}}, "Missing").error.empty());
}

}  // namespace
}  // namespace zv
