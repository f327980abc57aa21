// The command-line tool, run as a planner runs it.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// A status of -1 means that the tool could not be started or did not exit by itself, for instance
// when a signal ended it.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with `arguments` (already shell-quoted), capturing both
// output streams.
ToolRun runTool(const std::string& arguments) {
    // Each run writes to this same file, so its text has to be read into the result before the
    // next run starts.
    const std::string errFile = ::testing::TempDir() + "tool_test_stderr.txt";
    // popen passes on only standard output, so the shell sends the error stream to a file.
    const std::string command = std::string(TIMETABLE_GENERATE) + " " + arguments + " 2>" + errFile;
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // pclose waits for the tool to end, so the error file is complete when it is read below. It
    // returns a wait status, from which the exit code still has to be taken.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* err = std::fopen(errFile.c_str(), "r")) {
        while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) run.err.append(buffer, n);
        std::fclose(err);
    }
    return run;
}

const std::string data = std::string(SCHEDULE_TEST_DATA) + "/";

TEST(Tool, PrintsASeededWeekAndASummary) {
    const ToolRun run = runTool(data + "groups.json " + data + "teachers.json --seed 7");
    ASSERT_EQ(run.status, 0) << run.err;
    // Must hold before back() is called, which is undefined on an empty string.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    // The parser accepts nothing but blanks after the value, so this also shows that the summary
    // stays out of standard output.
    const boost::json::value week = boost::json::parse(run.out);
    ASSERT_TRUE(week.is_array());
    ASSERT_EQ(week.as_array().size(), 7u);
    // Days are numbered from Sunday as 0, so a week that starts on Monday by default opens with 1
    // and closes with 0.
    EXPECT_EQ(week.as_array()[0].as_array()[0].as_object().at("Day").as_int64(), 1);
    EXPECT_EQ(week.as_array()[6].as_array()[0].as_object().at("Day").as_int64(), 0);
    // Searched in the raw text, because parsing would turn the escapes back into plain characters.
    EXPECT_NE(run.out.find("Hist \\u003c\\u0026\\u003e"), std::string::npos);
    EXPECT_NE(run.err.find("A1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("G1: A "), std::string::npos) << run.err;

    // The same seed must give the same bytes, not merely an equal week.
    EXPECT_EQ(runTool(data + "groups.json " + data + "teachers.json --seed 7").out, run.out);
}

// --complete prints the week in the same form, says what the search placed
// and counts what is left from what the groups had; it completes a week from
// Monday only.
TEST(Tool, CompleteSearchesAfterTheGreedyPass) {
    const std::string files = data + "groups.json " + data + "teachers.json --seed 7";
    const ToolRun run = runTool(files + " --complete --budget-ms 200");
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value week = boost::json::parse(run.out);
    ASSERT_EQ(week.as_array().size(), 7u);
    EXPECT_NE(run.err.find("completion: placed "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("G1: A "), std::string::npos) << run.err;
    // With no time to search, the output must be exactly that of the plain run with this seed.
    EXPECT_EQ(runTool(files + " --complete --budget-ms 0").out, runTool(files).out);

    // Both are refused as faults of the command line, with status 2 and nothing printed to
    // standard output.
    for (const char* bad : {" --complete --start-day tuesday", " --complete --budget-ms x"}) {
        const ToolRun refused = runTool(files + bad);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_TRUE(refused.out.empty()) << bad;
    }
}

TEST(Tool, StartDayChoosesTheFirstDay) {
    // The day name is given with a capital letter here and must be accepted.
    const ToolRun run = runTool(data + "groups.json " + data + "teachers.json --seed 1 --start-day Saturday");
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value week = boost::json::parse(run.out);
    EXPECT_EQ(week.as_array()[0].as_array()[0].as_object().at("Day").as_int64(), 6);
}

TEST(Tool, BadInputGetsAClearMessage) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Status 1 stands for a file that cannot be read or parsed, and status 2 for faulty arguments.
    const Case cases[] = {
        {data + "missing.json " + data + "teachers.json", 1, "cannot read"},
        {data + "groups.json " + data + "missing.json", 1, "cannot read"},
        {data + "bad.json " + data + "teachers.json", 1, "is not a valid groups file"},
        {data + "groups.json " + data + "bad.json", 1, "is not a valid teachers file"},
        {data + "groups.json", 2, "usage:"},
        {data + "groups.json " + data + "teachers.json --seed x", 2, "--seed"},
        {data + "groups.json " + data + "teachers.json --start-day someday", 2, "unknown day"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        // Only a part of the message is looked for, so its wording around that part may change.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        // A failed run must leave standard output empty, so that nobody takes a partial week for a
        // result.
        EXPECT_TRUE(run.out.empty()) << c.arguments;
    }
}

}  // namespace
