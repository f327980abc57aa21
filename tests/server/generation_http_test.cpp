// The generation endpoints over real sockets: the server binary with real
// input files, against the private test database that
// scripts/with-test-db.sh starts.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Server;
using harness::WorkDir;
namespace fs = std::filesystem;
namespace json = boost::json;

using harness::testDsn;

// TIMETABLE_SOURCE_DIR comes from the build, so the sample SQL and sample inputs are found
// whatever directory the test runs in.
const fs::path source = TIMETABLE_SOURCE_DIR;
// One null per day of the week. This is the exact body, newline included, when there are no groups
// to plan for.
const std::string sevenNulls = "[null,null,null,null,null,null,null]\n";

// Fixture for one server on an emptied database. SetUp leaves `server` null, so that a test can
// first put in the rows and files the server must see at its start. `ask` may only be called once
// `start`, or the test itself, has made the server.
class GenerationOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        db = harness::openTestDatabase();
        ASSERT_NE(db, nullptr);
        // Every table empty, so that a test holds exactly the rows it puts in.
        std::vector<std::string> tables;
        // The table names come from the database itself, so a table added to the schema is emptied
        // without a change here. They are collected first and truncated after the query has ended.
        ASSERT_TRUE(db->query("SHOW TABLES", {}, [&](const storage::ResultRow& row) {
            tables.push_back(*row.cells.at(0));
        }));
        for (const std::string& table : tables) exec("TRUNCATE TABLE `" + table + "`");
        // The directory must exist before a server is started with TMPDIR pointing at it. It
        // starts empty, which lets the workbook test check that it is empty again at the end.
        fs::create_directory(dir.path() / "tmp");
    }

    void start(std::map<std::string, std::string> environment = {}) {
        // `try_emplace` keeps a database the caller has named and fills in the test database
        // otherwise. TMPDIR below is assigned instead, so it replaces whatever the caller passed.
        environment.try_emplace("TIMETABLE_DATABASE", testDsn());
        // The workbook's temporary files go here, where the test can see them.
        environment["TMPDIR"] = (dir.path() / "tmp").string();
        server = std::make_unique<Server>(dir.path(), environment);
        // A failed ASSERT leaves only `start`, not the test that called it. The test is marked as
        // failed but runs on.
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    }

    // The ASSERT returns from `exec` alone, so statements after a failed one are still sent. Table
    // names in the SQL need backticks because `group` is a reserved word.
    void exec(const std::string& sql) { ASSERT_TRUE(db->execute(sql, {})); }

    // The sample college of db/sample.sql, loaded by the command-line client.
    void loadSampleCollege() {
        const char* socket = std::getenv("TIMETABLE_TEST_DB_SOCKET");
        ASSERT_NE(socket, nullptr) << "TIMETABLE_TEST_DB_SOCKET is not set";
        // `--no-defaults` has to be the first option. It keeps option files on the machine from
        // changing the connection, which goes through the Unix socket.
        const std::string command = "mariadb --no-defaults --socket='" + std::string(socket) +
                                    "' -uroot timetable_test < '" + (source / "db" / "sample.sql").string() + "'";
        // `std::system` gives 0 here only if the shell ran and the client ended with exit code 0,
        // so a failing SQL statement stops the load.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Can be called once per test: `copy_file` without options throws when the target file is
    // already there.
    void copySampleInputs() {
        fs::create_directory(dir.path() / "input");
        for (const char* file : {"groups.json", "teachers.json"}) {
            fs::copy_file(source / "db" / "sample-input" / file, dir.path() / "input" / file);
        }
    }

    // Sends one request to `server` and checks its status. A wrong status is recorded but the
    // reply is still returned, so the caller's checks on the body run too. ASSERT cannot be used
    // in a function that returns a value, hence ADD_FAILURE and an empty reply when no answer
    // came.
    harness::Reply ask(const std::string& target, const std::string& method = "GET", int status = 200) {
        auto reply = harness::request(server->port(), method, target);
        if (!reply) {
            ADD_FAILURE() << "no answer to " << method << " " << target;
            return {};
        }
        EXPECT_EQ(reply->status, status) << method << " " << target;
        return *reply;
    }

    // Reads the whole log again at each call. Tests compare two counts, so lines written earlier
    // do not matter.
    std::size_t apiLogLines() {
        return harness::lines(harness::readFile(dir.path() / "log" / "Requests_API.log")).size();
    }

    // Members are destroyed in reverse order: the server goes first, then the database handle,
    // then the working directory the server runs in. Keep `dir` above `server`.
    WorkDir dir;
    std::shared_ptr<storage::Database> db;
    std::unique_ptr<Server> server;
};

const std::string textPlain = "text/plain; charset=utf-8";

// Checks what holds for every generated week and gives the lessons of each
// group (a lesson per taken half of a period).
std::map<std::string, int> checkWeek(const std::string& body, const std::set<std::string>& groups) {
    // A group gets a key only with its first lesson, so `count(group)` is 0 for a group that has
    // none all week.
    std::map<std::string, int> lessons;
    EXPECT_TRUE(body.ends_with("]\n"));
    // Each day must hold a list from here on. The answer of seven nulls is therefore compared as
    // text by the tests and not passed to this function.
    const json::array week = json::parse(body).as_array();
    EXPECT_EQ(week.size(), 7u);
    // The week runs from Monday to Sunday, but Sunday carries the number 0. The last list, d = 6,
    // must therefore say Day 0.
    const int days[] = {1, 2, 3, 4, 5, 6, 0};
    // The size check above does not stop the function, so the second bound keeps `days[d]` in
    // range when the week is too long.
    for (std::size_t d = 0; d < week.size() && d < 7; ++d) {
        const json::array& tables = week[d].as_array();
        std::set<std::string> seen;
        std::string previous;
        // period -> teacher or room -> groups that have it then
        std::map<std::size_t, std::map<std::string, std::set<std::string>>> teachers, rooms;
        for (const json::value& value : tables) {
            const json::object& table = value.as_object();
            const std::string group(table.at("Group").as_string());
            EXPECT_EQ(table.at("Day").as_int64(), days[d]) << group;
            EXPECT_LT(previous, group) << "day " << d;  // byte order, no repeats
            previous = group;
            seen.insert(group);
            const json::array& rows = table.at("Table").as_array();
            EXPECT_EQ(rows.size(), 11u);
            for (std::size_t p = 0; p < rows.size(); ++p) {
                const json::object& row = rows[p].as_object();
                for (std::size_t half = 0; half < 2; ++half) {
                    // Each cell is a pair, one entry per half of the period, and an empty subject
                    // marks a free half. Its teacher and room must not be recorded, or all free
                    // halves would look like one shared booking.
                    if (row.at("Subject").as_array()[half].as_string().empty()) continue;
                    EXPECT_NE(days[d], 0) << "a lesson on Sunday";
                    ++lessons[group];
                    // Bookings are kept per period, not per half. A group with the same teacher in
                    // both halves is entered once in the set, but two groups that have the teacher
                    // in different halves of one period make two holders and fail below.
                    teachers[p][std::string(row.at("Teacher").as_array()[half].as_string())].insert(group);
                    rooms[p][std::string(row.at("Cabinet").as_array()[half].as_string())].insert(group);
                }
            }
        }
        // Every group must appear on every day, also on days without a lesson, and no unknown
        // group may appear.
        EXPECT_EQ(seen, groups) << "day " << d;
        for (auto* booked : {&teachers, &rooms}) {
            for (const auto& [period, names] : *booked) {
                for (const auto& [name, holders] : names) {
                    EXPECT_EQ(holders.size(), 1u) << name << " twice in period " << period << " of day " << d;
                }
            }
        }
    }
    return lessons;
}

// Group names of a groups file, and those with a subject that can be given
// (its teacher has rooms, it has lessons left and a weekly allowance).
struct InputGroups {
    std::set<std::string> all;
    std::set<std::string> teachable;
};

// Works in two passes, since a subject names its teacher only by text: first the names of teachers
// with at least one room, then the groups with a subject whose teacher is among them.
InputGroups inputGroups(const fs::path& dir) {
    InputGroups result;
    std::set<std::string> withRooms;
    const json::value teachers = json::parse(harness::readFile(dir / "teachers.json"));
    const json::value groups = json::parse(harness::readFile(dir / "groups.json"));
    for (const json::value& t : teachers.as_array()) {
        const json::value& cabinets = t.at("cabinets");
        // A teacher without rooms can have null here instead of an empty list, so the type is
        // tested before `as_array`.
        if (cabinets.is_array() && !cabinets.as_array().empty()) withRooms.insert(std::string(t.at("name").as_string()));
    }
    for (const json::value& g : groups.as_array()) {
        const std::string name(g.at("name").as_string());
        result.all.insert(name);
        for (const json::value& s : g.at("subjects").as_array()) {
            const json::object& lessons = s.at("lessons").as_object();
            // All three conditions must hold for the same subject. With week 2, theory 0 and
            // practice 36 a subject counts; with week 0 it does not, however many lessons are
            // left.
            if (withRooms.contains(std::string(s.at("teacher").as_string())) && lessons.at("week").as_int64() > 0 &&
                (lessons.at("theory").as_int64() > 0 || lessons.at("practice").as_int64() > 0)) {
                result.teachable.insert(name);
            }
        }
    }
    return result;
}

TEST_F(GenerationOverHttp, GenerateAnswersAWeekOfTheInputFilesAsTheyAreNow) {
    start();
    // No input files yet: seven days without a list.
    auto reply = ask("/api/schedule/generate");
    // The server is already running and the files are copied in only afterwards. The later
    // requests go to the same process, which shows that the input is read for each request.
    EXPECT_EQ(reply.body, sevenNulls);
    EXPECT_EQ(reply.header("Content-Type"), textPlain);

    copySampleInputs();
    const InputGroups groups = inputGroups(dir.path() / "input");
    reply = ask("/api/schedule/generate");
    EXPECT_EQ(reply.header("Content-Type"), textPlain);
    const auto lessons = checkWeek(reply.body, groups.all);
    for (const std::string& group : groups.teachable) EXPECT_GT(lessons.count(group), 0u) << group;

    // "&" in a name is written as \u0026; a group without subjects still
    // gets its eleven empty periods each day.
    harness::writeFile(dir.path() / "input" / "groups.json", R"([{"name":"A&B","quantity":10,"subjects":[]}])");
    reply = ask("/api/schedule/generate");
    EXPECT_NE(reply.body.find(R"("Group":"A\u0026B")"), std::string::npos) << reply.body;
    checkWeek(reply.body, {"A&B"});

    // Only a GET generates; every request is logged before that test.
    const std::size_t before = apiLogLines();
    // HTTP methods are case-sensitive, so "get" is a different method from GET. All three get
    // status 200 with an empty body.
    for (const char* method : {"POST", "DELETE", "get"}) {
        reply = ask("/api/schedule/generate", method);
        EXPECT_EQ(reply.body, "") << method;
    }
    EXPECT_EQ(apiLogLines(), before + 3);
    // The route is exact: a trailing slash goes to the not-found answer.
    EXPECT_EQ(ask("/api/schedule/generate/", "GET", 404).body.find("\"Day\""), std::string::npos);
    EXPECT_EQ(apiLogLines(), before + 3);
}

TEST_F(GenerationOverHttp, ExportsFollowTheFormulasAndReadEachTableAsIs) {
    exec("INSERT INTO `classroom` (`id`, `placequantity`, `iscomputer`, `id_building`, `name`) VALUES "
         "(1, 30, 1, 1, '101')");
    // Teacher 2 points at a room that does not exist and teacher 3 at room 0. Both must come out
    // with null cabinets.
    exec("INSERT INTO `teacher` (`id`, `name`, `id_classroom`, `surname`, `patronymic`) VALUES "
         "(1, 'Abc', 1, 'Def', 'Ghi'), (2, 'Tom & Co', 99, 'Xyz', 'Zw'), (3, 'Ян', 0, 'D', '')");
    // The semester of 0 weeks covers the division by the number of weeks, whose result must be 0.
    exec("INSERT INTO `semester` (`id`, `weeksquantity`) VALUES (1, 18), (2, 0)");
    exec("INSERT INTO `subject` (`id`, `name`, `shortname`, `id_professionalmodule`, `id_stype`) VALUES "
         "(1, 'Practice', 'P', 0, 1), (2, 'Computing', 'C', 0, 0), (3, 'Other', 'O', 0, 7)");
    exec("INSERT INTO `group` (`id`, `id_specialty`, `year`, `id_teacher`, `groupnumber`, `studentsquantity`) "
         "VALUES (1, 0, 2024, 0, 'G-1', 20), (2, 0, 2024, 0, 'G-2', 10), (3, 0, 2024, 0, 'Empty', 5)");
    // Rows of group 2 come first in the table; the export walks the groups.
    exec("INSERT INTO `subjectofgroup` (`id`, `id_subject`, `id_group`, `id_teacher`, `id_semester`, "
         "`id_attestation`, `hoursquantity`) VALUES "
         "(1, 2, 2, 1, 1, 0, 72), (2, 3, 2, 2, 1, 0, 72), (3, 1, 2, 1, 2, 0, 72), "
         "(4, 1, 1, 1, 1, 0, 72), (5, 1, 1, 3, 1, 0, 70), (6, 99, 1, 99, 99, 0, 10)");
    start();

    // A name is followed by the first two letters of the surname and of the patronymic, each with
    // a dot: Abc, Def, Ghi gives "Abc De.Gh.". Shorter parts are used as they are, so "D" and an
    // empty patronymic give "D..".
    const std::string teachers =
        R"([{"name":"Abc De.Gh.","cabinets":[{"name":"101","is_computer":true}]},)"
        R"({"name":"Tom \u0026 Co Xy.Zw.","cabinets":null},{"name":"Ян D..","cabinets":null}])" "\n";
    // Builds the expected text of one subject. The name is inserted as it stands, so a caller must
    // write the escape for "&" itself.
    const auto subject = [](const std::string& name, const std::string& teacher, bool computer, int theory,
                            int practice, int week) {
        const std::string p = std::to_string(practice);
        const std::string w = std::to_string(week);
        return R"({"Name":")" + name + R"(","Teacher":")" + teacher + R"(","Teacher2":")" + teacher +
               R"(","IsComputer":)" + (computer ? "true" : "false") + R"(,"SaveWeek":0,"Theory":)" +
               std::to_string(theory) + R"(,"Practice":{"A":)" + p + R"(,"B":)" + p + R"(},"WeekLessons":{"A":)" +
               w + R"(,"B":)" + w + "}}";
    };
    // Groups are walked by id and the rows within each: rows 4, 5, 6 of group 1, then 1, 2, 3 of
    // group 2. "Empty" has no rows and adds nothing. For 72 hours the half is 36, and 72 div 18
    // div 2 gives 2 a week.
    const std::string subjects = "[" +
        subject("P", "Abc De.Gh.", false, 0, 36, 2) + "," +  // type 1, H = 72 over 18 weeks
        subject("P", "Ян D..", false, 0, 35, 1) + "," +      // H = 70: halves 35, 70 div 18 div 2 = 1
        subject("", " ..", true, 5, 0, 0) + "," +            // nothing found: zero subject, teacher, semester
        subject("C", "Abc De.Gh.", true, 36, 0, 2) + "," +   // type 0
        subject("O", "Tom \\u0026 Co Xy.Zw.", false, 0, 0, 2) + "," +  // type 7
        subject("P", "Abc De.Gh.", false, 0, 36, 0) +        // a semester of 0 weeks
        "]\n";

    const std::size_t logged = apiLogLines();
    for (const char* method : {"GET", "POST", "DELETE"}) {
        auto reply = ask("/api/getteachers", method);
        EXPECT_EQ(reply.body, teachers) << method;
        EXPECT_EQ(reply.header("Content-Type"), textPlain);
        for (const char* target : {"/api/getgroups/", "/api/getgroups/anything"}) {
            reply = ask(target, method);
            EXPECT_EQ(reply.body, subjects) << method << " " << target;
            EXPECT_EQ(reply.header("Content-Type"), textPlain);
        }
    }
    EXPECT_EQ(apiLogLines(), logged);
    // One line per exported row in the same order, with the semester's id and weeks. Row 6 names
    // semester 99, which is not there, and prints zeros; the last row is the semester of 0 weeks.
    const std::string lines = "{1 18}\n{1 18}\n{0 0}\n{1 18}\n{1 18}\n{2 0}\n";
    ASSERT_TRUE(server->waitForStdout(lines)) << server->out();

    // Empty tables: null instead of the lists.
    for (const char* table : {"teacher", "subjectofgroup"}) exec(std::string("TRUNCATE TABLE `") + table + "`");
    // The tables were emptied under the running server, so this also shows that the rows are read
    // again for each request.
    EXPECT_EQ(ask("/api/getteachers").body, "null\n");
    EXPECT_EQ(ask("/api/getgroups/").body, "null\n");
}

TEST_F(GenerationOverHttp, DatabaseOutOfReachAnswers503ButGenerationGoesOn) {
    // The harness's own source names a port where nothing listens.
    server = std::make_unique<Server>(dir.path());
    ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    const std::string unavailable = "{\"Error\":\"database unavailable\"}\n";
    EXPECT_EQ(ask("/api/getteachers", "GET", 503).body, unavailable);
    EXPECT_EQ(ask("/api/getgroups/", "GET", 503).body, unavailable);
    EXPECT_EQ(ask("/api/schedule/inputs", "POST", 503).body, unavailable);
    // The refused refresh must not leave even an empty directory, or a later generation could meet
    // half-made inputs.
    EXPECT_FALSE(fs::exists(dir.path() / "input"));
    EXPECT_EQ(ask("/api/schedule/generate").body, sevenNulls);
}

TEST_F(GenerationOverHttp, InputsFromTheSampleCollegeGiveAWeekWithLessons) {
    loadSampleCollege();
    start();
    EXPECT_EQ(ask("/api/schedule/inputs", "GET").body, "");
    EXPECT_FALSE(fs::exists(dir.path() / "input"));
    // A file where the directory belongs: the envelope says what went wrong.
    harness::writeFile(dir.path() / "input", "not a directory");
    EXPECT_TRUE(ask("/api/schedule/inputs", "POST").body.starts_with("{\"Error\":\"cannot create the directory input"));
    // The file has to go before the next POST, which needs the name for its directory.
    fs::remove(dir.path() / "input");
    // Counts stay text, as the cells deliver them, and are put straight into the expected JSON.
    std::map<std::string, std::string> counts;
    for (const char* table : {"group", "teacher"}) {
        ASSERT_TRUE(db->query(std::string("SELECT COUNT(*) FROM `") + table + "`", {},
                              [&](const storage::ResultRow& row) { counts[table] = *row.cells.at(0); }));
    }
    const auto reply = ask("/api/schedule/inputs", "POST");
    EXPECT_EQ(reply.body, "{\"Result\":\"inputs written\",\"Groups\":" + counts["group"] + ",\"Teachers\":" +
                              counts["teacher"] + "}\n");
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path() / "input")) files.insert(entry.path().filename());
    // Comparing the whole set also catches an extra file left next to the two.
    EXPECT_EQ(files, (std::set<std::string>{"groups.json", "teachers.json"}));

    // The command writes the same files.
    const std::string command = "cd '" + dir.path().string() + "' && TIMETABLE_DATABASE='" + testDsn() + "' " +
                                TIMETABLE_EXPORT_INPUTS + " exported > command.out 2>&1";
    // The `cd` takes effect only in the shell that `std::system` starts. The command's output goes
    // to a file so that a failure can show it.
    ASSERT_EQ(std::system(command.c_str()), 0) << harness::readFile(dir.path() / "command.out");
    for (const char* file : {"groups.json", "teachers.json"}) {
        EXPECT_EQ(harness::readFile(dir.path() / "exported" / file), harness::readFile(dir.path() / "input" / file))
            << file;
    }

    // Every group that has a subject with lessons and a teacher with a room
    // gets lessons.
    const InputGroups groups = inputGroups(dir.path() / "input");
    EXPECT_EQ(std::to_string(groups.all.size()), counts["group"]);
    // Without this check the loop below would pass without testing anything if no group were
    // teachable.
    EXPECT_FALSE(groups.teachable.empty());
    const auto lessons = checkWeek(ask("/api/schedule/generate").body, groups.all);
    for (const std::string& group : groups.teachable) EXPECT_GT(lessons.count(group), 0u) << group;
}

TEST_F(GenerationOverHttp, WorkbookDownloadsAreReadableAndLeaveNoFileBehind) {
    copySampleInputs();
    start();
    auto reply = ask("/api/schedule/workbook");
    EXPECT_EQ(reply.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"timetable.xlsx\"");
    const fs::path book = dir.path() / "timetable.xlsx";
    harness::writeFile(book, reply.body);
    const std::string check = std::string("/usr/bin/python3 '") + TIMETABLE_TEST_DIR +
                              "/check_week_workbook.py' '" + book.string() + "' '" +
                              (dir.path() / "input" / "groups.json").string() + "' '" +
                              (dir.path() / "input" / "teachers.json").string() + "' > '" +
                              (dir.path() / "check.out").string() + "' 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << harness::readFile(dir.path() / "check.out");

    // Two at once, each whole.
    std::vector<std::optional<harness::Reply>> replies(2);
    std::vector<std::thread> clients;
    for (auto& r : replies) {
        clients.emplace_back([&r, port = server->port()] { r = harness::request(port, "GET", "/api/schedule/workbook"); });
    }
    for (auto& client : clients) client.join();
    for (const auto& r : replies) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        // An xlsx file is a zip archive, and these four bytes open its first entry.
        EXPECT_TRUE(r->body.starts_with("PK\x03\x04"));
        EXPECT_GT(r->body.size(), 5000u);
    }

    EXPECT_EQ(ask("/api/schedule/workbook", "POST").body, "");
    // Checked after all downloads, including the two parallel ones, so one leftover file from any
    // of them fails the test.
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "output"));
}

// With the inputs from the database, no file is read: two instances on
// one database generate from the same groups and teachers, and a change
// made through either is in the next week of both.
TEST_F(GenerationOverHttp, InputsFromTheDatabaseAreTheSameOnEveryInstance) {
    loadSampleCollege();
    const std::map<std::string, std::string> fromDatabase = {{"TIMETABLE_GENERATOR_INPUTS", "database"}};
    start(fromDatabase);
    WorkDir otherDir;
    // Built directly because `start` handles only the fixture's own server. The test database must
    // therefore be named here.
    Server other(otherDir.path(), {{"TIMETABLE_DATABASE", testDsn()}, {"TIMETABLE_GENERATOR_INPUTS", "database"}});
    ASSERT_TRUE(other.waitUntilListening()) << other.out() << other.err();

    // The files the inputs refresh writes are what the database gives; the
    // files themselves are not read, whatever they hold.
    ASSERT_TRUE(ask("/api/schedule/inputs", "POST").body.starts_with("{\"Result\":\"inputs written\""));
    // Must be read before the next line overwrites groups.json, since it holds the groups expected
    // from the database. If the server read the file, the week would contain only "A&B" and
    // `checkWeek` would fail.
    const InputGroups groups = inputGroups(dir.path() / "input");
    harness::writeFile(dir.path() / "input" / "groups.json", R"([{"name":"A&B","quantity":10,"subjects":[]}])");
    for (const auto port : {server->port(), other.port()}) {
        const auto reply = harness::request(port, "GET", "/api/schedule/generate");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header("Content-Type"), textPlain);
        const auto lessons = checkWeek(reply->body, groups.all);
        for (const std::string& group : groups.teachable) EXPECT_GT(lessons.count(group), 0u) << group;
    }

    // The new group has no subjects, so it is expected in every day's list but not among the
    // groups with lessons. Neither server is restarted before the next requests.
    exec("INSERT INTO `group` (`groupnumber`, `studentsquantity`) VALUES ('NEW-1', 12)");
    std::set<std::string> withNew = groups.all;
    withNew.insert("NEW-1");
    for (const auto port : {server->port(), other.port()}) {
        const auto reply = harness::request(port, "GET", "/api/schedule/generate");
        ASSERT_TRUE(reply);
        checkWeek(reply->body, withNew);
        const auto book = harness::request(port, "GET", "/api/schedule/workbook");
        ASSERT_TRUE(book);
        EXPECT_EQ(book->header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    }

    // Without the database there is no week to give.
    WorkDir downDir;
    // `fromDatabase` names no database, so this server keeps the harness's unreachable one. It
    // must still start and listen; only the requests fail.
    Server down(downDir.path(), fromDatabase);
    ASSERT_TRUE(down.waitUntilListening()) << down.out() << down.err();
    for (const char* target : {"/api/schedule/generate", "/api/schedule/workbook"}) {
        const auto reply = harness::request(down.port(), "GET", target);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 503) << target;
        EXPECT_EQ(reply->body, "{\"Error\":\"database unavailable\"}\n") << target;
        EXPECT_EQ(reply->header("Content-Type"), "application/json") << target;
    }
}

// Where the college keeps a bell schedule, a week shape with a period past
// its rows stops the start; one within them starts the server.
TEST_F(GenerationOverHttp, AWeekShapePastTheBellScheduleStopsTheStart) {
    exec("INSERT INTO `lesson` VALUES (1, '08:30', '09:15'), (2, '09:20', '10:05'), (3, '10:15', '11:00')");
    // `periods` is JSON text placed unquoted into the settings, so it must be a complete list such
    // as "[0, 1, 3]".
    const auto shaped = [&](const char* periods) {
        harness::writeFile(dir.path() / "settings.json",
                           std::string(R"({"week_shape": {"days": {"monday": )") + periods + R"(, "friday": [0]}}})");
    };
    shaped("[0, 1, 3]");
    // Not made by `start`, which would fail the test because this server never listens.
    Server refused(dir.path(), {{"TIMETABLE_DATABASE", testDsn()}});
    EXPECT_EQ(refused.waitForExit(), 1);
    // Periods count from 0, so three rows allow 0, 1 and 2, and period 3 is the first one past
    // them.
    EXPECT_NE(refused.err().find("\"week_shape\" has period 3, but the bell schedule has 3 rows"), std::string::npos)
        << refused.err();
    shaped("[0, 1, 2]");
    // The wait for listening inside `start` is the check here: the same directory and rows now
    // give a running server.
    start();
}

}  // namespace
