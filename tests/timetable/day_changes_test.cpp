// The changes of a date through their routes and the views of a date:
// each kind applied to the views, the pattern left untouched, collisions
// and stale versions refused naming what happened, two planners at once
// for one lesson (one wins), the keys of the table, bad input, an
// unreachable database and missing tables.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/date_routes.hpp"
#include "api/timetable_routes.hpp"
#include "college/day_changes.hpp"
#include "settings/settings.hpp"
#include "tests/timetable/dated_college.hpp"

namespace {

using testing_support::RouteAnswer;

// The Tuesday of week 1, an odd week. body() spells out the same date, so the two have to change
// together.
constexpr const char* TUESDAY = "2027-01-12";

// Requests go straight to the route handlers. The helpers fix the date and the path, so a case
// shows only the fields and the version that matter to it.
class DayChangesTest : public college::DatedTest {
protected:
    // The query is appended to the path as it stands, so it brings its own question mark, as in
    // "?check=1".
    RouteAnswer change(const std::string& body, const std::string& query = "") {
        return call(api::DayChangesRoute, "POST", "/api/timetable/changes" + query, body);
    }
    RouteAnswer view(const std::string& path) { return call(api::TimetableRoute, "GET", path); }
    // `fields` is the inside of a JSON object without its braces. With "IDSlot":12,"Kind":"cancel"
    // and version 1 the result is {"Date":"2027-01-12","IDSlot":12,"Kind":"cancel","Version":1}.
    static std::string body(const std::string& fields, std::uint64_t version) {
        return std::string(R"({"Date":"2027-01-12",)") + fields + ",\"Version\":" + std::to_string(version) + "}";
    }
};

// What a lesson of a view shows: its period, teacher and room, and its
// change's kind and what it replaces.
std::string shown(const boost::json::value& lesson) {
    // An unchanged lesson gives text such as "10 p0 Анна С.С. 101". These are the values that hold
    // on the date, after any change.
    std::string text = std::to_string(lesson.at("ID").as_int64()) + " p" + std::to_string(lesson.at("Period").as_int64()) +
                       " " + std::string(lesson.at("Teacher").as_string()) + " " + std::string(lesson.at("Room").as_string());
    // Every lesson passed here must have the key Change, since at() throws when it is missing;
    // null means that the lesson follows the pattern.
    const boost::json::value& change = lesson.at("Change");
    if (!change.is_null()) {
        // The brackets hold what the pattern had, so one string shows both sides: "12 p3 … [move
        // of … p2: перенос]" is a lesson moved from period 2 to period 3.
        const boost::json::value& was = change.at("Replaces");
        text += " [" + std::string(change.at("Kind").as_string()) + " of " + std::string(was.at("Teacher").as_string()) +
                " " + std::string(was.at("Room").as_string()) + " p" + std::to_string(was.at("Period").as_int64()) +
                ": " + std::string(change.at("Why").as_string()) + "]";
    }
    return text;
}

// Keeps the order of the answer, so comparing with an expected list checks the sorting as well.
std::vector<std::string> shownAll(const boost::json::value& lessons) {
    std::vector<std::string> all;
    for (const boost::json::value& lesson : lessons.as_array()) all.push_back(shown(lesson));
    return all;
}

// The steps build on each other: the absence, four changes that take the version from 0 to 4, the
// views, and last the removal of one change. A step added in between would shift the versions and
// the change numbers used further down.
TEST_F(DayChangesTest, EachKindOfChangeShowsInTheViewsOfItsDateAndThePatternStaysUntouched) {
    // These tables hold the pattern, not the changes, so the text must be the same after all four
    // changes.
    const std::string tables = storedTables();
    const std::string pattern = view("/api/timetable/group/2").body;
    ASSERT_EQ(call(api::AbsencesRoute, "POST", "/api/absences/",
                   R"({"IDTeacher":3,"From":"2027-01-12","To":"2027-01-12","Note":"больничный"})")
                  .status,
              201u);
    // The two lessons of the absent teacher, slots 11 and 31, are handed over and cancelled; the
    // other two change for reasons of their own. The cancel stands before the room change because
    // slot 22 takes room 102 in period 2, which slot 31 holds until then.
    const struct {
        std::string fields;
        std::string result;
    } changes[] = {
        {R"("IDSlot":11,"Kind":"substitute","IDTeacher":1,"IDAbsence":1)", "changed"},
        {R"("IDSlot":12,"Kind":"move","Period":3,"Note":"перенос")", "changed"},
        {R"("IDSlot":31,"Kind":"cancel","IDAbsence":1)", "changed"},
        {R"("IDSlot":22,"Kind":"room","IDClassroom":2)", "changed"},
    };
    std::uint64_t version = 0;
    for (const auto& c : changes) {
        const RouteAnswer answer = change(body(c.fields, version));
        ASSERT_EQ(answer.status, 200u) << c.fields << ": " << answer.body;
        const boost::json::value done = parsed(answer);
        EXPECT_EQ(done.at("Result").as_string(), c.result);
        // Raising the counter here checks the version just answered and also sets the one the next
        // change has to send.
        EXPECT_EQ(done.at("Version").as_int64(), static_cast<std::int64_t>(++version));
    }
    using Shown = std::vector<std::string>;
    // Week 1 starts on 2027-01-11, so 2027-01-19 is in week 2 and 2027-01-26 in week 3. 2027-07-06
    // lies after the term's last day. In the view of room 102, period 2 appears twice: the
    // cancelled lesson stays listed beside the one that took its room.
    const struct {
        std::string path;
        Shown lessons;
    } views[] = {
        {"/api/timetable/group/2?date=2027-01-12",
         {"10 p0 Анна С.С. 101", "11 p1 Анна С.С. 102 [substitute of Елена П.В. 102 p1: больничный]",
          "12 p3 Иван И.И. (Иванов) 202 [move of Иван И.И. (Иванов) 202 p2: перенос]"}},
        // The substitute's day holds the lesson she takes over; the absent
        // teacher's keeps only her cancelled lesson, marked.
        {"/api/timetable/teacher/1?date=2027-01-12",
         {"10 p0 Анна С.С. 101", "11 p1 Анна С.С. 102 [substitute of Елена П.В. 102 p1: больничный]",
          "22 p2 Анна С.С. 102 [room of Анна С.С. 101 p2: ]"}},
        {"/api/timetable/teacher/3?date=2027-01-12", {"31 p2 Елена П.В. 102 [cancel of Елена П.В. 102 p2: больничный]"}},
        {"/api/timetable/room/2?date=2027-01-12",
         {"11 p1 Анна С.С. 102 [substitute of Елена П.В. 102 p1: больничный]", "22 p2 Анна С.С. 102 [room of Анна С.С. 101 p2: ]",
          "31 p2 Елена П.В. 102 [cancel of Елена П.В. 102 p2: больничный]"}},
        // The next Tuesday of an odd week follows the pattern; an even one
        // holds its own lesson; a holiday and a Sunday hold none.
        {"/api/timetable/group/2?date=2027-01-26", {"10 p0 Анна С.С. 101", "11 p1 Елена П.В. 102", "12 p2 Иван И.И. (Иванов) 202"}},
        {"/api/timetable/group/2?date=2027-01-19", {"40 p3 Анна С.С. 101"}},
        {"/api/timetable/group/2?date=2027-03-08", {}},
        {"/api/timetable/group/2?date=2027-01-17", {}},
        {"/api/timetable/group/2?date=2027-07-06", {}},
        // A range, in date then period order.
        {"/api/timetable/teacher/3?from=2027-01-11&to=2027-01-17",
         {"31 p2 Елена П.В. 102 [cancel of Елена П.В. 102 p2: больничный]", "50 p0 Елена П.В. 102"}},
    };
    for (const auto& v : views) {
        const RouteAnswer answer = view(v.path);
        ASSERT_EQ(answer.status, 200u) << v.path << ": " << answer.body;
        // Whole lists are compared, so a lesson too many, one missing or a wrong order fails the
        // view.
        EXPECT_EQ(shownAll(parsed(answer)), v.lessons) << v.path;
    }
    // The text of shown() leaves out the date, so the dates of the range are checked here: the
    // cancelled lesson on Tuesday, then slot 50 on Wednesday.
    const boost::json::value ranged = parsed(view("/api/timetable/teacher/3?from=2027-01-11&to=2027-01-17"));
    EXPECT_EQ(ranged.as_array()[0].at("Date").as_string(), TUESDAY);
    EXPECT_EQ(ranged.as_array()[1].at("Date").as_string(), "2027-01-13");

    // The day's changes for the whole college.
    const boost::json::value day = parsed(call(api::DayChangesRoute, "GET", "/api/timetable/changes?date=2027-01-12"));
    EXPECT_EQ(day.at("Parity").as_string(), "odd");
    EXPECT_EQ(day.at("Weekday").as_string(), "tuesday");
    EXPECT_EQ(day.at("Version").as_int64(), 4);
    ASSERT_EQ(day.at("Changes").as_array().size(), 4u);
    // The fields of the change itself tell what holds now, with Анна teaching, while the nested
    // Lesson keeps what the pattern says.
    const boost::json::value& first = day.at("Changes").as_array()[0];
    EXPECT_EQ(first.at("Teacher").as_string(), "Анна С.С.");
    EXPECT_EQ(first.at("Why").as_string(), "больничный");
    EXPECT_EQ(shown(first.at("Lesson")), "11 p1 Елена П.В. 102");  // as the pattern has it
    const boost::json::value week =
        parsed(call(api::DayChangesRoute, "GET", "/api/timetable/changes?from=2027-01-11&to=2027-01-17"));
    // A range answers every one of its days, including those without changes. Index 0 is Monday,
    // still at version 0, and index 1 is Tuesday with its four changes.
    ASSERT_EQ(week.at("Days").as_array().size(), 7u);
    EXPECT_EQ(week.at("Days").as_array()[1].at("Changes").as_array().size(), 4u);
    EXPECT_EQ(week.at("Days").as_array()[0].at("Version").as_int64(), 0);

    // The pattern and its views are as they were, byte for byte.
    EXPECT_EQ(view("/api/timetable/group/2").body, pattern);
    EXPECT_EQ(storedTables(), tables);

    // Removing a change puts the pattern's lesson back on that date.
    EXPECT_EQ(call(api::DayChangesRoute, "DELETE", "/api/timetable/changes/2?version=3").status, 409u);
    const RouteAnswer removed = call(api::DayChangesRoute, "DELETE", "/api/timetable/changes/2?version=4");
    EXPECT_EQ(removed.status, 200u) << removed.body;
    EXPECT_EQ(parsed(removed).at("Version").as_int64(), 5);
    // Index 2 is still slot 12, as slots 10 and 11 come before it, but it is back in period 2 and
    // has no brackets.
    EXPECT_EQ(shownAll(parsed(view("/api/timetable/group/2?date=2027-01-12")))[2], "12 p2 Иван И.И. (Иванов) 202");
    // The version sent is the current one, so the 404 can only come from the change being gone.
    EXPECT_EQ(call(api::DayChangesRoute, "DELETE", "/api/timetable/changes/2?version=5").status, 404u);
}

TEST_F(DayChangesTest, ACollidingOrStaleChangeIsRefusedNamingWhatHappenedAndWritesNothing) {
    // Gives slot 11 to teacher 7 in period 1 and takes the date to version 1. The cases below
    // collide with this change as well as with the pattern.
    ASSERT_EQ(change(body(R"("IDSlot":11,"Kind":"substitute","IDTeacher":7)", 0)).status, 200u);
    const std::string tables = storedTables();
    // Taken beside the text of the tables because storedTables does not read the changes; a
    // refused change that was written anyway would show only here.
    const std::string changes = call(api::DayChangesRoute, "GET", "/api/timetable/changes?date=2027-01-12").body;
    // `conflicts` lists the slots that stand in the way, and `says` is a piece of text the answer
    // must contain for the planner. In the last case the list is empty, as no lesson is in the
    // way: the same cancel passes with version 1 further down.
    const struct {
        std::string body;
        std::string conflict;
        std::vector<std::int64_t> conflicts;
        std::string says;
    } cases[] = {
        // Олег teaches ТМ-21 in period 1.
        {body(R"("IDSlot":21,"Kind":"substitute","IDTeacher":6)", 1), "collision", {30}, "Олег"},
        // ПК-21 has Физ (now with Юдина) in period 1.
        {body(R"("IDSlot":10,"Kind":"move","Period":1)", 1), "collision", {11}, "ПК-21"},
        // Юдина substitutes in period 1 already: a changed lesson collides too.
        {body(R"("IDSlot":21,"Kind":"substitute","IDTeacher":7)", 1), "collision", {11}, "Юлия"},
        // Room 301 is Олег's in period 1.
        {body(R"("IDSlot":21,"Kind":"room","IDClassroom":6)", 1), "collision", {30}, "301"},
        // A second change of one lesson on one date.
        {body(R"("IDSlot":11,"Kind":"cancel")", 1), "collision", {11}, "already has a change"},
        // A version other than the date's.
        {body(R"("IDSlot":12,"Kind":"cancel")", 0), "version", {}, "meanwhile"},
    };
    for (const auto& c : cases) {
        // Each case is sent twice, first as a check and then as a real change, and both have to be
        // refused in the same way.
        for (const char* query : {"?check=1", ""}) {
            const RouteAnswer answer = change(c.body, query);
            EXPECT_EQ(answer.status, 409u) << c.body << query << ": " << answer.body;
            const boost::json::value refused = parsed(answer);
            EXPECT_EQ(refused.at("Conflict").as_string(), c.conflict) << c.body;
            EXPECT_EQ(ids(refused.at("Conflicts")), c.conflicts) << c.body;
            EXPECT_NE(answer.body.find(c.says), std::string::npos) << answer.body;
            // Still 1 after each case, so the refused attempts before it have not raised the
            // version either.
            EXPECT_EQ(refused.at("Version").as_int64(), 1);
        }
    }
    // A check that passes writes nothing either.
    const RouteAnswer checked = change(body(R"("IDSlot":12,"Kind":"cancel")", 1), "?check=1");
    EXPECT_EQ(checked.status, 200u);
    EXPECT_EQ(parsed(checked).at("Result").as_string(), "the change can be made");
    EXPECT_EQ(call(api::DayChangesRoute, "GET", "/api/timetable/changes?date=2027-01-12").body, changes);
    EXPECT_EQ(storedTables(), tables);
}

// Calls makeChange directly from two threads. The loser must get an orderly conflict, whichever
// thread it is.
TEST_F(DayChangesTest, OfTwoPlannersChoosingForOneLessonAtOnceExactlyOneWins) {
    // Which thread gets ahead varies from run to run, so the race is repeated.
    for (int round = 0; round < 4; ++round) {
        // Puts the date back to version 0 for each round; the pattern and the term stay.
        truncate({"day_change", "day_version"});
        // Two planners, each with a substitute of their own for the same lesson.
        const college::ChangeRequest requests[] = {
            {TUESDAY, 11, "substitute", 1, 0, std::nullopt, 0, "", 0},
            {TUESDAY, 11, "substitute", 7, 0, std::nullopt, 0, "", 0},
        };
        // Each thread counts itself in and waits for the other, so that the two calls start as
        // close together as possible.
        std::atomic<int> ready = 0;
        college::DateOutcome outcomes[2];
        std::vector<std::thread> planners;
        for (int i = 0; i < 2; ++i) {
            // `i` is captured by value because the loop goes on changing it while the threads run.
            // Each thread writes only its own element of `outcomes`, and these are read after both
            // joins, so no lock is needed.
            planners.emplace_back([&, i] {
                ++ready;
                while (ready < 2) std::this_thread::yield();
                outcomes[i] = college::makeChange(*db, requests[i], false);
            });
        }
        for (std::thread& planner : planners) planner.join();
        int won = 0;
        for (const college::DateOutcome& out : outcomes) {
            if (out.kind == college::DateOutcome::Kind::done) {
                ++won;
            } else {
                // Any other outcome, such as a database error caused by the two transactions
                // meeting, fails the test.
                EXPECT_EQ(out.kind, college::DateOutcome::Kind::conflict) << out.message;
            }
        }
        EXPECT_EQ(won, 1) << "round " << round;
        // One change was counted, so the loser left the version alone.
        EXPECT_EQ(versionOf(TUESDAY), 1u);
    }
}

// Writes to the table with plain SQL, past the checks of the routes, to show that its unique keys
// hold on their own. That is the last barrier when two requests pass their checks at the same
// moment.
TEST_F(DayChangesTest, TheTableItselfKeepsOneChangePerLessonAndOneLessonPerTeacherAndRoom) {
    const std::string row = "INSERT INTO `day_change` (`day`, `id_slot`, `kind`, `id_teacher`, `id_classroom`, `period`) VALUES ";
    // Slot 11 with teacher 7 in room 2 and period 1 is the row that each of the refused statements
    // runs into.
    sql(row + "('2027-01-12', 11, 'substitute', 7, 2, 1)");
    sql(row + "('2027-01-12', 31, 'cancel', 3, 2, 2), ('2027-01-12', 12, 'cancel', 3, 2, 2)");  // cancels hold nothing
    // Each statement collides in one respect only. The second has another slot and another room,
    // the third another slot and another teacher, so each tests a different key.
    const std::string refused[] = {
        row + "('2027-01-12', 11, 'cancel', 3, 2, 1)",           // the same lesson and date
        row + "('2027-01-12', 21, 'substitute', 7, 5, 1)",       // Юдина twice in period 1
        row + "('2027-01-12', 30, 'room', 6, 2, 1)",             // room 102 twice in period 1
    };
    for (const std::string& statement : refused) {
        const storage::Status status = db->execute(statement, {});
        // The code must be the one for a duplicate key; a statement refused for some other reason,
        // such as a wrong column, does not pass.
        EXPECT_EQ(status.code(), storage::Status::duplicateKey) << statement;
    }
    EXPECT_TRUE(db->execute(row + "('2027-01-19', 11, 'substitute', 7, 2, 1)", {}));  // another date
    // The refusals above were wanted, so whatever they left in `failures` is dropped.
    failures->clear();
}

TEST_F(DayChangesTest, BadInputIsAnswered400NamingTheFieldWithNothingWritten) {
    // A value that is missing, malformed or out of range gives 400. A well-formed one that does
    // not fit the stored data gives 422: there is no teacher 99 and no absence 5, slot 40 belongs
    // to even weeks while 2027-01-12 is in an odd one, and 2027-03-08 is a day off.
    const struct {
        std::string method;
        std::string path;
        std::string body;
        unsigned status;
        std::string field;
    } cases[] = {
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-32","IDSlot":11,"Kind":"cancel","Version":0})", 400, "Date"},
        {"POST", "/api/timetable/changes", R"({"IDSlot":11,"Kind":"cancel","Version":0})", 400, "Date"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","Kind":"cancel","Version":0})", 400, "IDSlot"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":11,"Version":0})", 400, "Kind"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":11,"Kind":"swap","Version":0})", 400, "Kind"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":11,"Kind":"cancel"})", 400, "Version"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":11,"Kind":"substitute","Version":0})", 400, "IDTeacher"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":11,"Kind":"move","Period":11,"Version":0})", 400, "Period"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":11,"Kind":"substitute","IDTeacher":99,"Version":0})", 422, "IDTeacher"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":40,"Kind":"cancel","Version":0})", 422, "IDSlot"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-03-08","IDSlot":11,"Kind":"cancel","Version":0})", 422, "Date"},
        {"POST", "/api/timetable/changes", R"({"Date":"2027-01-12","IDSlot":11,"Kind":"cancel","IDAbsence":5,"Version":0})", 422, "IDAbsence"},
        {"GET", "/api/timetable/changes?date=12.01.2027", "", 400, "Date"},
        {"GET", "/api/timetable/changes", "", 400, "Date"},
        {"GET", "/api/timetable/changes?from=2027-01-01&to=2027-03-31", "", 400, "To"},
        {"DELETE", "/api/timetable/changes/1", "", 400, "Version"},
    };
    const std::string tables = storedTables();
    for (const auto& c : cases) {
        const RouteAnswer answer = call(api::DayChangesRoute, c.method.c_str(), c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body << ": " << answer.body;
        // The quotes on both sides make sure the whole field name matches and not just the
        // beginning of a longer one.
        EXPECT_NE(answer.body.find("\"Field\":\"" + c.field + "\""), std::string::npos) << c.body << ": " << answer.body;
    }
    // 2027 is not a leap year, so it has no February 29. The other three name To: it is missing,
    // it makes the range 80 days long, or it lies before From.
    const struct {
        std::string path;
        std::string field;
    } views[] = {
        {"/api/timetable/group/2?date=2027-02-29", "Date"},
        {"/api/timetable/group/2?from=2027-01-11", "To"},
        {"/api/timetable/group/2?from=2027-01-11&to=2027-03-31", "To"},
        {"/api/timetable/teacher/1?from=2027-01-18&to=2027-01-11", "To"},
    };
    for (const auto& v : views) {
        const RouteAnswer answer = view(v.path);
        EXPECT_EQ(answer.status, 400u) << v.path;
        EXPECT_NE(answer.body.find("\"Field\":\"" + v.field + "\""), std::string::npos) << answer.body;
    }
    // storedTables does not cover the changes, so the version, still 0, is what shows that none of
    // the refused requests was counted.
    EXPECT_EQ(versionOf(TUESDAY), 0u);
    EXPECT_EQ(storedTables(), tables);
}

// First puts a database that cannot be reached in place of the working one, then hides the tables
// for dates one at a time.
TEST_F(DayChangesTest, AnUnreachableDatabaseAnswers503AndAMissingTableIsNamed) {
    // This copy keeps the working connection alive while settings::DB points elsewhere.
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string ignored;
    // No server is expected on this port, and the timeout of one second limits the wait. The error
    // text is not needed, as the answers of the routes are what counts.
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", ignored);
    const RouteAnswer unreachable[] = {
        change(body(R"("IDSlot":11,"Kind":"cancel")", 0)),
        call(api::DayChangesRoute, "GET", "/api/timetable/changes?date=2027-01-12"),
        call(api::AbsencesRoute, "POST", "/api/absences/", R"({"IDTeacher":3,"From":"2027-01-12","To":"2027-01-12"})"),
        call(api::TermsRoute, "GET", "/api/terms/"),
        view("/api/timetable/group/2?date=2027-01-12"),
    };
    // Put back before the second half of the test, whose routes need the real database again.
    settings::DB = working;
    for (const RouteAnswer& answer : unreachable) {
        EXPECT_EQ(answer.status, 503u) << answer.body;
        EXPECT_EQ(answer.body, "{\"Error\":\"database unavailable\"}\n");
    }
    for (const char* table : {"day_change", "day_version", "absence", "term"}) {
        // Renaming keeps the rows, such as the term made in SetUp, so the table is complete again
        // for the next round.
        sql(std::string("RENAME TABLE `") + table + "` TO `aside`");
        // Both writes must name the missing table whichever of the four it is. The change is
        // refused without the absence table even though its body names no absence.
        std::vector<RouteAnswer> answers = {
            change(body(R"("IDSlot":11,"Kind":"cancel")", 0)),
            call(api::AbsencesRoute, "POST", "/api/absences/", R"({"IDTeacher":3,"From":"2027-01-12","To":"2027-01-12"})"),
        };
        // A date without changes needs no absence for their reasons.
        if (std::string(table) != "absence") {
            answers.push_back(call(api::DayChangesRoute, "GET", "/api/timetable/changes?date=2027-01-12"));
            answers.push_back(view("/api/timetable/group/2?date=2027-01-12"));
        }
        // The views without a date do not need the tables.
        const RouteAnswer plain = view("/api/timetable/group/2");
        // The name is restored before the answers are checked. The next round uses `aside` again,
        // so it must be free by then.
        sql(std::string("RENAME TABLE `aside` TO `") + table + "`");
        const std::string named =
            std::string("{\"Error\":\"the table ") + table + " is missing: create it with db/schema.sql\"}\n";
        for (const RouteAnswer& answer : answers) {
            EXPECT_EQ(answer.status, 500u) << table << ": " << answer.body;
            // The whole body is compared, so the answer must name exactly the table that was moved
            // away and tell how to create it.
            EXPECT_EQ(answer.body, named);
        }
        EXPECT_EQ(plain.status, 200u);
        // The failed queries of this round were wanted and must not carry over into the next one
        // or the end of the test.
        failures->clear();
    }
}

}  // namespace
