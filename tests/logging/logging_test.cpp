#include <gtest/gtest.h>

#include "logging/lines.hpp"
#include "logging/log.hpp"
#include "tests/support/support.hpp"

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

}  // namespace
