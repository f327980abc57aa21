#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logging/lines.hpp"
#include "logging/log.hpp"
#include "tests/support/support.hpp"
#include "waiting/waiter.hpp"

namespace {

TEST(Printable, EscapesControlCharactersAndBrokenBytesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"/api/teacher/3", "/api/teacher/3"},
        {"/plan/\nforged line", "/plan/\\x0aforged line"},
        {"/\x1b[2J\r\t", "/\\x1b[2J\\x0d\\x09"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7f"},
        {"\xc2\x9b" "31m", "\\x9b31m"},           // C1 control in UTF-8
        {"\x9b" "31m", "\\x9b31m"},               // the same byte alone, not UTF-8
        {"Группа ИС-21 \xc2\xa0№", "Группа ИС-21 \xc2\xa0№"},  // text stays as it is
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(logging::printable(text), expected) << text;
}

TEST(Stamps, ShortAndClockTimes) {
    const struct {
        int hour, minute;
        const char* shortTime;
        const char* clockTime;
    } cases[] = {
        {0, 5, "00:05", "12:05AM"}, {9, 0, "09:00", "9:00AM"},   {10, 59, "10:59", "10:59AM"},
        {12, 0, "12:00", "12:00PM"}, {13, 7, "13:07", "1:07PM"}, {23, 59, "23:59", "11:59PM"},
    };
    for (const auto& c : cases) {
        std::tm time{};
        time.tm_hour = c.hour;
        time.tm_min = c.minute;
        EXPECT_EQ(logging::shortTime(time), c.shortTime);
        std::string clockTime;
        logging::appendClockTime(clockTime, time);
        EXPECT_EQ(clockTime, c.clockTime);
    }
}

TEST(RequestLog, AForgedPathGivesOneEscapedLine) {
    testing_support::emptyLogFiles();
    http::Request request;
    request.method = "GET";
    request.path = "/api/teacher/\n[09:00] GET request from 10.0.0.1:1 to /api/x\x1b[2J";
    request.remoteAddress = "127.0.0.1:5";
    const std::string console = testing_support::captureStdout([&] { logging::showAPIRequest(request); });
    const std::string file = testing_support::readFile("log/Requests_API.log");
    EXPECT_EQ(testing_support::countLines(file), 1u) << file;
    EXPECT_NE(file.find("to /api/teacher/\\x0a[09:00] GET request from 10.0.0.1:1 to /api/x\\x1b[2J\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(testing_support::countLines(console), 1u);
    EXPECT_EQ(console.find("\x1b[2J"), std::string::npos);
}

// A log file behaves as if it were opened for every line, whatever happens
// to it between two lines: nothing is ever created, a line goes to the file
// the path names now, and lines stay whole and in order.
TEST(AppendToFile, FollowsWhatThePathNamesBetweenLines) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("append-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "a.log").string();
    const auto read = [](const fs::path& file) { return testing_support::readFile(file.string().c_str()); };
    const auto create = [](const fs::path& file, const char* text) { std::ofstream(file) << text; };
    using logging::AppendResult;

    EXPECT_EQ(logging::appendToFile(path.c_str(), "lost\n"), AppendResult::openFailed);
    EXPECT_FALSE(fs::exists(path)) << "a missing file was created";

    create(path, "");
    EXPECT_EQ(logging::appendToFile(path.c_str(), "one\n"), AppendResult::ok);
    EXPECT_EQ(logging::appendToFile(path.c_str(), "two\n"), AppendResult::ok);
    EXPECT_EQ(read(path), "one\ntwo\n");

    // Deleted: refused and not recreated.
    fs::remove(path);
    EXPECT_EQ(logging::appendToFile(path.c_str(), "three\n"), AppendResult::openFailed);
    EXPECT_FALSE(fs::exists(path));

    // Created again: the new file takes the lines.
    create(path, "");
    EXPECT_EQ(logging::appendToFile(path.c_str(), "four\n"), AppendResult::ok);
    EXPECT_EQ(read(path), "four\n");

    // Moved away: the moved file gets nothing more; replaced by another
    // file: that one gets the lines. A sibling's changes do not matter.
    fs::rename(path, dir / "old.log");
    EXPECT_EQ(logging::appendToFile(path.c_str(), "five\n"), AppendResult::openFailed);
    create(dir / "b.log", "x");
    create(dir / "new.log", "");
    fs::rename(dir / "new.log", path);
    EXPECT_EQ(logging::appendToFile(path.c_str(), "six\n"), AppendResult::ok);
    EXPECT_EQ(read(dir / "old.log"), "four\n");
    EXPECT_EQ(read(path), "six\n");

    // The directory moved away: nothing is written there or created here.
    fs::rename(dir, dir.string() + "-moved");
    EXPECT_EQ(logging::appendToFile(path.c_str(), "seven\n"), AppendResult::openFailed);
    EXPECT_EQ(read(dir.string() + "-moved/a.log"), "six\n");
    EXPECT_FALSE(fs::exists(dir));
    fs::remove_all(dir.string() + "-moved");
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

// A waiter that can run work at the end of its turn, as a fiber of a
// serving thread does: the lines made meanwhile are kept until then.
class TurnWaiter final : public waiting::Waiter {
public:
    std::shared_ptr<void> watch(int) override { return nullptr; }
    bool wait(void*, bool, std::chrono::milliseconds) override { return false; }
    void sleep(std::chrono::milliseconds) override {}
    bool later(void (*task)()) override {
        tasks.push_back(task);
        return true;
    }
    // The end of the turn.
    void end() {
        for (auto* task : tasks) task();
        tasks.clear();
    }
    std::vector<void (*)()> tasks;
};

// Lines gathered in one turn are written at its end, whole and in the
// order they were made; a log file that cannot take them gets, on the
// console, the same lines right after each request line as when every
// line was written on its own.
TEST(RequestLog, LinesOfOneTurnAreWrittenTogetherInOrder) {
    testing_support::emptyLogFiles();
    std::ofstream("log/Requests_URL.log", std::ios::trunc);
    TurnWaiter turn;
    const auto request = [](const char* method, const char* path) {
        http::Request made;
        made.method = method;
        made.path = path;
        made.remoteAddress = "127.0.0.1:5";
        return made;
    };
    const auto inTurn = [&](auto work) {
        return testing_support::captureStdout([&] {
            waiting::setCurrent(&turn);
            work();
            waiting::setCurrent(nullptr);
            EXPECT_EQ(testing_support::readFile("log/Requests_API.log"), "") << "written before the turn ended";
            turn.end();
        });
    };

    std::string console = inTurn([&] {
        logging::showAPIRequest(request("GET", "/api/teacher/1"));
        logging::showRequest(request("GET", "/plan/"));
        logging::showAPIRequest(request("POST", "/api/teacher/"));
        logging::showError(request("POST", "/api/teacher/"), "bad body");
    });
    auto lines = splitLines(console);
    ASSERT_EQ(lines.size(), 4u) << console;
    EXPECT_NE(lines[0].find("/api/teacher/1"), std::string::npos);
    EXPECT_NE(lines[1].find("/plan/"), std::string::npos);
    EXPECT_NE(lines[2].find("POST"), std::string::npos);
    EXPECT_NE(lines[3].find("bad body"), std::string::npos);
    const auto api = splitLines(testing_support::readFile("log/Requests_API.log"));
    ASSERT_EQ(api.size(), 2u);
    EXPECT_NE(api[0].find("GET request from 127.0.0.1:5 to /api/teacher/1"), std::string::npos);
    EXPECT_NE(api[1].find("POST request from 127.0.0.1:5 to /api/teacher/"), std::string::npos);
    EXPECT_EQ(testing_support::countLines(testing_support::readFile("log/Requests_URL.log")), 1u);
    EXPECT_EQ(testing_support::countLines(testing_support::readFile("log/error.log")), 1u);

    std::filesystem::remove("log/Requests_API.log");
    std::filesystem::remove("log/error.log");
    console = inTurn([&] {
        logging::showAPIRequest(request("GET", "/api/teacher/2"));
        logging::showAPIRequest(request("GET", "/api/teacher/3"));
        logging::showError(request("GET", "/api/teacher/3"), "gone");
    });
    lines = splitLines(console);
    ASSERT_EQ(lines.size(), 8u) << console;
    EXPECT_NE(lines[0].find("/api/teacher/2"), std::string::npos);
    EXPECT_NE(lines[1].find("Error writing to API log file"), std::string::npos);
    EXPECT_NE(lines[2].find("Error writing to log file"), std::string::npos);
    EXPECT_NE(lines[3].find("/api/teacher/3"), std::string::npos);
    EXPECT_NE(lines[4].find("Error writing to API log file"), std::string::npos);
    EXPECT_NE(lines[5].find("Error writing to log file"), std::string::npos);
    EXPECT_NE(lines[6].find("gone"), std::string::npos);
    EXPECT_EQ(lines[7], lines[6]) << "an error line the file lost is given twice on the console";
    EXPECT_FALSE(std::filesystem::exists("log/Requests_API.log"));
    testing_support::emptyLogFiles();
}

}  // namespace
