#include "api/generation.hpp"
#include "api/week_build.hpp"

#include "api/json_handler.hpp"

#include "college/checker_view.hpp"
#include "college/generator_data.hpp"
#include "api/json.hpp"
#include "api/resource.hpp"
#include "logging/lines.hpp"
#include "logging/log.hpp"
#include "model/records.hpp"
#include "schedule/blockers.hpp"
#include "schedule/completion.hpp"
#include "schedule/generator.hpp"
#include "schedule/layout.hpp"
#include "schedule/inputfile.hpp"
#include "schedule/localdata.hpp"
#include "schedule/random.hpp"
#include "schedule/rules.hpp"
#include "schedule/workbook.hpp"
#include "jsonio/reader.hpp"
#include "jsonio/writer.hpp"
#include "storage/operations.hpp"

#include <boost/describe.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace api {

// The college's tables and the generator's inputs made from them.
using namespace college;

namespace {

std::atomic<GeneratorInputs> generatorInputs{GeneratorInputs::files};
std::atomic<std::int64_t> completionBudgetMs{schedule::DEFAULT_COMPLETION_BUDGET.count()};

// The week that /api/schedule/generate and the workbook answer, from the
// inputs as they are now; nothing, with the answer written, when the
// database cannot give them.
std::optional<std::vector<schedule::DayList>> weekFromInputs(http::Response& response) {
    if (generatorInputs.load() == GeneratorInputs::files) {
        return schedule::generateWeek(schedule::ReadGroups(std::string(GROUPS_FILE)),
                                      schedule::ReadTeachers(std::string(TEACHERS_FILE)));
    }
    CollegeTables tables;
    const storage::Status status = readCollegeTables(resource::database(), INPUT_FILES, tables);
    if (!status) {
        response.setHeader("Content-Type", "application/json");
        // A week built from a table that could not be read would lack its rows.
        if (!resource::answeredUnavailable(status, response))
            response.write(json::errorText("the database refused to read the tables"));
        return std::nullopt;
    }
    // The very texts the input files would hold, read as they would be.
    const InputFiles files = inputFiles(tables);
    return schedule::generateWeek(schedule::parseGroups(files.groups), schedule::parseTeachers(files.teachers));
}

// One JSON value and its line feed; no content type is set.
template <class T>
void answerJSON(http::Response& response, const T& value) {
    std::string body;
    schedule::appendJSON(body, value);
    body += '\n';
    response.write(body);
}

}  // namespace

void useGeneratorInputs(GeneratorInputs inputs) { generatorInputs.store(inputs); }

void useCompletionBudget(std::chrono::milliseconds budget) { completionBudgetMs.store(budget.count()); }

void Generate(const http::Request& request, http::Response& response) {
    logging::showAPIRequest(request);
    if (request.method != "GET") return;
    if (const auto week = weekFromInputs(response)) response.write(schedule::weekJSON(*week));
}

namespace {

// Answers `week` laid out as the generated week's workbook.
void answerWorkbook(const http::Request& request, http::Response& response, const std::vector<schedule::DayList>& week) {
    schedule::Workbook workbook;
    std::string bytes;
    auto failed = schedule::addWeekSheets(workbook, week, schedule::DayType::MONDAY);
    if (!failed) failed = workbook.bytes(bytes);
    if (failed) {
        logging::showError(request, *failed);
        response.status = 500;
        response.setHeader("Content-Type", "application/json");
        response.write(json::errorText("cannot build the workbook"));
        return;
    }
    response.setHeader("Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    response.setHeader("Content-Disposition", "attachment; filename=\"timetable.xlsx\"");
    response.write(bytes);
}

constexpr std::size_t DAYS_OF_WEEK = 7;

// The body of a workbook of the week a page shows: its seven day lists as
// the week route answered them.
struct ShownWeek {
    std::vector<schedule::DayList> Days;
};
BOOST_DESCRIBE_STRUCT(ShownWeek, (), (Days))

void workbookOfBody(const http::Request& request, http::Response& response) {
    ShownWeek shown;
    std::string error;
    if (!jsonio::read(request.body, shown, jsonio::requestBody, error)) {
        return resource::answerError(response, 400, "the body must be {\"Days\":[seven day lists]}: " + error);
    }
    if (shown.Days.size() != DAYS_OF_WEEK) {
        return resource::answerError(response, 400, "Days must hold seven day lists, Monday to Sunday");
    }
    answerWorkbook(request, response, shown.Days);
}

}  // namespace

void GetWorkbook(const http::Request& request, http::Response& response) {
    logging::showAPIRequest(request);
    if (request.method != "GET") return;
    const auto week = weekFromInputs(response);
    if (!week) return;
    answerWorkbook(request, response, *week);
}

void ShownWeekWorkbook(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler("POST", workbookOfBody);
    handler(request, response);
}

namespace {

// Seeds drawn here stay below 2^53, so that a browser gives them back as
// they were.
constexpr std::uint64_t LARGEST_DRAWN_SEED = (std::uint64_t{1} << 53) - 1;
// The longest search a request may ask for.
constexpr std::uint64_t LONGEST_BUDGET_MS = 60000;

// The non-negative integer of the query parameter `name`, at most `largest`;
// `fallback` without the parameter, none for another text.
std::optional<std::uint64_t> queryNumber(const http::Request& request, std::string_view name, std::uint64_t fallback,
                                         std::uint64_t largest) {
    const std::optional<std::string> text = request.queryValue(name);
    if (!text) return fallback;
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (text->empty() || ec != std::errc{} || end != text->data() + text->size() || number > largest) return std::nullopt;
    return number;
}

// The periods of a day that the week may use: those with a row in the bell
// schedule (period p is the p-th row by id), or all of them when it has
// none (a college that keeps no bell schedule gets the fixed day).
std::size_t periodsWithBells(const std::vector<Lesson>& bells) {
    return bells.empty() ? schedule::NUM_TABLES : std::min(bells.size(), schedule::NUM_TABLES);
}

// The week the route builds: the college's own shape (the fixed day
// without one), cut to the periods with bells.
schedule::WeekShape shapeWithBells(const std::vector<Lesson>& bells) {
    return college::weekShape().value_or(schedule::WeekShape::fixed()).firstPeriods(periodsWithBells(bells));
}

// Every teacher unavailable from `periods` on, every day: the greedy pass
// then leaves those periods free, as the completion search does.
void closePeriodsFrom(std::size_t periods, schedule::TeacherMap& teachers) {
    for (auto& [name, teacher] : teachers) {
        for (schedule::BusyRow& day : teacher.Unavailable) {
            for (std::size_t p = periods; p < schedule::NUM_TABLES; ++p) day[p] = true;
        }
    }
}

}  // namespace

std::optional<WeekRequest> readWeekRequest(const http::Request& request, std::string& error) {
    WeekRequest asked;
    const auto seed = queryNumber(request, "seed", 0, UINT64_MAX);
    const auto complete = queryNumber(request, "complete", 1, 1);
    const auto budget = queryNumber(request, "budget_ms", static_cast<std::uint64_t>(completionBudgetMs.load()),
                                    LONGEST_BUDGET_MS);
    if (!seed) error = "seed must be a non-negative integer";
    else if (!complete) error = "complete must be 0 or 1";
    else if (!budget) error = "budget_ms must be an integer from 0 to 60000";
    if (!error.empty()) return std::nullopt;
    asked.seed = request.queryValue("seed") ? *seed : schedule::processRandom().upTo(LARGEST_DRAWN_SEED);
    asked.complete = *complete == 1;
    asked.budget = std::chrono::milliseconds(static_cast<std::int64_t>(*budget));
    return asked;
}

namespace {

// The week of the college's tables: the greedy pass, the completion search
// when asked, and what the week left with what keeps it out.
GeneratedWeek buildWeek(const CollegeTables& tables, const std::vector<Lesson>& bells, const WeekRequest& asked,
                        schedule::SearchWatch* watch) {
    GeneratedWeek week;
    week.Seed = asked.seed;
    const std::size_t periods = periodsWithBells(bells);
    const schedule::WeekShape shape = shapeWithBells(bells);
    InputRecords records = inputRecords(tables);
    schedule::RandomSource random(week.Seed);
    schedule::PassLog passes;
    schedule::Generator gen;
    gen.Day = schedule::DayType::MONDAY;
    gen.Groups = schedule::groupMap(records.groups);
    gen.Teachers = schedule::teacherMap(std::move(records.teachers));
    closePeriodsFrom(periods, *gen.Teachers);
    gen.Random = &random;
    gen.Passes = &passes;
    // Without a shape of its own the college keeps the fixed day's placement.
    if (college::weekShape()) gen.Shape = &shape;
    const schedule::GroupMap before = *gen.Groups;
    week.Days = schedule::generateWeek(gen);
    if (asked.complete) {
        week.Completed = schedule::completeWeek(week.Days, before, *gen.Teachers, random, asked.budget, shape, watch);
    }
    week.Unplaced = schedule::unplacedLessons(before, week.Days, passes);
    schedule::explainUnplaced(week.Unplaced, week.Days, before, *gen.Teachers, shape);
    // A teacher in the way is named by the key of their page as well, and so
    // is each teacher and group of an unplaced lesson.
    std::unordered_map<std::string, std::uint64_t> teacherIds;
    for (const auto& [id, name] : teacherNamesById(tables.teachers)) teacherIds.emplace(name, id);
    std::unordered_map<std::string, std::uint64_t> groupIds;
    for (const Group& group : tables.groups) groupIds.emplace(group.Groupnumber, group.ID);
    for (schedule::Unplaced& u : week.Unplaced) {
        if (const auto found = teacherIds.find(u.Teacher); found != teacherIds.end()) week.TeacherIds[u.Teacher] = found->second;
        if (const auto found = groupIds.find(u.Group); found != groupIds.end()) week.GroupIds[u.Group] = found->second;
        if (u.BlockerKind != "teacher") continue;
        if (const auto found = teacherIds.find(u.BlockerName); found != teacherIds.end()) u.BlockerId = found->second;
    }
    // So is every teacher the week's lessons name, for the pages to show the
    // teacher's own record.
    for (const schedule::DayList& day : week.Days) {
        if (!day) continue;
        for (const schedule::Schedule& table : *day) {
            for (const schedule::Row& row : table.Table) {
                for (const std::string& name : row.Teacher) {
                    if (name.empty()) continue;
                    if (const auto found = teacherIds.find(name); found != teacherIds.end()) week.TeacherIds[name] = found->second;
                }
            }
        }
    }
    return week;
}

// Reads what a week is built of; false, with the answer written, when the
// database cannot give it.
bool readWeekTables(CollegeTables& tables, std::vector<Lesson>& bells, http::Response& response) {
    const auto answered = [&](const storage::Status& status, const char* what) {
        if (resource::answeredUnavailable(status, response)) return true;
        if (status) return false;
        resource::answerError(response, 500, std::string("the database refused to read the ") + what);
        return true;
    };
    return !answered(readCollegeTables(resource::database(), INPUT_FILES, tables), "tables") &&
           !answered(storage::readAll(resource::database(), bells), "bell schedule");
}

}  // namespace

void answerWeek(const WeekRequest& asked, http::Response& response, schedule::SearchWatch* watch) {
    CollegeTables tables;
    std::vector<Lesson> bells;
    if (!readWeekTables(tables, bells, response)) return;
    std::string body;
    schedule::appendJSON(body, buildWeek(tables, bells, asked, watch));
    body += '\n';
    response.write(body);
}

namespace {

void weekOfQuery(const http::Request& request, http::Response& response) {
    std::string error;
    const std::optional<WeekRequest> asked = readWeekRequest(request, error);
    if (!asked) {
        resource::answerError(response, 400, error);
        return;
    }
    answerWeek(*asked, response);
}

// The week's shape as the pages draw it: each teaching day with the
// periods it may hold (cut to the bell rows, as the week route cuts it) and
// a group half's daily limit.
struct ShapeDay {
    std::string Weekday;
    std::vector<std::uint64_t> Periods;
};
BOOST_DESCRIBE_STRUCT(ShapeDay, (), (Weekday, Periods))

struct ShapeAnswer {
    std::vector<ShapeDay> Days;
    std::uint64_t DailyLimit = 0;
    std::uint64_t Bells = 0;
    bool Setting = false;
};
BOOST_DESCRIBE_STRUCT(ShapeAnswer, (), (Days, DailyLimit, Bells, Setting))

void shapeOfWeek(const http::Request&, http::Response& response) {
    std::vector<Lesson> bells;
    const storage::Status status = storage::readAll(resource::database(), bells);
    if (resource::answeredUnavailable(status, response)) return;
    if (!status) return resource::answerError(response, 500, "the database refused to read the bell schedule");
    const schedule::WeekShape shape = shapeWithBells(bells);
    ShapeAnswer answer{.Days = {}, .DailyLimit = shape.dailyLimit, .Bells = bells.size(), .Setting = college::weekShape().has_value()};
    for (std::size_t day = 0; day < schedule::TEACHING_DAYS; ++day) {
        ShapeDay& shown = answer.Days.emplace_back(ShapeDay{std::string(schedule::weekdayName(schedule::teachingDay(day))), {}});
        for (std::size_t period = 0; period < schedule::NUM_TABLES; ++period) {
            if (shape.holds(day, period)) shown.Periods.push_back(period);
        }
    }
    jsonio::appendCompact(response.body, answer);
    response.body += '\n';
}

}  // namespace

void GetWeek(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler("GET", weekOfQuery);
    handler(request, response);
}

void GetWeekShape(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler("GET", shapeOfWeek);
    handler(request, response);
}

void RefreshInputs(const http::Request& request, http::Response& response) {
    logging::showAPIRequest(request);
    if (request.method != "POST") return;
    response.setHeader("Content-Type", "application/json");
    CollegeTables tables;
    const storage::Status status = readCollegeTables(resource::database(), INPUT_FILES, tables);
    if (resource::answeredUnavailable(status, response)) return;
    // Files built from a table that could not be read would lose its rows.
    if (!status) {
        response.write(json::errorText("the database refused to read the tables"));
        return;
    }
    const InputFiles files = inputFiles(tables);
    if (auto failed = writeInputFiles(files, std::string(INPUT_DIR))) {
        logging::showError(request, *failed);
        response.write(json::errorText(*failed));
        return;
    }
    response.write("{\"Result\":\"inputs written\",\"Groups\":" + std::to_string(files.groupCount) +
                   ",\"Teachers\":" + std::to_string(files.teacherCount) + "}\n");
}

// The exports answer from the tables that could be read (a refused read
// counts as an empty table) unless the database is out of reach (503).
void GetDataTeachers(const http::Request&, http::Response& response) {
    CollegeTables tables;
    if (resource::answeredUnavailable(readCollegeTables(resource::database(), TEACHER_EXPORT, tables), response)) {
        return;
    }
    answerJSON(response, exportTeachers(tables));
}

void GetDataGroups(const http::Request&, http::Response& response) {
    CollegeTables tables;
    if (resource::answeredUnavailable(readCollegeTables(resource::database(), SUBJECT_EXPORT, tables), response)) {
        return;
    }
    const std::vector<ExportedSubject> exported = exportSubjects(tables);
    // All lines in one write, so that no line of another request falls
    // between them or inside one.
    if (!exported.empty()) logging::writeConsole(semesterLines(exported));
    answerJSON(response, subjectList(exported));
}

}  // namespace api
