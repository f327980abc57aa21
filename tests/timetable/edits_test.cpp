// Hand edits of the stored timetable, driven through their route handlers
// against the test database: one table of cases per rule (each hard rule
// refused naming the lesson it collides with, each soft point accepted
// with its warning), the versions, bad input, and what each edit leaves in
// the tables.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "tests/timetable/college.hpp"
#include "api/timetable_routes.hpp"

namespace {

using testing_support::callRoute;
using testing_support::RouteAnswer;

// One stored lesson of the seed.
struct Seed {
    // Used as the id of both the scheduleofgroup row and the timetable_slot row, so the two tables
    // can be joined on it. It is also the lesson ID that the request bodies and the views use.
    std::uint64_t slot;
    std::uint64_t group;
    std::uint64_t weekday;
    // Counted from 0, as the routes and their messages count it; SetUp adds 1 where it fills
    // scheduleofgroup.
    std::uint64_t period;
    bool even;
    // Empty when the whole group attends, otherwise "A" or "B". SetUp turns it into one or two
    // rows of timetable_group_busy.
    const char* half;
    bool practice;
    std::uint64_t subject;
    std::uint64_t teacher;
    std::uint64_t room;
};

// Monday, even weeks, in the college of college.hpp:
//   ПК-21 (group 2, 14 students): Мат with Анна in 101 (0), Физ with Елена
//     in 102 (1), Ист with Иван Иванов in 202 (2);
//   ИС-21 (group 1, 25 students, split): ОАиП practice of half A with Игорь
//     in the computer room 201 (0), Ист with Иван Ивлев in 101 of the
//     second building (1);
//   ТМ-21 (group 3, 20 students): БД with Олег in 301 (3).
// Елена cannot teach on Tuesday in period 2.
const Seed seeds[] = {
    {10, 2, 1, 0, true, "", true, 1, 1, 1},  {11, 2, 1, 1, true, "", true, 3, 3, 2},
    {12, 2, 1, 2, true, "", true, 4, 4, 4},  {20, 1, 1, 0, true, "A", true, 2, 2, 3},
    {21, 1, 1, 1, true, "", true, 4, 5, 5},  {30, 3, 1, 3, true, "", false, 5, 6, 6},
};

// Every test starts from the six seeds, with each group at version 0. The request helpers below go
// through the route handlers, while the checks read either the group views or the tables
// themselves, so an edit is judged by what it answers and by what it stores.
class EditsTest : public college::CollegeTest {
protected:
    // Also called by hand between the soft cases, so it has to give the same state each time it
    // runs. The unavailability table is emptied here because the row added at the end has the
    // fixed id 1.
    void SetUp() override {
        CollegeTest::SetUp();
        truncate({"unavailableperiod"});
        // Maps group, weekday and parity to the id of their schedule header, since all lessons of
        // a group on one day of one kind of week share a header.
        std::map<std::tuple<std::uint64_t, std::uint64_t, bool>, std::uint64_t> headers;
        std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, bool>> rooms;
        for (const Seed& s : seeds) {
            // The size is read before the insertion, so ids count up from 1. Lesson 10 makes
            // header 1 for group 2; lessons 11 and 12 find that key present, get the same header
            // back with added false, and insert no second row.
            auto [header, added] = headers.try_emplace({s.group, s.weekday, s.even}, headers.size() + 1);
            if (added) {
                sql("INSERT INTO `schedule` VALUES (" + std::to_string(header->second) + ", 0, " +
                    std::to_string(s.group) + ", " + (s.even ? "1" : "0") + ", '" +
                    std::string(college::weekdayName(s.weekday)) + "')");
            }
            // The weekday, period and parity columns stand together in this order in the slot
            // table and both busy tables, so one fragment serves all three inserts.
            const std::string place = std::to_string(s.weekday) + ", " + std::to_string(s.period) + ", " +
                                      (s.even ? "1" : "0");
            // This table counts periods from 1 and timetable_slot from 0: lesson 12, in period 2,
            // is stored here with 3.
            sql("INSERT INTO `scheduleofgroup` VALUES (" + std::to_string(s.slot) + ", " + std::to_string(s.subject) +
                ", " + std::to_string(s.group) + ", " + std::to_string(header->second) + ", " +
                std::to_string(s.period + 1) + ", " + std::to_string(s.room) + ")");
            sql("INSERT INTO `timetable_slot` VALUES (" + std::to_string(s.slot) + ", " + std::to_string(s.group) +
                ", " + place + ", '" + s.half + "', " + (s.practice ? "1" : "0") + ", " + std::to_string(s.subject) +
                ", " + std::to_string(s.teacher) + ", " + std::to_string(s.room) + ")");
            // Occupancy is kept per half, which lets two halves have separate lessons at one time.
            // A lesson of the whole group therefore writes two rows, and lesson 20, for half A
            // alone, writes one; the six seeds give eleven rows.
            for (const char* half : {"A", "B"}) {
                if (std::string(s.half).empty() || std::string(s.half) == half) {
                    sql("INSERT INTO `timetable_group_busy` VALUES (" + std::to_string(s.group) + ", " + place +
                        ", '" + half + "', " + std::to_string(s.slot) + ")");
                }
            }
            // One row stands for a room at a given time however many lessons are held there, so a
            // repeated room and time is skipped. The present seeds all differ, and each adds its
            // row.
            if (rooms.emplace(s.room, s.weekday, s.period, s.even).second) {
                sql("INSERT INTO `timetable_room_busy` VALUES (" + std::to_string(s.room) + ", " + place + ", " +
                    std::to_string(s.group) + ")");
            }
        }
        // Teacher 3 on Tuesday in period 2, counted from 0 like the slots. The id 1 is taken from
        // here on; the undo test adds its own row as 2.
        sql("INSERT INTO `unavailableperiod` VALUES (1, 3, 'tuesday', 2)");
    }

public:
    // The helpers are public because the case tables call them through an EditsTest reference. A
    // TEST_F body belongs to a class derived from the fixture, and C++ does not let a derived
    // class reach protected members through a reference to its base.
    RouteAnswer post(const http::Handler& route, const std::string& path, const std::string& body) {
        return callRoute(route, "POST", path, body);
    }
    // The query is joined to the path, which is how the same body can be sent as a real edit, as a
    // dry run with ?check=1 or, for an addition, as an undo with ?undo=1.
    RouteAnswer move(const std::string& body, const std::string& query = "") {
        return post(api::MoveLesson, "/api/timetable/move" + query, body);
    }
    RouteAnswer add(const std::string& body, const std::string& query = "") {
        return post(api::AddLesson, "/api/timetable/add" + query, body);
    }
    RouteAnswer swap(const std::string& body) { return post(api::SwapLessons, "/api/timetable/swap", body); }
    RouteAnswer remove(const std::string& path) { return callRoute(api::LessonRoute, "DELETE", path); }

    // The lesson of that slot as the group view gives it.
    std::string viewOf(std::uint64_t slot) {
        // The caller knows only the lesson's id, so the views of the three seeded groups are
        // searched in turn. An empty result means that no group shows the lesson, which is how a
        // removal is confirmed.
        for (const char* group : {"1", "2", "3"}) {
            const RouteAnswer view = callRoute(api::TimetableRoute, "GET", std::string("/api/timetable/group/") + group);
            const boost::json::value lessons = boost::json::parse(view.body);
            for (const boost::json::value& lesson : lessons.as_array()) {
                // The lesson is serialized again without spaces and with its keys in the order of
                // the view. The tests rely on both when they search for text such as
                // "Weekday":"tuesday","Period":0.
                if (lesson.at("ID").as_int64() == static_cast<std::int64_t>(slot)) return boost::json::serialize(lesson);
            }
        }
        return "";
    }
};

// An answer that is valid JSON but not an object becomes an empty object, so the caller's check
// for a key fails with a readable message. Text that is not JSON at all makes parse throw.
boost::json::object parsed(const RouteAnswer& answer) {
    const boost::json::value value = boost::json::parse(answer.body);
    return value.is_object() ? value.as_object() : boost::json::object{};
}

// Gives the ids in the order of the answer. A missing Conflicts field and an empty list both give
// an empty result, so a rule case that names no lessons accepts either form.
std::vector<std::int64_t> conflictIds(const boost::json::object& answer) {
    std::vector<std::int64_t> ids;
    if (const auto* conflicts = answer.if_contains("Conflicts")) {
        for (const boost::json::value& c : conflicts->as_array()) ids.push_back(c.at("ID").as_int64());
    }
    return ids;
}

struct RuleCase {
    const char* rule;
    enum { moving, adding } edit;
    std::string body;
    // Compared as a whole and in order, so an extra lesson named in the answer fails the case as
    // much as a missing one.
    std::vector<std::int64_t> conflicts;  // the lessons named
    const char* says;                     // part of the Error
};

TEST_F(EditsTest, EachHardRuleIsRefusedWithTheLessonItCollidesWithAndWritesNothing) {
    // Each request is chosen so that the rule under test is the one to refuse it. In the first
    // case group 3 is free in period 1 and room 6 is named to stay clear of room 102, which leaves
    // Елена, busy with lesson 11, as the collision; she is found from the group and subject, as
    // the body names no teacher.
    const RuleCase cases[] = {
        {"teacher busy", RuleCase::adding,
         R"({"IDGroup":3,"IDSubject":3,"Weekday":"monday","Period":1,"IDClassroom":6,"Parity":"even","Version":0})",
         {11}, "teacher Елена П.В. already teaches on monday, period 1, even weeks"},
        {"room busy", RuleCase::moving, R"({"ID":30,"Weekday":"monday","Period":1,"IDClassroom":2,"Version":0})", {11},
         "room 102 is already taken on monday, period 1, even weeks"},
        {"group busy", RuleCase::moving, R"({"ID":10,"Weekday":"monday","Period":1,"Version":0})", {11},
         "group ПК-21 already has a lesson on monday, period 1, even weeks"},
        {"half busy", RuleCase::adding,
         R"({"IDGroup":1,"IDSubject":4,"Half":"A","Weekday":"monday","Period":0,"Parity":"even","Version":0})", {20},
         "half A of group ИС-21 already has a lesson on monday, period 0"},
        {"whole group meets a half", RuleCase::adding,
         R"({"IDGroup":1,"IDSubject":4,"Weekday":"monday","Period":0,"Parity":"even","Version":0})", {20},
         "group ИС-21 already has a lesson on monday, period 0"},
        {"computer room", RuleCase::moving, R"({"ID":20,"Weekday":"monday","Period":2,"IDClassroom":2,"Version":0})",
         {}, "practice of a computer subject needs a computer room, and room 102 has no computers"},
        {"seats", RuleCase::adding,
         R"({"IDGroup":1,"IDSubject":4,"Weekday":"monday","Period":4,"IDClassroom":3,"Parity":"even","Version":0})",
         {}, "room 201 has 15 seats for 25 students of group ИС-21"},
        {"teacher unavailable", RuleCase::moving, R"({"ID":11,"Weekday":"tuesday","Period":2,"Version":0})", {},
         "teacher Елена П.В. is unavailable on tuesday, period 2, even weeks"},
    };
    // One snapshot serves all the cases, because a refused edit must leave the tables as they were
    // and every case therefore starts from the same rows.
    const std::string before = storedTables();
    for (const RuleCase& c : cases) {
        // The dry run and the real edit have to refuse alike, with the same status, message and
        // lessons. The tables are compared after both.
        for (const char* query : {"?check=1", ""}) {
            const RouteAnswer answer = c.edit == RuleCase::moving ? move(c.body, query) : add(c.body, query);
            const boost::json::object body = parsed(answer);
            EXPECT_EQ(answer.status, 409u) << c.rule << query << ": " << answer.body;
            EXPECT_EQ(answer.contentType, "application/json");
            ASSERT_TRUE(body.contains("Error")) << c.rule << ": " << answer.body;
            EXPECT_NE(std::string(body.at("Error").as_string()).find(c.says), std::string::npos)
                << c.rule << ": " << answer.body;
            EXPECT_EQ(conflictIds(body), c.conflicts) << c.rule << ": " << answer.body;
            for (const std::int64_t id : c.conflicts) {
                // Each colliding lesson in the form of the views.
                const boost::json::array& conflicts = body.at("Conflicts").as_array();
                const auto found = std::find_if(conflicts.begin(), conflicts.end(),
                                                [&](const auto& l) { return l.at("ID").as_int64() == id; });
                EXPECT_EQ(boost::json::serialize(*found), viewOf(static_cast<std::uint64_t>(id))) << c.rule;
            }
        }
        EXPECT_EQ(storedTables(), before) << c.rule;
    }
}

struct SoftCase {
    const char* rule;
    std::function<RouteAnswer(EditsTest&)> edit;
    // The full text of the warning, unlike the partial text a RuleCase holds.
    const char* warning;
};

TEST_F(EditsTest, EachSoftPointIsAcceptedWithItsWarning) {
    // Each edit breaks one soft point and no other. The first puts a fourth lesson straight after
    // periods 0 to 2, so no gap appears; the second leaves periods 0 and 2 with a gap at 1; the
    // third gives Анна periods 0 and 2 while group 1 itself runs on from period 1 to 2; the last
    // keeps lesson 30 in its period and changes only the room.
    const SoftCase cases[] = {
        {"more than three lessons a day",
         [](EditsTest& t) {
             return t.add(R"({"IDGroup":2,"IDSubject":4,"Weekday":"monday","Period":3,"Parity":"even","Version":0})");
         },
         "group ПК-21 has 4 lessons on monday, even weeks, more than 3"},
        {"a free period inside the group's day",
         [](EditsTest& t) { return t.remove("/api/timetable/lesson/11?version=0"); },
         "group ПК-21 has a free period inside the day on monday, even weeks, at period 1"},
        {"a free period between the teacher's lessons",
         [](EditsTest& t) {
             return t.add(R"({"IDGroup":1,"IDSubject":1,"Weekday":"monday","Period":2,"Parity":"even","Version":0})");
         },
         "teacher Анна С.С. has a free period between lessons on monday, even weeks, at period 1"},
        {"a room other than the teacher's own",
         [](EditsTest& t) { return t.move(R"({"ID":30,"Weekday":"monday","Period":3,"IDClassroom":5,"Version":0})"); },
         "room 101 is not one of the rooms of teacher Олег О.О."},
    };
    for (const SoftCase& c : cases) {
        // The bodies all send version 0, and an accepted edit raises the group's version to 1.
        // Without a fresh seed the second case, on the same group as the first, would be refused
        // as stale.
        SetUp();  // each case on the seed as it was
        const RouteAnswer answer = c.edit(*this);
        EXPECT_EQ(answer.status, 200u) << c.rule << ": " << answer.body;
        const boost::json::object body = parsed(answer);
        ASSERT_TRUE(body.contains("Warnings")) << c.rule << ": " << answer.body;
        const boost::json::array& warnings = body.at("Warnings").as_array();
        // Exactly one warning shows that the edit set off no other soft point, and stopping here
        // on a wrong count keeps the next line from indexing an empty array.
        ASSERT_EQ(warnings.size(), 1u) << c.rule << ": " << answer.body;
        EXPECT_EQ(warnings[0].as_string(), c.warning) << c.rule;
        EXPECT_EQ(body.at("Version").as_int64(), 1) << c.rule;
    }
}

TEST_F(EditsTest, AnEditMadeOnAnOlderVersionIsRefusedAndTheViewsGiveTheNewOne) {
    EXPECT_NE(viewOf(10).find("\"Version\":0"), std::string::npos);
    const RouteAnswer moved = move(R"({"ID":10,"Weekday":"tuesday","Period":0,"Version":0})");
    ASSERT_EQ(moved.status, 200u) << moved.body;
    // The whole body is compared, final newline included. No warning is due, because lessons 11
    // and 12 stay next to each other in periods 1 and 2 and lesson 10 is alone on Tuesday.
    EXPECT_EQ(moved.body, "{\"Result\":\"moved\",\"Warnings\":[],\"Version\":1,\"IDs\":[10]}\n");
    EXPECT_NE(viewOf(10).find(R"("Weekday":"tuesday","Period":0)"), std::string::npos) << viewOf(10);
    // Lesson 11 was not touched and still shows version 1: the version belongs to the group, and
    // every lesson of the group carries it.
    EXPECT_NE(viewOf(11).find("\"Version\":1"), std::string::npos) << viewOf(11);

    // A second planner, still on version 0, is told and changes nothing.
    const std::string after = storedTables();
    // All five requests are sent while the list is built, before the first check. They cover each
    // kind of edit and a dry run. The addition is for a Friday in odd weeks, far from the lesson
    // that moved, and is refused all the same because the version covers the group's whole
    // timetable.
    for (const RouteAnswer& stale :
         {move(R"({"ID":11,"Weekday":"monday","Period":4,"Version":0})"),
          swap(R"({"ID":11,"With":12,"Version":0})"),
          add(R"({"IDGroup":2,"IDSubject":1,"Weekday":"friday","Period":0,"Parity":"odd","Version":0})"),
          remove("/api/timetable/lesson/12?version=0"), move(R"({"ID":11,"Weekday":"monday","Period":4,"Version":0})", "?check=1")}) {
        EXPECT_EQ(stale.status, 409u) << stale.body;
        EXPECT_EQ(stale.body, "{\"Error\":\"changed by another edit\",\"Conflict\":\"version\",\"Version\":1}\n");
    }
    EXPECT_EQ(storedTables(), after);
    // Other groups keep their versions.
    EXPECT_EQ(move(R"({"ID":30,"Weekday":"monday","Period":4,"Version":0})").status, 200u);
}

// An undo (?undo=1) puts back what an edit took away, as it was: the rules
// the lesson kept before do not refuse it again (only warn), but a place
// taken meanwhile still does.
TEST_F(EditsTest, AnUndoPutsBackWhatAnEditTookAwayUnlessItsPlaceIsTaken) {
    // This raises the version of group 2 from 0 to 1, which is why the bodies below send version
    // 1.
    ASSERT_EQ(remove("/api/timetable/lesson/11?version=0").status, 200u);
    // Елена is marked unavailable where her lesson was: a new lesson there is refused.
    sql("INSERT INTO `unavailableperiod` VALUES (2, 3, 'monday', 1)");
    // The place, teacher and room that lesson 11 had in the seed. The same text is sent twice, so
    // the undo flag is the only difference between the refusal and the acceptance.
    const std::string back =
        R"({"IDGroup":2,"IDSubject":3,"IDTeacher":3,"Weekday":"monday","Period":1,"IDClassroom":2,"Parity":"even","Version":1})";
    const RouteAnswer anew = add(back);
    EXPECT_EQ(anew.status, 409u) << anew.body;
    EXPECT_NE(anew.body.find("is unavailable on monday, period 1"), std::string::npos) << anew.body;

    // Version 1 is still current, since the refused attempt changed nothing.
    const RouteAnswer undone = add(back, "?undo=1");
    ASSERT_EQ(undone.status, 200u) << undone.body;
    const boost::json::object answer = parsed(undone);
    EXPECT_NE(boost::json::serialize(answer.at("Warnings")).find("teacher Елена П.В. is unavailable on monday, period 1"),
              std::string::npos) << undone.body;
    // The restored lesson is looked up by the id the answer gives; nothing here expects it to get
    // its old number 11 back.
    const std::uint64_t restored = static_cast<std::uint64_t>(answer.at("IDs").as_array().at(0).as_int64());
    const std::string view = viewOf(restored);
    EXPECT_NE(view.find(R"("Weekday":"monday","Period":1)"), std::string::npos) << view;
    EXPECT_NE(view.find(R"("IDSubject":3)"), std::string::npos) << view;
    EXPECT_NE(view.find(R"("IDTeacher":3)"), std::string::npos) << view;
    EXPECT_NE(view.find(R"("IDClassroom":2)"), std::string::npos) << view;

    // A place held by another lesson refuses an undo as it refuses any edit.
    const std::string before = storedTables();
    // The undo above brought the group to version 2, so this request is not stale and is refused
    // for its place alone: lesson 10 still holds Monday, period 0.
    const RouteAnswer taken = add(
        R"({"IDGroup":2,"IDSubject":1,"IDTeacher":1,"Weekday":"monday","Period":0,"IDClassroom":1,"Parity":"even","Version":2})",
        "?undo=1");
    EXPECT_EQ(taken.status, 409u) << taken.body;
    EXPECT_NE(taken.body.find("already has a lesson on monday, period 0"), std::string::npos) << taken.body;
    EXPECT_EQ(storedTables(), before);
}

// The views say whether a lesson is practice, and an undo of its removal
// that sends the flag back restores it as it was, whichever way the
// subject's kind and the half would have set it for a new lesson.
TEST_F(EditsTest, AnUndoOfARemovalKeepsTheLessonsPracticeFlag) {
    struct Case {
        std::uint64_t slot;
        bool practice;  // the opposite of what a new lesson of it would be
    };
    // Both flags are the reverse of the seed, where lesson 12 is practice and lesson 30 is not. A
    // route that worked the flag out afresh instead of taking the one sent would fail here.
    const Case cases[] = {{12, false}, {30, true}};
    for (const Case& c : cases) {
        // Written straight to the table, because the move request has no such field in these
        // tests; the group's version is not raised by it.
        sql("UPDATE `timetable_slot` SET `is_practice` = " + std::string(c.practice ? "1" : "0") +
            " WHERE `id` = " + std::to_string(c.slot));
        const boost::json::object before = boost::json::parse(viewOf(c.slot)).as_object();
        ASSERT_EQ(before.at("IsPractice").as_bool(), c.practice) << c.slot;
        const std::int64_t version = before.at("Version").as_int64();
        ASSERT_EQ(remove("/api/timetable/lesson/" + std::to_string(c.slot) + "?version=" + std::to_string(version)).status,
                  200u);

        boost::json::object back;
        // The views and the add request share these field names, so the values can be copied
        // unchanged. The practice flag is set apart below, as the view calls it IsPractice and the
        // request Practice.
        for (const char* field : {"IDGroup", "IDSubject", "IDTeacher", "Half", "Weekday", "Period", "IDClassroom", "Parity"}) {
            back[field] = before.at(field);
        }
        // The removal counted as one edit, so the version read before it is now one behind.
        back["Version"] = version + 1;
        back["Practice"] = c.practice;
        const RouteAnswer undone = add(boost::json::serialize(back), "?undo=1");
        ASSERT_EQ(undone.status, 200u) << undone.body;
        const std::uint64_t restored = static_cast<std::uint64_t>(parsed(undone).at("IDs").as_array().at(0).as_int64());
        const boost::json::object after = boost::json::parse(viewOf(restored)).as_object();
        EXPECT_EQ(after.at("IsPractice").as_bool(), c.practice) << c.slot;
    }
}

TEST_F(EditsTest, EachEditLeavesTheRowsOfTheStoredTimetableInStep) {
    // Swap ПК-21's first and third lessons: each keeps its room.
    RouteAnswer answer = swap(R"({"ID":10,"With":12,"Version":0})");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(answer.body, "{\"Result\":\"swapped\",\"Warnings\":[],\"Version\":1,\"IDs\":[10,12]}\n");
    EXPECT_NE(viewOf(10).find(R"("Period":2,)"), std::string::npos);
    EXPECT_NE(viewOf(10).find(R"("Room":"101")"), std::string::npos);
    EXPECT_NE(viewOf(12).find(R"("Period":0,)"), std::string::npos);

    // Add a lesson for both weeks, then remove one of them; move the other
    // to another day, whose header is made, and back, when it goes.
    answer = add(R"({"IDGroup":3,"IDSubject":3,"Weekday":"thursday","Period":0,"Parity":"both","Version":0})");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const boost::json::array ids = parsed(answer).at("IDs").as_array();
    ASSERT_EQ(ids.size(), 2u);
    // For both weeks the answer lists the odd lesson first and the even one second; the parity
    // check below confirms the order.
    const auto odd = ids[0].as_int64();
    const auto even = ids[1].as_int64();
    EXPECT_NE(viewOf(static_cast<std::uint64_t>(odd)).find(R"("Parity":"odd")"), std::string::npos);
    EXPECT_NE(viewOf(static_cast<std::uint64_t>(even)).find(R"("IDTeacher":3,)"), std::string::npos);
    EXPECT_NE(viewOf(static_cast<std::uint64_t>(even)).find(R"("Room":"102")"), std::string::npos) << "the teacher's own";
    // Both weeks were added in one edit, so the group stands at version 1 and not 2. A removal
    // leaves no lesson to name, hence the empty IDs.
    answer = remove("/api/timetable/lesson/" + std::to_string(odd) + "?version=1");
    EXPECT_EQ(answer.body, "{\"Result\":\"removed\",\"Warnings\":[],\"Version\":2,\"IDs\":[]}\n");
    EXPECT_EQ(viewOf(static_cast<std::uint64_t>(odd)), "");
    ASSERT_EQ(move(R"({"ID":)" + std::to_string(even) + R"(,"Weekday":"saturday","Period":1,"Version":2})").status, 200u);

    // Every slot has its own row, its halves and its room, and nothing more.
    std::uint64_t slots = 0;
    std::uint64_t headers = 0;
    // The inner join counts only ids present in both tables. Six seeds, two added and one removed
    // give 7.
    db->query("SELECT COUNT(*) FROM `scheduleofgroup` JOIN `timetable_slot` USING (`id`)", {},
              [&](const storage::ResultRow& row) { slots = std::stoull(*row.cells[0]); });
    db->query("SELECT COUNT(*) FROM `schedule` WHERE `id_group` = 3", {},
              [&](const storage::ResultRow& row) { headers = std::stoull(*row.cells[0]); });
    EXPECT_EQ(slots, 7u);
    EXPECT_EQ(headers, 2u) << "monday and saturday; thursday's headers went with their lessons";
    // Starts at a value that cannot pass, so the check fails if the query never delivers a row.
    std::uint64_t strays = 99;
    // Adds up three kinds of mismatch: group rows whose slot is gone or stands at another time,
    // room rows with no lesson there, and lessons with no room row. The test for a null id is
    // needed because comparing the columns of an unmatched join gives NULL, which would not count
    // the row.
    db->query("SELECT (SELECT COUNT(*) FROM `timetable_group_busy` b LEFT JOIN `timetable_slot` s ON s.`id` = b.`id_slot` "
              "WHERE s.`id` IS NULL OR s.`weekday` <> b.`weekday` OR s.`period` <> b.`period`) + "
              "(SELECT COUNT(*) FROM `timetable_room_busy` r WHERE NOT EXISTS (SELECT 1 FROM `timetable_slot` s WHERE "
              "s.`id_classroom` = r.`id_classroom` AND s.`weekday` = r.`weekday` AND s.`period` = r.`period` AND "
              "s.`is_even_week` = r.`is_even_week`)) + "
              "(SELECT COUNT(*) FROM `timetable_slot` s WHERE NOT EXISTS (SELECT 1 FROM `timetable_room_busy` r WHERE "
              "s.`id_classroom` = r.`id_classroom` AND s.`weekday` = r.`weekday` AND s.`period` = r.`period` AND "
              "s.`is_even_week` = r.`is_even_week`))",
              {}, [&](const storage::ResultRow& row) { strays = std::stoull(*row.cells[0]); });
    EXPECT_EQ(strays, 0u);
    // Thursday, period 0 can be filled again, so the removal freed the group, the teacher and the
    // room. Version 3 follows from the addition, the removal and the move.
    EXPECT_EQ(parsed(add(R"({"IDGroup":3,"IDSubject":3,"Weekday":"thursday","Period":0,"Parity":"odd","Version":3})"))
                  .at("Result")
                  .as_string(),
              "added");
}

TEST_F(EditsTest, BadInputIsAnswered400AndChangesNothing) {
    const std::string days = "Weekday must be one of monday, tuesday, wednesday, thursday, friday, saturday, not ";
    // The error is placed as it is into the expected JSON text, so quotes inside a message are
    // written in the form they have after JSON escaping, with a backslash before each.
    const struct {
        std::function<RouteAnswer(EditsTest&)> edit;
        std::string error;
    } cases[] = {
        {[](EditsTest& t) { return t.move(R"({"ID":999,"Weekday":"monday","Period":5,"Version":0})"); },
         "no lesson 999 in the stored timetable"},
        {[](EditsTest& t) { return t.move(R"({"ID":10,"Weekday":"sunday","Period":5,"Version":0})"); },
         days + "\\\"sunday\\\""},
        {[](EditsTest& t) { return t.move(R"({"ID":10,"Weekday":"monday","Period":11,"Version":0})"); },
         "Period must be 0 to 10, not 11"},
        {[](EditsTest& t) { return t.move(R"({"ID":10,"Weekday":"monday","Period":5})"); }, "Version is missing"},
        {[](EditsTest& t) { return t.move(R"({"ID":10,"Weekday":"monday","Period":5,"IDClassroom":77,"Version":0})"); },
         "no room 77"},
        {[](EditsTest& t) { return t.move(R"({"ID":"10"})"); },
         "the body must be a JSON object: json: cannot read string into an unsigned 64-bit integer (field ID)"},
        {[](EditsTest& t) { return t.move("move it"); }, "the body must be a JSON object: json: syntax error"},
        {[](EditsTest& t) {
             return t.add(R"({"IDGroup":2,"IDSubject":5,"Weekday":"monday","Period":5,"Parity":"even","Version":0})");
         },
         "group ПК-21 does not study subject 5: it is not in its teaching load"},
        {[](EditsTest& t) {
             return t.add(R"({"IDGroup":2,"IDSubject":1,"Half":"A","Weekday":"monday","Period":5,"Parity":"even","Version":0})");
         },
         "group ПК-21 has 14 students and is not split into halves"},
        {[](EditsTest& t) {
             return t.add(R"({"IDGroup":1,"IDSubject":1,"Half":"C","Weekday":"monday","Period":5,"Parity":"even","Version":0})");
         },
         "Half must be \\\"\\\", \\\"A\\\" or \\\"B\\\", not \\\"C\\\""},
        {[](EditsTest& t) {
             return t.add(R"({"IDGroup":1,"IDSubject":1,"Weekday":"monday","Period":5,"Parity":"weekly","Version":0})");
         },
         "Parity must be \\\"even\\\", \\\"odd\\\" or \\\"both\\\", not \\\"weekly\\\""},
        {[](EditsTest& t) {
             return t.add(R"({"IDGroup":9,"IDSubject":1,"Weekday":"monday","Period":5,"Parity":"even","Version":0})");
         },
         "no group 9"},
        {[](EditsTest& t) { return t.swap(R"({"ID":10,"With":20,"Version":0})"); },
         "a swap exchanges two lessons of one group: lessons 10 and 20 belong to different groups"},
        {[](EditsTest& t) { return t.swap(R"({"ID":10,"With":10,"Version":0})"); },
         "a lesson cannot be swapped with itself"},
        {[](EditsTest& t) { return t.remove("/api/timetable/lesson/10"); }, "version is missing: name it as ?version=N"},
        {[](EditsTest& t) { return t.remove("/api/timetable/lesson/10?version=x"); },
         "version must be a number, not \\\"x\\\""},
        {[](EditsTest& t) { return t.remove("/api/timetable/lesson/abc?version=0"); },
         "the lesson must be named by its number: /api/timetable/lesson/N?version=V"},
    };
    // Taken once for the whole table and compared after the last case, so a write by any of the
    // bad requests would show.
    const std::string before = storedTables();
    for (const auto& c : cases) {
        const RouteAnswer answer = c.edit(*this);
        EXPECT_EQ(answer.status, 400u) << answer.body;
        EXPECT_EQ(answer.body, "{\"Error\":\"" + c.error + "\"}\n");
    }
    EXPECT_EQ(storedTables(), before);
    // A wrong method is answered 405, apart from the 400 given for bad content.
    EXPECT_EQ(callRoute(api::MoveLesson, "GET", "/api/timetable/move").status, 405u);
    EXPECT_EQ(callRoute(api::LessonRoute, "POST", "/api/timetable/lesson/10").status, 405u);
}

TEST_F(EditsTest, ACheckWritesNothingAndAnUnreachableDatabaseAnswers503) {
    const std::string before = storedTables();
    const RouteAnswer checked =
        add(R"({"IDGroup":2,"IDSubject":4,"Weekday":"monday","Period":3,"Parity":"even","Version":0})", "?check=1");
    EXPECT_EQ(checked.status, 200u);
    // The same request as the first soft case, with the same warning, but the answer has no
    // Version and no IDs because nothing was stored.
    EXPECT_EQ(checked.body, "{\"Result\":\"the edit can be made\",\"Warnings\":[\"group ПК-21 has 4 lessons on "
                            "monday, even weeks, more than 3\"]}\n");
    EXPECT_EQ(storedTables(), before);

    // The routes reach the database through this global pointer. The copy keeps the working
    // connection alive while the global points elsewhere.
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string ignored;
    // An address where no database is expected to listen, with a short timeout so that the test
    // does not hang. The message from open is not looked at; what counts is how the routes answer.
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", ignored);
    const RouteAnswer answers[] = {move(R"({"ID":10,"Weekday":"monday","Period":5,"Version":0})"),
                                   swap(R"({"ID":10,"With":12,"Version":0})"),
                                   add(R"({"IDGroup":2,"IDSubject":4,"Weekday":"monday","Period":3,"Parity":"even","Version":0})"),
                                   remove("/api/timetable/lesson/10?version=0")};
    // Put back before the first check, once all four answers are collected, so nothing after this
    // line meets the unreachable database.
    settings::DB = working;
    for (const RouteAnswer& answer : answers) {
        EXPECT_EQ(answer.status, 503u);
        EXPECT_EQ(answer.body, "{\"Error\":\"database unavailable\"}\n");
    }
    EXPECT_EQ(storedTables(), before);
}

}  // namespace
