// Windows command lines: the quoting that makes a child see exactly the
// arguments it was given, and, on Windows, a real child that shows it.
#include <gtest/gtest.h>

#include "platform/process.h"

namespace zv {
namespace {

struct QuotingCase {
    std::vector<std::string> argv;
    std::string line;
};

const std::vector<QuotingCase>& awkward_arguments() {
    static const std::vector<QuotingCase> cases = {
        {{"plain", "-v", "error"}, "plain -v error"},
        {{"C:\\Audio Books\\Ch 1.mp3"}, "\"C:\\Audio Books\\Ch 1.mp3\""},
        {{"C:\\Out Folder\\"}, "\"C:\\Out Folder\\\\\""},              // trailing backslash kept
        {{"C:\\Out\\"}, "C:\\Out\\"},                                 // no quotes needed: kept as is
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"a\\\"b"}, "\"a\\\\\\\"b\""},                               // backslash before a quote
        {{""}, "\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"Čarobnjak iz Oza – 01.mp3"}, "\"Čarobnjak iz Oza – 01.mp3\""},
        {{"%PATH%", "a&b|c", "^x"}, "%PATH% a&b|c ^x"},              // no shell: nothing to escape
    };
    return cases;
}

TEST(WindowsCommandLine, QuotesOnlyWhatTheRulesNeed) {
    for (const auto& c : awkward_arguments()) EXPECT_EQ(windows_command_line(c.argv), c.line) << c.line;
}

#ifdef _WIN32
// The child's C runtime splits the line back into the very arguments.
TEST(WindowsCommandLine, ReachesTheChildIntact) {
    for (const auto& c : awkward_arguments()) {
        std::vector<std::string> argv = {ZVUKOVID_ARG_ECHO};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        auto r = run_process(argv);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, 0);
        std::string expected;
        for (const auto& a : c.argv) expected += a + "|";
        EXPECT_EQ(r.output, expected) << c.line;
    }
}

TEST(WindowsProcess, ReportsMissingProgramAndExitStatus) {
    EXPECT_FALSE(run_process({"no-such-program-zv"}).started);
    EXPECT_FALSE(find_program("no-such-program-zv"));
    auto r = run_process({ZVUKOVID_ARG_ECHO, "--exit", "3"}, StdoutMode::Discard);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_TRUE(find_program(ZVUKOVID_ARG_ECHO));
}
#endif

}  // namespace
}  // namespace zv
