// Publishing a generated week of 100 groups, against the database named by
// TIMETABLE_TEST_DATABASE (run by bench/publish.sh under
// scripts/with-test-db.sh, which empties and fills its tables). The week is
// generated once with a fixed seed from a synthetic college (100 groups of
// six subjects, about half of them large enough to be split, 150 teachers
// each with a room); then it is published again and again, for odd weeks
// and for both, through the route handler (read the body, the college's
// tables and the stored timetable, resolve, check, store in one
// transaction), and the transaction alone. Prints the median of each.

#include "college/generator_data.hpp"
#include "schedule/generator.hpp"
#include "schedule/inputfile.hpp"
#include "schedule/random.hpp"
#include "settings/settings.hpp"
#include "storage/operations.hpp"
#include "college/lesson_reads.hpp"
#include "college/publish_week.hpp"
#include "api/timetable_routes.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int GROUPS = 100;
constexpr int SUBJECTS_PER_GROUP = 6;
constexpr int TEACHERS = 150;
constexpr int SUBJECTS = 40;
constexpr int RUNS = 7;

void execute(storage::Database& db, const std::string& sql) {
    if (!db.execute(sql, {})) {
        std::fprintf(stderr, "publish_bench: %s failed\n", sql.c_str());
        std::exit(1);
    }
}

void fill(storage::Database& db) {
    for (const char* table : {"group", "subjectofgroup", "subject", "teacher", "semester", "classroom", "lesson",
                              "schedule", "scheduleofgroup", "timetable_slot", "timetable_group_busy",
                              "timetable_room_busy", "timetable_version"}) {
        execute(db, std::string("TRUNCATE TABLE `") + table + "`");
    }
    execute(db, "INSERT INTO `semester` VALUES (1, 10)");
    for (int p = 1; p <= 11; ++p) {
        api::Lesson bell{0, std::to_string(7 + p) + ":00", std::to_string(7 + p) + ":45"};
        storage::insert(db, bell);
    }
    std::vector<api::Classroom> rooms;
    std::vector<api::Teacher> teachers;
    for (int t = 1; t <= TEACHERS; ++t) {
        rooms.push_back({static_cast<std::uint64_t>(t), 30, t % 3 == 0, 1, "А-" + std::to_string(100 + t)});
        teachers.push_back({static_cast<std::uint64_t>(t), "Имя" + std::to_string(t), static_cast<std::uint64_t>(t),
                            "Фамилия", "Отчество"});
    }
    storage::insertRows<api::Classroom>(db, rooms);
    storage::insertRows<api::Teacher>(db, teachers);
    std::vector<api::Subject> subjects;
    for (int s = 1; s <= SUBJECTS; ++s) {
        subjects.push_back({static_cast<std::uint64_t>(s), "Предмет " + std::to_string(s), "П" + std::to_string(s), 1,
                            static_cast<std::uint64_t>(s % 2)});
    }
    storage::insertRows<api::Subject>(db, subjects);
    std::vector<api::Group> groups;
    std::vector<api::Subjectofgroup> load;
    for (int g = 1; g <= GROUPS; ++g) {
        groups.push_back({static_cast<std::uint64_t>(g), 1, 2024, 1, "Г-" + std::to_string(g),
                          static_cast<std::uint64_t>(12 + g % 10)});
        for (int k = 0; k < SUBJECTS_PER_GROUP; ++k) {
            const int subject = 1 + (g * 7 + k * 5) % SUBJECTS;
            const int teacher = 1 + (g * SUBJECTS_PER_GROUP + k) % TEACHERS;
            // 60 hours over 10 weeks: three lessons a week.
            load.push_back({0, static_cast<std::uint64_t>(subject), static_cast<std::uint64_t>(g),
                            static_cast<std::uint64_t>(teacher), 1, 1, 60});
        }
    }
    storage::insertRows<api::Group>(db, groups);
    for (api::Subjectofgroup& row : load) storage::insert(db, row);
}

std::string weekBody(storage::Database& db, const std::string& parity, std::size_t& lessons) {
    college::CollegeTables tables;
    college::readCollegeTables(db, college::INPUT_FILES, tables);
    college::InputRecords records = college::inputRecords(tables);
    schedule::RandomSource random(20240901);
    schedule::Generator gen;
    gen.Day = schedule::DayType::MONDAY;
    gen.Random = &random;
    gen.Groups = schedule::groupMap(records.groups);
    gen.Teachers = schedule::teacherMap(std::move(records.teachers));
    const auto week = schedule::generateWeek(gen);
    lessons = 0;
    for (const auto& day : week) {
        if (!day) continue;
        for (const auto& table : *day) {
            for (const auto& row : table.Table) lessons += row.Subject[0].empty() ? 0U : 1U;
        }
    }
    std::string days = schedule::weekJSON(week);
    days.pop_back();
    return "{\"Days\":" + days + ",\"Parity\":\"" + parity + "\"}";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const char* dsn = std::getenv("TIMETABLE_TEST_DATABASE");
    if (dsn == nullptr) {
        std::fprintf(stderr, "publish_bench: run under scripts/with-test-db.sh\n");
        return 1;
    }
    std::string error;
    settings::DB = storage::Database::open(dsn, error);
    if (!error.empty()) {
        std::fprintf(stderr, "publish_bench: %s\n", error.c_str());
        return 1;
    }
    storage::Database& db = *settings::DB;
    fill(db);
    // The handler logs each request; the log lines go to a scratch directory.
    char scratch[] = "/tmp/publish-bench-XXXXXX";
    if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) return 1;

    for (const std::string parity : {"odd", "both"}) {
        std::size_t taken = 0;
        const std::string body = weekBody(db, parity, taken);
        http::Request request;
        request.method = "POST";
        request.path = request.target = "/api/schedule/publish";
        request.body = body;
        std::vector<double> route;
        std::string answer;
        for (int run = 0; run < RUNS; ++run) {
            http::Response response;
            const auto start = std::chrono::steady_clock::now();
            api::PublishWeek(request, response);
            route.push_back(millisecondsSince(start));
            answer = response.body;
            if (response.status != 200) {
                std::fprintf(stderr, "publish_bench: %u %s", response.status, response.body.c_str());
                return 1;
            }
        }
        college::PublishRequest week;
        college::readPublishRequest(body, week, error);
        college::References references;
        college::readReferences(db, references);
        const college::Resolution resolved = college::resolveWeek(week, references);
        std::vector<double> store;
        for (int run = 0; run < RUNS; ++run) {
            const auto start = std::chrono::steady_clock::now();
            if (!college::storePlan(db, resolved.plan)) return 1;
            store.push_back(millisecondsSince(start));
        }
        answer.pop_back();
        std::printf("parity %-4s  %s  (periods with a lesson: %zu)\n", parity.c_str(), answer.c_str(), taken);
        std::printf("  publish through the route handler: median %.1f ms of %d\n", median(route), RUNS);
        std::printf("  the transaction alone:             median %.1f ms of %d\n", median(store), RUNS);
    }
    return 0;
}
