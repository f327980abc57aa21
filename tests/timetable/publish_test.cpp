// Publishing a generated week: the round trip through the views, refusals
// that write nothing, and a publish cut off half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "college/generator_data.hpp"
#include "jsonio/writer.hpp"
#include "college/publish_week.hpp"
#include "storage/operations.hpp"
#include "tests/timetable/college.hpp"
#include "api/timetable_routes.hpp"

namespace {

using college::lessonsOf;
using college::publishBody;
using college::rowsOf;
using testing_support::callRoute;
using testing_support::RouteAnswer;

// Publishes generated weeks through the publish route and reads them back through the timetable
// views, comparing both sides in the form that rowsOf gives them. A week from generate becomes a
// request body in publishBody, and the views' answers come back as StoredLesson lists through
// lessonsOf. The refusal tests take storedTables() before a request and expect the same text after
// it, so a partial write shows up as a difference. One test calls storePlan directly to reach the
// table keys behind the checks, and the last one kills the publishing connection while it waits
// for a lock.
const http::Handler publish = api::PublishWeek;
const http::Handler views = api::TimetableRoute;

class PublishTest : public college::CollegeTest {
protected:
    RouteAnswer get(const std::string& path) { return callRoute(views, "GET", path); }

    // A failed status is only recorded here, because gtest's fatal assertions cannot be used in a
    // function that returns a value. The body is parsed in either case.
    std::vector<college::StoredLesson> view(const std::string& path) {
        const RouteAnswer answer = get(path);
        EXPECT_EQ(answer.status, 200u) << path << ": " << answer.body;
        return lessonsOf(answer.body);
    }
};

// Only the start of the answer, up to the lesson count. It fixes the group count at 3 and leaves
// the number of lessons open.
const char* const PUBLISHED = R"({"Result":"published","Groups":3,"Lessons":)";

TEST_F(PublishTest, TheGroupTeacherAndRoomViewsGiveBackThePublishedWeek) {
    const auto week = generate(11);
    const college::Rows generated = rowsOf(week);
    // An empty or tiny week would make the comparisons below hold without showing much, so the
    // test stops here.
    ASSERT_GT(generated.size(), 20u);
    // The week holds whole-group lessons of two teachers, in two rooms (ОАиП
    // of ИС-21) and in one shared room (БД of ТМ-21), each stored as two
    // slots.
    const auto twoTeachers = [&](const std::string& subject, bool oneRoom) {
        // Cells are indexed by kind, then by half: 0 is the subject, 1 the teacher, 2 the room. A
        // match has one subject in both halves and two different teachers; oneRoom then says
        // whether the two rooms must be equal or must differ.
        return std::any_of(generated.begin(), generated.end(), [&](const auto& entry) {
            const college::Cells& c = entry.second;
            return c[0][0] == subject && c[0][1] == subject && c[1][0] != c[1][1] && (c[2][0] == c[2][1]) == oneRoom;
        });
    };
    EXPECT_TRUE(twoTeachers("ОАиП", false));
    EXPECT_TRUE(twoTeachers("БД", true));

    const RouteAnswer answer = callRoute(publish, "POST", "/api/schedule/publish", publishBody(week, "odd"));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(answer.contentType, "application/json");
    EXPECT_EQ(answer.body.rfind(PUBLISHED, 0), 0u) << answer.body;

    // Every group's view, put together, is the week.
    std::vector<college::StoredLesson> all;
    for (int group = 1; group <= 3; ++group) {
        const auto lessons = view("/api/timetable/group/" + std::to_string(group) + "?parity=odd");
        for (const auto& l : lessons) EXPECT_EQ(l.IDGroup, static_cast<std::uint64_t>(group));
        all.insert(all.end(), lessons.begin(), lessons.end());
    }
    EXPECT_EQ(rowsOf(all, "odd"), generated);

    // Each teacher sees exactly their own lessons, the two teachers called
    // "Иван И.И." apart.
    college::CollegeTables tables;
    ASSERT_TRUE(college::readCollegeTables(*db, college::INPUT_FILES, tables));
    // The names come from the database by id. Teachers 4 and 5 shorten to the same "Иван И.И.",
    // and the part in brackets is what tells them apart in the comparisons below.
    const auto names = college::teacherNamesById(tables.teachers);
    EXPECT_EQ(names.at(4), "Иван И.И. (Иванов)");
    EXPECT_EQ(names.at(5), "Иван И.И. (Ивлев)");
    std::size_t taught = 0;
    for (const auto& [id, name] : names) {
        // No parity is asked for. Only odd weeks were published, so the unfiltered view holds the
        // same lessons that the odd one would.
        const auto lessons = view("/api/timetable/teacher/" + std::to_string(id));
        for (const auto& l : lessons) EXPECT_EQ(l.Teacher, name);
        EXPECT_EQ(rowsOf(lessons, "odd"), college::taughtBy(generated, name)) << name;
        // Counts slots, not lessons. A slot that turned up under two teachers, or under none,
        // would move the sum away from the size of all the group views together, which is checked
        // at the end.
        taught += lessons.size();
    }
    // If either teacher had no lessons, an empty view would equal an empty expectation and the
    // loop above would not have told the two apart.
    EXPECT_GT(college::taughtBy(generated, names.at(4)).size(), 0u);
    EXPECT_GT(college::taughtBy(generated, names.at(5)).size(), 0u);

    // The rooms, the two called "101" apart by whose room each is.
    std::vector<college::StoredLesson> inRooms;
    for (int room = 1; room <= 6; ++room) {
        const auto lessons = view("/api/timetable/room/" + std::to_string(room));
        for (const auto& l : lessons) EXPECT_EQ(l.IDClassroom, static_cast<std::uint64_t>(room));
        // Rooms 1 and 5 carry the same name, so the teacher decides: lessons in room 1 must be
        // taught by teacher 1, and lessons in room 5 by teacher 5.
        if (room == 1 || room == 5) {
            for (const auto& l : lessons) EXPECT_EQ(l.Teacher, names.at(room == 1 ? 1 : 5));
        }
        inRooms.insert(inRooms.end(), lessons.begin(), lessons.end());
    }
    EXPECT_EQ(rowsOf(inRooms, "odd"), generated);
    // The sizes are compared as well as the rows, so that a slot listed under two rooms shows in
    // the count.
    EXPECT_EQ(inRooms.size(), all.size());
    EXPECT_EQ(taught, all.size());
}

TEST_F(PublishTest, BothParitiesStoreEachDayTwiceAndAPublishReplacesTheLastOne) {
    const auto first = generate(3);
    ASSERT_EQ(callRoute(publish, "POST", "/api/schedule/publish", publishBody(first, "both")).status, 200u);
    const auto lessons = view("/api/timetable/group/1");
    const auto odd = view("/api/timetable/group/1?parity=odd");
    const auto even = view("/api/timetable/group/1?parity=even");
    EXPECT_EQ(lessons.size(), odd.size() + even.size());
    // The two lists differ in their stored parity, so each is reduced with its own parity before
    // they are compared.
    EXPECT_EQ(rowsOf(odd, "odd"), rowsOf(even, "even"));
    EXPECT_EQ(rowsOf(lessons, "even"), rowsOf(even, "even"));

    // Another week for the even weeks replaces theirs and keeps the odd.
    const auto second = generate(4);
    // If both seeds gave the same week, the checks below would pass even when the second publish
    // replaced nothing.
    ASSERT_NE(rowsOf(first), rowsOf(second));
    const RouteAnswer answer = callRoute(publish, "POST", "/api/schedule/publish", publishBody(second, "even"));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    std::vector<college::StoredLesson> all;
    for (int group = 1; group <= 3; ++group) {
        const auto ofGroup = view("/api/timetable/group/" + std::to_string(group));
        all.insert(all.end(), ofGroup.begin(), ofGroup.end());
    }
    // The views are read without a parity, so one combined list has to yield the first week for
    // odd and the second week for even.
    EXPECT_EQ(rowsOf(all, "odd"), rowsOf(first));
    EXPECT_EQ(rowsOf(all, "even"), rowsOf(second));

    // Each write of a group's timetable counts once.
    std::vector<std::string> versions;
    ASSERT_TRUE(db->query("SELECT `id_group`, `version` FROM `timetable_version` ORDER BY 1", {},
                          [&](const storage::ResultRow& row) { versions.push_back(*row.cells[0] + ":" + *row.cells[1]); }));
    // A publish for both parities raises a group's version by one, not by two: the first publish
    // brings each group to 1, and the second, for even weeks alone, to 2.
    EXPECT_EQ(versions, (std::vector<std::string>{"1:2", "2:2", "3:2"}));
    // Nothing of the replaced week is left behind.
    std::uint64_t slots = 0;
    // A slot shares its id with a row of scheduleofgroup. A slot without such a row would be left
    // from a week whose lessons were deleted.
    ASSERT_TRUE(db->query("SELECT COUNT(*) FROM `timetable_slot` WHERE `id` NOT IN (SELECT `id` FROM `scheduleofgroup`)",
                          {}, [&](const storage::ResultRow& row) { slots = std::stoull(*row.cells[0]); }));
    EXPECT_EQ(slots, 0u);
}

// The publish body of `week` after `edit` changed it.
std::string editedBody(const std::vector<schedule::DayList>& week,
                       const std::function<void(college::PublishRequest&)>& edit) {
    // The body is read back with the route's own request type, so that an edit can reach fields by
    // name and still break rules that publishBody would keep.
    college::PublishRequest request;
    std::string error;
    EXPECT_TRUE(college::readPublishRequest(publishBody(week, "odd"), request, error)) << error;
    edit(request);
    std::string body;
    jsonio::appendCompact(body, request);
    return body;
}

// The row of `group` on Monday.
college::WeekRow& monday(college::PublishRequest& request, const std::string& group, std::size_t period) {
    // Days[0] is Monday. The returned reference points into the request, so it is good only while
    // the request lives and its tables stay in place; at() throws for a period beyond the table.
    for (college::WeekTable& table : *(*request.Days)[0]) {
        if (table.Group == group) return table.Table.at(period);
    }
    // A mistyped group name ends the test here instead of leaving the request unedited.
    throw std::logic_error("no table of " + group);
}

// The same value in both halves makes a lesson of the whole group. The three pairs are subject,
// teacher and room, in that order.
college::WeekRow whole(const std::string& subject, const std::string& teacher, const std::string& room) {
    return {{subject, subject}, {teacher, teacher}, {room, room}};
}

TEST_F(PublishTest, AWeekThatDoesNotResolveOrDoubleBooksIsRefusedWithEveryProblemAndWritesNothing) {
    const auto week = generate(5);
    // A good week is stored first, so that a refused request that had already deleted the old
    // lessons would be seen as a change.
    ASSERT_EQ(callRoute(publish, "POST", "/api/schedule/publish", publishBody(week, "odd")).status, 200u);
    const std::string before = storedTables();

    struct Case {
        std::string body;
        std::vector<std::string> problems;  // each must be in the answer
    };
    // The problems are written as they stand in the JSON answer, hence the escaped quotes in the
    // parity message. They are searched for one by one, so an answer may hold further problems
    // without failing the case.
    const Case cases[] = {
        {"{\"Days\":[],\"Parity\":\"odd\"}", {"Days must hold seven day lists"}},
        {publishBody(week, "weekly"), {"Parity must be \\\"even\\\", \\\"odd\\\" or \\\"both\\\""}},
        {"[1,2]", {"the body is not a week to publish"}},
        {"{\"Days\":\"monday\"}", {"the body is not a week to publish"}},
        {editedBody(week, [](college::PublishRequest& r) {
             // Monday ends at period 6, so the last periods are free.
             monday(r, "ПК-21", 8) = whole("Хим", "Анна С.С.", "102");
             // Each of these rows has one name that fails: the subject in period 8, the teacher in
             // 9, the room in 10. One answer must report all of them, so the checks may not stop
             // at the first.
             monday(r, "ПК-21", 9) = whole("Мат", "Никто Н.Н.", "102");
             monday(r, "ПК-21", 10) = whole("Мат", "Анна С.С.", "999");
             (*(*r.Days)[0])[0].Group = "НЕТ-1";
         }),
         {"monday: group НЕТ-1 is not in the database",
          "monday, group ПК-21, period 8: subject Хим is not in the group's teaching load",
          "monday, group ПК-21, period 9: teacher Никто Н.Н. is not in the database",
          "monday, group ПК-21, period 10: room 999 is not in the database"}},
        {editedBody(week, [](college::PublishRequest& r) {
             // Two groups with one teacher and one room in the last period.
             monday(r, "ПК-21", 10) = whole("Мат", "Анна С.С.", "101");
             // Only the first half of ИС-21 is taught, while ПК-21 has a lesson of the whole
             // group. The teacher and the room clash all the same, since half a group is enough to
             // occupy both.
             monday(r, "ИС-21", 10) = {{"Мат", ""}, {"Анна С.С.", ""}, {"101", ""}};
         }),
         {"teacher Анна С.С. already teaches on monday, period 10, odd weeks: group ПК-21 and group ИС-21",
          "room 101 is already taken on monday, period 10, odd weeks: group ПК-21 and group ИС-21"}},
        {editedBody(week, [](college::PublishRequest& r) {
             (*r.Days)[6] = (*r.Days)[0];  // Monday's lessons again on Sunday
             (*(*r.Days)[1])[0].Table.pop_back();
             (*(*r.Days)[2])[0].Day = 5;
             (*(*r.Days)[3])[0].Table[0].Teacher.pop_back();
             (*r.Days)[4]->push_back((*(*r.Days)[4])[0]);
         }),
         {"sunday, group ИС-21: lessons on Sunday; only Monday to Saturday are stored",
          "tuesday, group ИС-21: 10 periods instead of 11", "wednesday, group ИС-21: the table says day 5, not 3",
          "thursday, group ИС-21, period 0: Subject, Teacher and Cabinet must hold two entries each",
          "friday, group ИС-21: the group has two tables that day"}},
    };
    for (const Case& c : cases) {
        const RouteAnswer answer = callRoute(publish, "POST", "/api/schedule/publish", c.body);
        EXPECT_EQ(answer.status, 422u) << c.body;
        EXPECT_EQ(answer.body.rfind("{\"Error\":\"the week was not published\",\"Problems\":[", 0), 0u) << answer.body;
        for (const std::string& problem : c.problems) {
            EXPECT_NE(answer.body.find(problem), std::string::npos) << problem << "\n" << answer.body;
        }
        // Compared after each case, so that a failure belongs to the body that caused it.
        EXPECT_EQ(storedTables(), before);
    }
}

TEST_F(PublishTest, AWeekThatTakesATeacherOrRoomOfAnotherStoredGroupIsRefused) {
    const auto week = generate(6);
    ASSERT_EQ(callRoute(publish, "POST", "/api/schedule/publish", publishBody(week, "even")).status, 200u);
    const std::string before = storedTables();

    // ПК-21 alone, in the last period of Monday, where ИС-21 now holds teacher
    // 1 and room 101 in the stored timetable.
    sql("INSERT INTO `scheduleofgroup` (`id_subject`, `id_group`, `id_schedule`, `id_lessonnumber`, `id_classroom`) "
        "SELECT 1, 1, `id`, 11, 1 FROM `schedule` WHERE `id_group` = 1 AND `weekday` = 'monday'");
    // The condition on lesson number 11 finds the row just added and gives the slot the same id.
    // Bell rows count from 1 and periods from 0, so bell 11 is period 10.
    sql("INSERT INTO `timetable_slot` SELECT `id`, 1, 1, 10, 1, '', 1, 1, 1, 1 FROM `scheduleofgroup` "
        "WHERE `id_lessonnumber` = 11");
    // The state to compare with is taken again here, because the statements above changed the
    // tables themselves.
    const std::string withLesson = storedTables();
    std::vector<schedule::Schedule> monday(1, schedule::Schedule{schedule::DayType::MONDAY, "ПК-21", {}});
    monday[0].Table[10] = {{"Мат", "Мат"}, {"Анна С.С.", "Анна С.С."}, {"101", "101"}};
    // A request must hold seven day lists, so the other six days are sent empty. ИС-21 is not in
    // the request at all, which leaves its stored lesson in force.
    std::vector<schedule::DayList> alone(7);
    alone[0] = monday;
    // Both parities are asked for, but the stored lesson is in the even weeks, so only those may
    // be reported.
    const RouteAnswer answer = callRoute(publish, "POST", "/api/schedule/publish", publishBody(alone, "both"));
    EXPECT_EQ(answer.status, 422u);
    EXPECT_NE(answer.body.find("teacher Анна С.С. already teaches on monday, period 10, even weeks: group ПК-21 and "
                               "group ИС-21 in the stored timetable"),
              std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find("room 101 is already taken on monday, period 10, even weeks: group ПК-21 and group "
                               "ИС-21 in the stored timetable"),
              std::string::npos)
        << answer.body;
    // The odd weeks are free there.
    EXPECT_EQ(answer.body.find("odd weeks"), std::string::npos) << answer.body;
    EXPECT_EQ(storedTables(), withLesson);
    // An INSERT ... SELECT that matches no row succeeds and adds nothing. This shows that the
    // lesson to clash with was really stored.
    EXPECT_NE(before, withLesson);
}

// What another writer stored meanwhile, the checks before the transaction
// did not see; the keys of the tables refuse it all the same.
TEST_F(PublishTest, TheTablesKeysRefuseADoubleBookingThatTheChecksDidNotSee) {
    using college::Parity;
    using college::PlannedLesson;
    // Builds a plan for a single group and the odd weeks, and writes that group into each lesson,
    // so the lessons below need not name it.
    const auto plan = [](std::uint64_t group, std::vector<PlannedLesson> lessons) {
        for (PlannedLesson& l : lessons) l.group = group;
        return college::Plan{{group}, {Parity::odd}, std::move(lessons)};
    };
    // The weekday, period and subject are fixed, so two lessons can differ only in half, teacher,
    // room and the group set by plan.
    const auto lesson = [](std::string half, std::uint64_t teacher, std::uint64_t room) {
        return PlannedLesson{.weekday = 1, .period = 0, .bell = 1, .half = std::move(half), .subject = 1,
                             .teacher = teacher, .classroom = room};
    };
    // storePlan is called without the route, so none of the route's checks run. Group 1 now holds
    // teacher 1 and room 1 in the first period of Monday.
    ASSERT_TRUE(college::storePlan(*db, plan(1, {lesson("", 1, 1)})));
    const std::string before = storedTables();
    // Each case repeats one thing and keeps the rest free: teacher 1 in another room, room 1 with
    // another teacher, and a whole-group lesson beside half A of the same group. In the last one
    // the two lessons clash only with each other, so neither may stay.
    const struct {
        const char* what;
        college::Plan plan;
    } cases[] = {
        {"the teacher", plan(2, {lesson("", 1, 2)})},
        {"the room", plan(2, {lesson("", 3, 1)})},
        {"a half of the group", plan(2, {lesson("", 3, 2), lesson("A", 4, 3)})},
    };
    for (const auto& c : cases) {
        const storage::Status status = college::storePlan(*db, c.plan);
        EXPECT_EQ(status, storage::Status::refused) << c.what;
        // The status alone says that the statement was refused; the code shows that a duplicate
        // key was the reason.
        EXPECT_EQ(status.code(), storage::Status::duplicateKey) << c.what;
        EXPECT_EQ(storedTables(), before) << c.what;
    }
    // The two halves of one group may share a room, with two teachers.
    EXPECT_TRUE(college::storePlan(*db, plan(2, {lesson("A", 3, 2), lesson("B", 4, 2)})));
    failures->clear();  // the refused inserts were reported, as they should be
}

TEST_F(PublishTest, APublishCutOffHalfWayLeavesTheTimetableAsItWas) {
    ASSERT_EQ(callRoute(publish, "POST", "/api/schedule/publish", publishBody(generate(7), "odd")).status, 200u);
    const std::string before = storedTables();

    // Another connection holds group 3's version row, so the publish stops
    // at its last statement, after every delete and insert.
    std::string error;
    auto holder = storage::Database::open(testing_support::testDsn(), error);
    ASSERT_EQ(error, "");
    RouteAnswer answer;
    const storage::Status held = holder->transaction("hold a version", [&](storage::Transaction& tx) {
        const storage::Value group(std::uint64_t{3});
        // The publish above created group 3's version row, so there is a row to lock. FOR UPDATE
        // holds it until this transaction ends, which is why everything up to the kill happens
        // inside the lambda.
        EXPECT_TRUE(tx.query("SELECT * FROM `timetable_version` WHERE `id_group` = ? FOR UPDATE",
                             std::span(&group, 1), [](const storage::ResultRow&) {}));
        // The publish blocks on the lock, so it needs a thread of its own. It writes answer, which
        // is read only after the join.
        std::thread publisher([&] {
            answer = callRoute(publish, "POST", "/api/schedule/publish", publishBody(generate(8), "odd"));
        });
        // The publish waits for the lock; its connection is killed there.
        std::uint64_t waiting = 0;
        // Polls for about four seconds, 400 times 10 ms plus the queries. The pattern is anchored
        // at INSERT, so the polling SELECT does not find itself.
        for (int i = 0; i < 400 && waiting == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(tx.query("SELECT `ID` FROM information_schema.PROCESSLIST WHERE `INFO` LIKE "
                                 "'INSERT INTO `timetable_version`%'",
                                 {}, [&](const storage::ResultRow& row) { waiting = std::stoull(*row.cells[0]); }));
        }
        // Not a fatal check: leaving the lambda before the join would destroy a joinable
        // std::thread, which terminates the program.
        EXPECT_NE(waiting, 0u) << "the publish never reached the version row";
        if (waiting != 0) {
            EXPECT_TRUE(tx.execute("KILL CONNECTION " + std::to_string(waiting), {}));
        }
        // Joined before the lambda returns, because returning releases the lock and could let the
        // publish go on.
        publisher.join();
        return storage::Status(storage::Status::refused);  // roll back: the lock is only held
    });
    EXPECT_EQ(held, storage::Status::refused);
    EXPECT_EQ(answer.status, 503u) << answer.body;
    EXPECT_EQ(answer.body, "{\"Error\":\"database unavailable\"}\n");
    // The deletes and inserts had already run, so equal tables mean that the server rolled them
    // back with the killed connection.
    EXPECT_EQ(storedTables(), before);
}

}  // namespace
