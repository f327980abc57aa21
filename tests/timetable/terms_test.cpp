// The terms of the calendar through their route: written whole with their
// days off, refused with the field named and nothing written, and the
// facts of a date.
#include <gtest/gtest.h>

#include "api/date_routes.hpp"
#include "tests/timetable/college.hpp"

namespace {

using testing_support::callRoute;
using testing_support::RouteAnswer;

// Sends terms through the route as JSON and compares the answers, mostly byte for byte. The
// fixture empties the two calendar tables before each test, and the expected answers rely on this:
// the first term added has ID 1. The text in spring serves both as an expected answer and as a
// request body. Writes are checked by reading the terms back through the same route, so a refused
// request must leave the list as it was.
class TermsTest : public college::CollegeTest {
protected:
    void SetUp() override {
        CollegeTest::SetUp();
        // With rows left from an earlier test, the expected ID 1 would not hold and a new term
        // could overlap an old one.
        truncate({"term", "term_day_off"});
    }
    // GET and DELETE leave the body empty.
    RouteAnswer call(const char* method, const std::string& path, std::string body = {}) {
        return callRoute(api::TermsRoute, method, path, std::move(body));
    }
};

// Compared as text, so the order of the fields and the lack of spaces count.
const std::string spring =
    R"({"ID":1,"Name":"Весенний семестр 2027","FirstDay":"2027-01-11","LastDay":"2027-06-30","FirstWeek":"odd",)"
    R"("IDSemester":0,"DaysOff":[{"From":"2027-03-08","To":"2027-03-08","Note":"праздник"}]})";

TEST_F(TermsTest, ATermIsWrittenReadReplacedAndRemovedWithItsDaysOff) {
    // FirstWeek and IDSemester are left out here, yet the term reads back with "odd" and 0, their
    // defaults.
    RouteAnswer added = call("POST", "/api/terms/",
                             R"({"Name":"Весенний семестр 2027","FirstDay":"2027-01-11","LastDay":"2027-06-30",)"
                             R"("DaysOff":[{"From":"2027-03-08","To":"2027-03-08","Note":"праздник"}]})");
    EXPECT_EQ(added.status, 201u);
    EXPECT_EQ(added.body, "{\"Result\":\"added term\",\"ID\":1}\n");
    EXPECT_EQ(call("GET", "/api/terms/1").body, spring + "\n");
    EXPECT_EQ(call("GET", "/api/terms/").body, "[" + spring + "]\n");

    // A PUT replaces the whole term: the empty DaysOff list removes the holiday stored before.
    const RouteAnswer replaced =
        call("PUT", "/api/terms/1",
             R"({"Name":"Весна","FirstDay":"2027-01-11","LastDay":"2027-06-30","FirstWeek":"even","DaysOff":[]})");
    EXPECT_EQ(replaced.body, "{\"Result\":\"updated term\",\"ID\":1}\n");
    EXPECT_EQ(call("GET", "/api/terms/1").body,
              R"({"ID":1,"Name":"Весна","FirstDay":"2027-01-11","LastDay":"2027-06-30","FirstWeek":"even",)"
              R"("IDSemester":0,"DaysOff":[]})"
              "\n");
    EXPECT_EQ(call("DELETE", "/api/terms/1").body, "{\"Result\":\"deleted term\",\"ID\":1}\n");
    EXPECT_EQ(call("GET", "/api/terms/1").status, 404u);
    EXPECT_EQ(call("DELETE", "/api/terms/1").status, 404u);
    // The body is a valid term, so the 404 comes from the missing ID; a PUT does not create a
    // term.
    EXPECT_EQ(call("PUT", "/api/terms/1", R"({"FirstDay":"2027-01-11","LastDay":"2027-06-30"})").status, 404u);
}

TEST_F(TermsTest, ABadTermIsRefusedNamingTheFieldAndNothingIsWritten) {
    // Stored so that the last case has a term to overlap: its FirstDay, 2026-12-01, falls before
    // this LastDay, 2026-12-31.
    ASSERT_EQ(call("POST", "/api/terms/", R"({"Name":"Осень","FirstDay":"2026-09-01","LastDay":"2026-12-31"})").status, 201u);
    const std::string before = call("GET", "/api/terms/").body;
    // 400 is for a date that is missing or cannot be read, such as 30 February. 422 is for values
    // that can be read but break a rule: a term ending before it begins, an unknown FirstWeek,
    // days off outside the term or in reverse order, or an overlap.
    const struct {
        std::string body;
        unsigned status;
        std::string field;
    } cases[] = {
        {R"({"FirstDay":"2027-02-30","LastDay":"2027-06-30"})", 400, "FirstDay"},
        {R"({"FirstDay":"2027-01-11","LastDay":"30.06.2027"})", 400, "LastDay"},
        {R"({"FirstDay":"2027-01-11"})", 400, "LastDay"},
        {R"({"FirstDay":"2027-01-11","LastDay":"2027-06-30","DaysOff":[{"From":"2027-03-08"}]})", 400, "DaysOff"},
        {R"({"FirstDay":"2027-06-30","LastDay":"2027-01-11"})", 422, "LastDay"},
        {R"({"FirstDay":"2027-01-11","LastDay":"2027-06-30","FirstWeek":"first"})", 422, "FirstWeek"},
        {R"({"FirstDay":"2027-01-11","LastDay":"2027-06-30","DaysOff":[{"From":"2027-07-01","To":"2027-07-02"}]})", 422,
         "DaysOff"},
        {R"({"FirstDay":"2027-01-11","LastDay":"2027-06-30","DaysOff":[{"From":"2027-03-09","To":"2027-03-08"}]})", 422,
         "DaysOff"},
        {R"({"FirstDay":"2026-12-01","LastDay":"2027-06-30"})", 422, "FirstDay"},  // overlaps the autumn
    };
    for (const auto& c : cases) {
        const RouteAnswer answer = call("POST", "/api/terms/", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        // A mistake inside a day off is reported under DaysOff, not under its From or To.
        EXPECT_NE(answer.body.find("\"Field\":\"" + c.field + "\""), std::string::npos) << c.body << ": " << answer.body;
    }
    EXPECT_EQ(call("GET", "/api/terms/").body, before);
    failures->clear();
}

TEST_F(TermsTest, TheDayAnswersTheCalendarsFacts) {
    ASSERT_EQ(call("POST", "/api/terms/", spring).status, 201u);
    // Week 1 begins on Monday 11 January. 8 March is 56 days later, so its week is 56 / 7 + 1 = 9,
    // an odd one, and the holiday only turns Teaching off. Sunday 17 January still belongs to week
    // 1. Outside the term the ID and week are 0 and the parity is empty, but the weekday is still
    // given.
    const struct {
        std::string date;
        std::string body;
    } cases[] = {
        {"2027-01-12", R"({"Date":"2027-01-12","IDTerm":1,"Week":1,"Parity":"odd","Weekday":"tuesday","Teaching":true,"Note":""})"},
        {"2027-01-19", R"({"Date":"2027-01-19","IDTerm":1,"Week":2,"Parity":"even","Weekday":"tuesday","Teaching":true,"Note":""})"},
        {"2027-03-08", R"({"Date":"2027-03-08","IDTerm":1,"Week":9,"Parity":"odd","Weekday":"monday","Teaching":false,"Note":"праздник"})"},
        {"2027-01-17", R"({"Date":"2027-01-17","IDTerm":1,"Week":1,"Parity":"odd","Weekday":"sunday","Teaching":false,"Note":""})"},
        {"2027-07-01", R"({"Date":"2027-07-01","IDTerm":0,"Week":0,"Parity":"","Weekday":"thursday","Teaching":false,"Note":""})"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("GET", "/api/terms/day?date=" + c.date).body, c.body + "\n");
    // An impossible date and a missing one get the same answer.
    for (const char* bad : {"/api/terms/day?date=2027-13-01", "/api/terms/day"}) {
        const RouteAnswer answer = call("GET", bad);
        EXPECT_EQ(answer.status, 400u) << bad;
        EXPECT_NE(answer.body.find("\"Field\":\"Date\""), std::string::npos) << answer.body;
    }
}

TEST_F(TermsTest, WithoutTheTablesTheRouteNamesTheMissingOne) {
    // Both answers are collected while the table is away and checked only after it has its name
    // back, so that later tests find it in place.
    sql("RENAME TABLE `term_day_off` TO `aside`");
    const RouteAnswer list = call("GET", "/api/terms/");
    const RouteAnswer day = call("GET", "/api/terms/day?date=2027-01-12");
    sql("RENAME TABLE `aside` TO `term_day_off`");
    for (const RouteAnswer& answer : {list, day}) {
        EXPECT_EQ(answer.status, 500u);
        EXPECT_EQ(answer.body, "{\"Error\":\"the table term_day_off is missing: create it with db/schema.sql\"}\n");
    }
    failures->clear();
}

}  // namespace
