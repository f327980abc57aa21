// The subject export for 100 groups of 15 subjects each, against the
// database named by TIMETABLE_TEST_DATABASE (run by bench/generator_export.sh
// under scripts/with-test-db.sh, which empties and fills its tables):
//   per row    the walk that reads the groups, then each group's rows, then
//              the subject, the teacher and the semester of every row by ID
//              (1 + 100 + 3 x 1500 round trips), kept here as the reference
//   one read   each of the five tables read once and joined in memory, as
//              /api/getgroups/ does
// Both build the answer and the console lines; the program checks that they
// are identical and prints the median time of each.

#include "college/generator_data.hpp"
#include "schedule/localdata.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int GROUPS = 100;
constexpr int SUBJECTS_PER_GROUP = 15;
constexpr int TEACHERS = 60;
constexpr int SUBJECTS = 120;
constexpr int SEMESTERS = 8;

struct Answer {
    std::string body;
    std::string lines;
};

void fill(storage::Database& db) {
    for (const char* table : {"group", "subjectofgroup", "subject", "teacher", "semester"}) {
        db.execute(std::string("TRUNCATE TABLE `") + table + "`", {});
    }
    for (int s = 1; s <= SEMESTERS; ++s) {
        api::Semester semester{0, static_cast<std::uint64_t>(14 + s)};
        storage::insert(db, semester);
    }
    for (int t = 1; t <= TEACHERS; ++t) {
        api::Teacher teacher{0, "Имя" + std::to_string(t), static_cast<std::uint64_t>(t % 20), "Фамилия", "Отчество"};
        storage::insert(db, teacher);
    }
    for (int s = 1; s <= SUBJECTS; ++s) {
        api::Subject subject{0, "Предмет " + std::to_string(s), "П" + std::to_string(s), 1,
                             static_cast<std::uint64_t>(s % 3)};
        storage::insert(db, subject);
    }
    for (int g = 1; g <= GROUPS; ++g) {
        api::Group group{0, 1, 2024, 1, "Г-" + std::to_string(g), static_cast<std::uint64_t>(10 + g % 20)};
        storage::insert(db, group);
    }
    // Rows inserted subject by subject, so that a group's rows are spread
    // over the table as a real college's would be.
    std::string values;
    for (int k = 0; k < SUBJECTS_PER_GROUP; ++k) {
        for (int g = 1; g <= GROUPS; ++g) {
            if (!values.empty()) values += ",";
            values += "(" + std::to_string((g * 7 + k * 13) % SUBJECTS + 1) + "," + std::to_string(g) + "," +
                      std::to_string((g + k) % TEACHERS + 1) + "," + std::to_string(k % SEMESTERS + 1) + ",1," +
                      std::to_string(40 + (g * k) % 80) + ")";
        }
    }
    db.execute("INSERT INTO `subjectofgroup` (`id_subject`, `id_group`, `id_teacher`, `id_semester`, "
               "`id_attestation`, `hoursquantity`) VALUES " + values, {});
}

Answer finish(const std::vector<college::ExportedSubject>& exported) {
    Answer answer;
    schedule::appendJSON(answer.body, college::subjectList(exported));
    answer.body += '\n';
    answer.lines = college::semesterLines(exported);
    return answer;
}

// The reference: one read per group and three per subject-of-group row.
Answer perRow(storage::Database& db) {
    college::CollegeTables tables;
    storage::readAll(db, tables.groups);
    std::vector<college::ExportedSubject> exported;
    for (std::size_t g = 0; g < tables.groups.size(); ++g) {
        std::vector<api::Subjectofgroup> rows;
        storage::readWhere(db, &api::Subjectofgroup::IDGroup, storage::Value(tables.groups[g].ID), rows);
        for (const api::Subjectofgroup& row : rows) {
            // The one-row tables give exportSubjects what the reads by ID found.
            college::CollegeTables one;
            one.groups = {tables.groups[g]};
            one.subjectsOfGroups = {row};
            api::Subject subject;
            api::Teacher teacher;
            api::Semester semester;
            if (storage::readFirstWhere(db, &api::Subject::ID, storage::Value(row.IDSubject), subject)) {
                one.subjects = {subject};
            }
            if (storage::readFirstWhere(db, &api::Teacher::ID, storage::Value(row.IDTeacher), teacher)) {
                one.teachers = {teacher};
            }
            if (storage::readFirstWhere(db, &api::Semester::ID, storage::Value(row.IDSemester), semester)) {
                one.semesters = {semester};
            }
            for (college::ExportedSubject& e : college::exportSubjects(one)) {
                e.group = g;
                exported.push_back(std::move(e));
            }
        }
    }
    return finish(exported);
}

Answer oneRead(storage::Database& db) {
    college::CollegeTables tables;
    college::readCollegeTables(db, college::SUBJECT_EXPORT, tables);
    return finish(college::exportSubjects(tables));
}

template <class Run>
double medianMs(int repetitions, Run run) {
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const char* dsn = std::getenv("TIMETABLE_TEST_DATABASE");
    if (dsn == nullptr) {
        std::fputs("generator_export: TIMETABLE_TEST_DATABASE is not set (run bench/generator_export.sh)\n", stderr);
        return 1;
    }
    std::string error;
    const auto db = storage::Database::open(dsn, error);
    if (!error.empty()) {
        std::fprintf(stderr, "generator_export: %s\n", error.c_str());
        return 1;
    }
    fill(*db);

    const Answer reference = perRow(*db);
    const Answer joined = oneRead(*db);
    if (reference.body != joined.body || reference.lines != joined.lines) {
        std::fputs("generator_export: the two ways give different answers\n", stderr);
        return 1;
    }
    std::printf("subject export, %d groups x %d subjects (%zu bytes, %d console lines)\n", GROUPS,
                SUBJECTS_PER_GROUP, joined.body.size(), GROUPS * SUBJECTS_PER_GROUP);
    std::printf("  per row:  %8.2f ms (median of 5)\n", medianMs(5, [&] { perRow(*db); }));
    std::printf("  one read: %8.2f ms (median of 21)\n", medianMs(21, [&] { oneRead(*db); }));
    return 0;
}
