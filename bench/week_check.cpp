// week_check DIR SHAPE.json WEEK.json ...
//
// Holds weeks answered by GET /api/schedule/week to the checker of
// schedule/checker.hpp, as a benchmark sees them from outside: DIR holds
// groups.json and teachers.json of the same college (written by
// timetable-export-inputs), SHAPE.json the week's shape as the "week_shape"
// setting spells it (the shape the route built the week in). For each
// WEEK.json one line on standard output:
//
//   WEEK.json lessons=N hard=H ["rule"=count ...]
//
// where H counts the hard findings and those over the daily limit, and each
// rule found at least once is listed with its findings (a run of free
// periods inside a day is one finding). Exit status 1 when a file
// cannot be read, 0 otherwise (findings are data, not failures).

#include "api/generation.hpp"
#include "jsonio/reader.hpp"
#include "os/file.hpp"
#include "schedule/checker.hpp"
#include "schedule/generator.hpp"
#include "web/config.hpp"

#include <boost/json/parse.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

void fail(const std::string& what) { std::fprintf(stderr, "week_check: %s\n", what.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: week_check DIR SHAPE.json WEEK.json ...\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::optional<schedule::GroupMap> groups = schedule::ReadGroups(dir + "/groups.json");
    const std::optional<schedule::TeacherMap> teachers = schedule::ReadTeachers(dir + "/teachers.json");
    if (!groups || !teachers) {
        fail("cannot read " + dir + "/groups.json or " + dir + "/teachers.json");
        return 1;
    }
    const std::optional<std::string> shapeText = os::readFile(argv[2]);
    boost::system::error_code ec;
    const boost::json::value shapeJson = boost::json::parse(shapeText.value_or(""), ec);
    std::string why;
    const std::optional<schedule::WeekShape> shape = ec ? std::nullopt : web::parseWeekShape(shapeJson, why);
    if (!shape) {
        fail(std::string(argv[2]) + ": not a week shape " + why);
        return 1;
    }
    schedule::College college = schedule::generatorCollege(*groups, *teachers);
    college.shape = *shape;

    for (int i = 3; i < argc; ++i) {
        const std::optional<std::string> text = os::readFile(argv[i]);
        api::GeneratedWeek week;
        std::string error;
        if (!text || !jsonio::read(*text, week, jsonio::inputFile, error)) {
            fail(std::string(argv[i]) + ": not a week answer " + error);
            return 1;
        }
        const auto lessons = schedule::generatedLessons(week.Days, *groups, schedule::Parity::even);
        std::map<std::string, std::uint64_t> byRule;
        std::uint64_t hard = 0;
        for (const schedule::Finding& f : schedule::checkWeek(lessons, college)) {
            ++byRule[std::string(schedule::ruleName(f.rule))];
            hard += schedule::isHard(f.rule) || f.rule == schedule::Rule::dailyLimit;
        }
        std::ostringstream line;
        line << argv[i] << " lessons=" << lessons.size() << " hard=" << hard;
        for (const auto& [rule, count] : byRule) line << " \"" << rule << "\"=" << count;
        std::printf("%s\n", line.str().c_str());
    }
    return 0;
}
