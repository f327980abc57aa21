// Absences and their proposals through the routes: an absence lists
// exactly the lessons it touches on its teaching days, bad input is refused
// naming the field with nothing written, and every proposal is one the
// changes route accepts on that date.
#include <gtest/gtest.h>

#include "api/date_routes.hpp"
#include "tests/timetable/dated_college.hpp"

namespace {

using testing_support::RouteAnswer;

class AbsencesTest : public college::DatedTest {
protected:
    RouteAnswer absences(const char* method, const std::string& path, std::string body = {}) {
        return call(api::AbsencesRoute, method, path, std::move(body));
    }
    // The (date, slot) pairs of a list of lessons.
    static std::vector<std::pair<std::string, std::int64_t>> touched(const boost::json::value& lessons) {
        std::vector<std::pair<std::string, std::int64_t>> found;
        for (const boost::json::value& l : lessons.as_array()) {
            found.emplace_back(std::string(l.at("Date").as_string()), l.at("ID").as_int64());
        }
        return found;
    }
};

TEST_F(AbsencesTest, AnAbsenceListsExactlyTheLessonsItTouchesOnItsTeachingDays) {
    using Touched = std::vector<std::pair<std::string, std::int64_t>>;
    const struct {
        std::string body;
        Touched lessons;
    } cases[] = {
        // Елена from the holiday Monday to Sunday of week 9 (odd): Tuesday's
        // two lessons and Wednesday's one; the holiday and Sunday hold none.
        {R"({"IDTeacher":3,"From":"2027-03-08","To":"2027-03-14","Note":"больничный"})",
         {{"2027-03-09", 11}, {"2027-03-09", 31}, {"2027-03-10", 50}}},
        // An even week's Tuesday holds only slot 40, Анна's.
        {R"({"IDTeacher":1,"From":"2027-01-19","To":"2027-01-19"})", {{"2027-01-19", 40}}},
        {R"({"IDTeacher":1,"From":"2027-01-12","To":"2027-01-12"})", {{"2027-01-12", 10}, {"2027-01-12", 22}}},
        // Room 102 on a Tuesday of an odd week.
        {R"({"IDClassroom":2,"From":"2027-01-12","To":"2027-01-12"})", {{"2027-01-12", 11}, {"2027-01-12", 31}}},
        // Over the term's end: only its last days count.
        {R"({"IDTeacher":3,"From":"2027-06-29","To":"2027-07-14"})", {{"2027-06-29", 11}, {"2027-06-29", 31}, {"2027-06-30", 50}}},
        {R"({"IDTeacher":7,"From":"2027-01-11","To":"2027-01-17"})", {}},
    };
    for (const auto& c : cases) {
        const RouteAnswer added = absences("POST", "/api/absences/", c.body);
        ASSERT_EQ(added.status, 201u) << c.body << ": " << added.body;
        const boost::json::value answer = parsed(added);
        EXPECT_EQ(answer.at("Result").as_string(), "added absence");
        EXPECT_EQ(touched(answer.at("Lessons")), c.lessons) << c.body;
        const std::string id = std::to_string(answer.at("ID").as_int64());
        const boost::json::value read = parsed(absences("GET", "/api/absences/" + id));
        EXPECT_EQ(touched(read.at("Lessons")), c.lessons) << c.body;
        for (const boost::json::value& lesson : read.at("Lessons").as_array()) EXPECT_TRUE(lesson.at("Change").is_null());
    }
    const boost::json::value elena = parsed(absences("GET", "/api/absences/1"));
    EXPECT_EQ(elena.at("Teacher").as_string(), "Елена П.В.");
    EXPECT_EQ(elena.at("Note").as_string(), "больничный");
    EXPECT_EQ(parsed(absences("GET", "/api/absences/4")).at("Room").as_string(), "102");

    // The list by range, then a removal.
    const struct {
        std::string path;
        std::vector<std::int64_t> ids;
    } lists[] = {
        {"/api/absences/", {1, 2, 3, 4, 5, 6}},
        {"/api/absences/?from=2027-01-12&to=2027-01-12", {6, 3, 4}},  // in order of their first day
        {"/api/absences/?from=2027-07-01&to=2027-12-31", {5}},
        {"/api/absences/?from=2028-01-01&to=2028-01-31", {}},
    };
    for (const auto& l : lists) EXPECT_EQ(ids(parsed(absences("GET", l.path))), l.ids) << l.path;
    EXPECT_EQ(absences("DELETE", "/api/absences/6").body, "{\"Result\":\"deleted absence\",\"ID\":6}\n");
    EXPECT_EQ(absences("GET", "/api/absences/6").status, 404u);
    EXPECT_EQ(absences("DELETE", "/api/absences/6").status, 404u);
}

TEST_F(AbsencesTest, BadInputIsRefusedNamingTheFieldAndNothingIsWritten) {
    const struct {
        std::string method;
        std::string path;
        std::string body;
        unsigned status;
        std::string field;
    } cases[] = {
        {"POST", "/api/absences/", R"({"IDTeacher":3,"From":"2027-02-30","To":"2027-03-01"})", 400, "From"},
        {"POST", "/api/absences/", R"({"IDTeacher":3,"From":"2027-03-01"})", 400, "To"},
        {"POST", "/api/absences/", R"({"IDTeacher":3,"From":"2027-03-02","To":"2027-03-01"})", 400, "To"},
        {"POST", "/api/absences/", R"({"IDTeacher":3,"From":"2027-01-01","To":"2028-03-01"})", 400, "To"},
        {"POST", "/api/absences/", R"({"From":"2027-03-01","To":"2027-03-01"})", 422, "IDTeacher"},
        {"POST", "/api/absences/", R"({"IDTeacher":3,"IDClassroom":2,"From":"2027-03-01","To":"2027-03-01"})", 422, "IDTeacher"},
        {"POST", "/api/absences/", R"({"IDTeacher":99,"From":"2027-03-01","To":"2027-03-01"})", 422, "IDTeacher"},
        {"POST", "/api/absences/", R"({"IDClassroom":99,"From":"2027-03-01","To":"2027-03-01"})", 422, "IDClassroom"},
        {"GET", "/api/absences/?from=2027-01-01", "", 400, "To"},
        {"GET", "/api/absences/?from=2027-01-01&to=01.02.2027", "", 400, "To"},
        {"GET", "/api/absences/?from=2027-02-01&to=2027-01-01", "", 400, "To"},
    };
    for (const auto& c : cases) {
        const RouteAnswer answer = absences(c.method.c_str(), c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body;
        EXPECT_NE(answer.body.find("\"Field\":\"" + c.field + "\""), std::string::npos) << c.body << ": " << answer.body;
    }
    EXPECT_EQ(absences("GET", "/api/absences/").body, "[]\n");
    EXPECT_EQ(absences("GET", "/api/absences/abc").status, 400u);
    EXPECT_EQ(absences("GET", "/api/absences/9/proposals").status, 404u);
}

// The proposals of a substitute first by subject, then by group, then the
// merely free; a teacher absent all day makes no move valid; a missing room
// is replaced by the free rooms. Each is accepted by the changes route.
TEST_F(AbsencesTest, EveryProposalIsOneTheChangesRouteAcceptsOnThatDate) {
    using Kinds = std::vector<std::string>;
    const struct {
        std::string body;
        std::int64_t slot;  // the first touched lesson
        Kinds proposals;    // kind and who or where
    } cases[] = {
        // Елена's Физ of ПК-21 in period 1: nobody else teaches Физ; Анна
        // and Иванов teach ПК-21; Игорь and Юдина are free; Ивлев and Орлов
        // teach then.
        {R"({"IDTeacher":3,"From":"2027-01-12","To":"2027-01-12","Note":"больничный"})", 11,
         {"substitute 1 group", "substitute 4 group", "substitute 2 free", "substitute 7 free", "cancel"}},
        // Room 102 missing: 101, 201 and 202 are free in period 1.
        {R"({"IDClassroom":2,"From":"2027-01-12","To":"2027-01-12"})", 11, {"room 1", "room 3", "room 4", "cancel"}},
    };
    for (const auto& c : cases) {
        truncate({"absence"});
        ASSERT_EQ(absences("POST", "/api/absences/", c.body).status, 201u);
        const RouteAnswer answer = absences("GET", "/api/absences/1/proposals");
        ASSERT_EQ(answer.status, 200u) << answer.body;
        const boost::json::array entries = parsed(answer).as_array();
        ASSERT_EQ(entries.size(), 2u) << answer.body;  // slots 11 and 31
        EXPECT_EQ(entries[0].at("Lesson").at("ID").as_int64(), c.slot);
        Kinds kinds;
        for (const boost::json::value& p : entries[0].at("Proposals").as_array()) {
            const std::string kind(p.at("Kind").as_string());
            kinds.push_back(kind == "substitute" ? kind + " " + std::to_string(p.at("IDTeacher").as_int64()) + " " +
                                                       std::string(p.at("Why").as_string())
                            : kind == "room"     ? kind + " " + std::to_string(p.at("IDClassroom").as_int64())
                            : kind == "move"     ? kind + " " + std::to_string(p.at("Period").as_int64())
                                                 : kind);
        }
        EXPECT_EQ(kinds, c.proposals) << c.body;
        for (const boost::json::value& entry : entries) {
            const boost::json::value& lesson = entry.at("Lesson");
            for (const boost::json::value& p : entry.at("Proposals").as_array()) {
                boost::json::object change{{"Date", "2027-01-12"}, {"IDSlot", lesson.at("ID")}, {"Kind", p.at("Kind")},
                                           {"IDTeacher", p.at("IDTeacher")}, {"IDClassroom", p.at("IDClassroom")},
                                           {"Period", p.at("Period")}, {"IDAbsence", 1}, {"Version", 0}};
                const RouteAnswer checked = call(api::DayChangesRoute, "POST", "/api/timetable/changes?check=1",
                                                 boost::json::serialize(change));
                EXPECT_EQ(checked.status, 200u) << boost::json::serialize(change) << ": " << checked.body;
            }
        }
    }
    // Once a lesson has its change it is no longer proposed for.
    const RouteAnswer chosen = call(api::DayChangesRoute, "POST", "/api/timetable/changes",
                                    R"({"Date":"2027-01-12","IDSlot":11,"Kind":"cancel","IDAbsence":1,"Version":0})");
    ASSERT_EQ(chosen.status, 200u) << chosen.body;
    const boost::json::array left = parsed(absences("GET", "/api/absences/1/proposals")).as_array();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].at("Lesson").at("ID").as_int64(), 31);
    // The absence lists the lesson with its change.
    const boost::json::value absence = parsed(absences("GET", "/api/absences/1"));
    EXPECT_EQ(absence.at("Lessons").as_array()[0].at("Change").at("Kind").as_string(), "cancel");
}

}  // namespace
