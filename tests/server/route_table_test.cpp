// The route table's records (where each handler runs, which routes may
// write) and the mux's dispatch of them, in process: no server, no database.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/mux.hpp"
#include "web/routes.hpp"

namespace {

using http::Reads;
using http::Runs;
using http::Writes;

// One row of the expected table. The pattern is the map key, so a row holds the two fields that
// are compared with the route of the same pattern.
struct Expected {
    Runs runs;
    Writes writes;
};

// Every route as the server has served it: pages and files here, the JSON
// resources and lookups on fibers, the generation endpoints and exports on
// the pool; under /api/ only the resources and the inputs refresh write.
const std::map<std::string, Expected>& expectedRoutes() {
    // Built on the first call and kept for the whole run. The callers compare an iterator from one
    // call with end() from another, which is valid because both calls refer to this same map. If
    // the map were returned by value, the iterators would belong to different objects.
    static const std::map<std::string, Expected> routes = {
        {"/static/", {Runs::here, Writes::readOnly}},
        {"/api/teacher/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/teachershortname/", {Runs::onFiber, Writes::readOnly}},
        {"/api/classroom/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/classroom/computer", {Runs::onFiber, Writes::readOnly}},
        {"/api/classroom/lecture", {Runs::onFiber, Writes::readOnly}},
        {"/api/classroom/name/", {Runs::onFiber, Writes::readOnly}},
        {"/api/group/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/group/specialty/", {Runs::onFiber, Writes::readOnly}},
        {"/api/schedule/generate", {Runs::onThread, Writes::readOnly}},
        {"/api/schedule/workbook", {Runs::onThread, Writes::readOnly}},
        {"/api/schedule/inputs", {Runs::onThread, Writes::mayWrite}},
        {"/api/unavailability/teacher/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/records/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/schedule/week", {Runs::onThread, Writes::readOnly}},
        {"/api/schedule/week/workbook", {Runs::onThread, Writes::readOnly}},
        {"/api/schedule/week/jobs/", {Runs::here, Writes::readOnly}},
        {"/api/schedule/shape", {Runs::onFiber, Writes::readOnly}},
        {"/api/schedule/publish", {Runs::onFiber, Writes::mayWrite}},
        {"/api/timetable/", {Runs::onFiber, Writes::readOnly}},
        {"/api/timetable/workbook", {Runs::onThread, Writes::readOnly}},
        {"/api/timetable/move", {Runs::onFiber, Writes::mayWrite}},
        {"/api/timetable/swap", {Runs::onFiber, Writes::mayWrite}},
        {"/api/timetable/add", {Runs::onFiber, Writes::mayWrite}},
        {"/api/timetable/lesson/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/terms/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/absences/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/timetable/changes", {Runs::onFiber, Writes::mayWrite}},
        {"/api/timetable/changes/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/calendar/", {Runs::onFiber, Writes::readOnly}},
        {"/api/teachingload/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/teachingload/group/", {Runs::onFiber, Writes::readOnly}},
        {"/api/teachingload/teacher/", {Runs::onFiber, Writes::readOnly}},
        {"/api/subject/module/", {Runs::onFiber, Writes::readOnly}},
        {"/api/subject/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/module/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/cycle/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/specialty/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/building/", {Runs::onFiber, Writes::readOnly}},
        {"/api/groupschedule/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/bellschedule/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/attestation/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/semester/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/semesters/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/attestations/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/studyplan/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/subjectofplan/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/subjecttype/", {Runs::onFiber, Writes::mayWrite}},
        {"/api/logs", {Runs::here, Writes::readOnly}},
        {"/api/access", {Runs::here, Writes::readOnly}},
        {"/api/getteachers", {Runs::onThread, Writes::readOnly}},
        {"/api/getgroups/", {Runs::onThread, Writes::readOnly}},
        {"/", {Runs::here, Writes::readOnly}},
        {"/plan/", {Runs::here, Writes::readOnly}},
        {"/teacher/", {Runs::here, Writes::readOnly}},
        {"/classroom/", {Runs::here, Writes::readOnly}},
        {"/groupcard/", {Runs::here, Writes::readOnly}},
        {"/schedule/", {Runs::here, Writes::readOnly}},
        {"/teachercard/", {Runs::here, Writes::readOnly}},
        {"/group/", {Runs::here, Writes::readOnly}},
        {"/cycle/", {Runs::here, Writes::readOnly}},
        {"/subject/", {Runs::here, Writes::readOnly}},
        {"/specialty/", {Runs::here, Writes::readOnly}},
        {"/bellschedule/", {Runs::here, Writes::readOnly}},
        {"/load/", {Runs::here, Writes::readOnly}},
        {"/timetable/", {Runs::here, Writes::readOnly}},
        {"/changes/", {Runs::here, Writes::readOnly}},
        {"/terms/", {Runs::here, Writes::readOnly}},
        {"/api/", {Runs::here, Writes::readOnly}},
        {"/auth/", {Runs::here, Writes::readOnly}},
        {"/api/modelsDownload", {Runs::here, Writes::readOnly}},
        {"/wekan", {Runs::here, Writes::readOnly}},
        {"/test/", {Runs::here, Writes::readOnly}},
    };
    return routes;
}

// Matches the two tables in one direction only: each route is looked up in the expected map, and
// equal sizes then leave no expected row over. That conclusion needs patterns that do not repeat.
// The next test covers this by loading the same routes into a mux, which throws on a second
// registration of a pattern.
TEST(RouteTable, EveryRouteRunsAndWritesAsItAlwaysHas) {
    // No handler is called in this test, so an empty argument is enough to build the table.
    const std::vector<http::Route> routes = web::routeTable({});
    // Fatal, because front() on the next line needs at least one route. A route added to the
    // server without a row above fails here first.
    ASSERT_EQ(routes.size(), expectedRoutes().size());
    EXPECT_EQ(routes.front().pattern, "/static/");  // registered before the log files exist
    for (const http::Route& route : routes) {
        // Names the pattern in the failures below, which would otherwise show only two enum
        // values.
        SCOPED_TRACE(route.pattern);
        const auto expected = expectedRoutes().find(route.pattern);
        // Must stop the test, since the next lines read through the iterator and end() has nothing
        // to read.
        ASSERT_NE(expected, expectedRoutes().end());
        EXPECT_EQ(route.runs, expected->second.runs);
        EXPECT_EQ(route.writes, expected->second.writes);
        // Only checks that a callable is set. Whether it is the right one is tested over HTTP,
        // with a request per route.
        EXPECT_TRUE(route.handler);
        // Only the declared resources list a whole table, at their prefix;
        // publishing, the edits of the stored timetable, the unavailable
        // periods and the timetable by date list nothing.
        const bool resource = route.runs == Runs::onFiber && route.writes == Writes::mayWrite &&
                              route.pattern != "/api/schedule/publish" &&
                              !route.pattern.starts_with("/api/unavailability/") &&
                              route.pattern != "/api/records/" &&
                              !route.pattern.starts_with("/api/timetable/") && route.pattern != "/api/terms/" &&
                              route.pattern != "/api/absences/";
        // Compares two booleans, so a route that lists a whole table without being expected to
        // fails as well. For example, /api/teacher/ is on a fiber and may write, so it must list
        // its table; /api/schedule/inputs may write but runs on the pool, so it must not.
        // /api/building/ is read only, which makes the condition above false, and is therefore
        // added by name.
        EXPECT_EQ(route.reads == Reads::wholeTable, resource || route.pattern == "/api/building/");
    }
}

// Builds a request as the mux would see it after parsing. Without a target of its own, the target
// equals the path; a test passes one when the two differ, as with a query or the star form. Other
// fields, rawQuery among them, keep their defaults.
http::Request request(std::string method, std::string path, std::string target = {}) {
    http::Request made;
    made.method = std::move(method);
    // Copies the path when no target was given. It has to come before the next line, which moves
    // the path away; in the other order the target could end up empty.
    made.target = target.empty() ? path : std::move(target);
    made.path = std::move(path);
    return made;
}

// The mux finds a request's route once and says where its handler runs: a
// read of a whole-table route's own path is large, nothing else is.
TEST(RouteTable, MuxPlacesEachRequestWhereItsRouteSays) {
    http::Mux mux;
    // The loop keeps the returned table alive until it ends, so its routes can be moved into the
    // mux without copying. A repeated pattern would throw here.
    for (http::Route& route : web::routeTable({})) mux.handle(std::move(route));
    struct Case {
        const char* method;
        const char* path;
        Runs runs;
    };
    // The rows are chosen in pairs that differ in one respect. GET on /api/attestation/ is a
    // whole-table read and large, POST on the same path is not, and neither is GET with an
    // identifier after the prefix. /api/classroom/computer also lies under /api/classroom/, so it
    // shows that the longer pattern is found. /nowhere matches nothing but the pattern of a single
    // slash.
    const Case cases[] = {
        {"GET", "/api/attestation/", Runs::onFiberLarge},
        {"HEAD", "/api/teacher/", Runs::onFiberLarge},
        {"GET", "/api/building/", Runs::onFiberLarge},
        {"POST", "/api/attestation/", Runs::onFiber},
        {"GET", "/api/attestation/3", Runs::onFiber},
        {"GET", "/api/classroom/computer", Runs::onFiber},
        {"GET", "/api/group/specialty/2", Runs::onFiber},
        {"GET", "/api/schedule/generate", Runs::onThread},
        {"GET", "/api/getgroups/", Runs::onThread},
        {"GET", "/api/", Runs::here},
        {"GET", "/plan/", Runs::here},
        {"GET", "/static/app.js", Runs::here},
        {"GET", "/api/attestation", Runs::here},       // redirected to the slash
        {"GET", "/api/./attestation/3", Runs::here},  // redirected to the clean path
        {"GET", "/nowhere", Runs::here},              // the catch-all page route
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // The request is a temporary and gone after this line. The checks below look only at the
        // placement and at whether a handler is set, and do not call it.
        const http::Dispatch dispatch = mux.route(request(c.method, c.path));
        EXPECT_EQ(dispatch.runs, c.runs);
        EXPECT_TRUE(dispatch.handler);
    }

    // The mux's own answers run here.
    http::Response redirected;
    // The path has a doubled slash and the target repeats it with the query, as a client would
    // have sent it. The redirect must clean the first and keep the second.
    http::Request unclean = request("GET", "/api//attestation/3", "/api//attestation/3?x=1");
    // Set by hand, because the helper fills only the method, target and path and does not split a
    // query off the target.
    unclean.rawQuery = "x=1";
    mux.route(unclean).handler(unclean, redirected);
    EXPECT_EQ(redirected.status, 301u);
    // Fatal, because the next line reads through the returned pointer.
    ASSERT_NE(redirected.findHeader("Location"), nullptr);
    EXPECT_EQ(*redirected.findHeader("Location"), "/api/attestation/3?x=1");
}

// Uses a mux with a single exact pattern instead of the server's table. There the catch-all route
// would take the unknown path, and the mux's own 404 could not be seen.
TEST(RouteTable, AnUnmatchedPathAndTheStarTargetAreAnsweredByTheMux) {
    http::Mux mux;
    mux.handle({"/only", [](const http::Request&, http::Response& response) { response.body = "only"; }});
    http::Response missing;
    const http::Request other = request("GET", "/other");
    const http::Dispatch none = mux.route(other);
    // The mux hands back a handler even when nothing matches, so a caller can run the result of
    // route() without a special case for a missing route.
    EXPECT_EQ(none.runs, Runs::here);
    none.handler(other, missing);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "404 page not found\n");

    http::Response star;
    // The star form has no path: the target is the star and the path stays empty, so no pattern
    // can be found for it.
    const http::Request options = request("OPTIONS", "", "*");
    mux.route(options).handler(options, star);
    EXPECT_EQ(star.status, 400u);
    ASSERT_NE(star.findHeader("Connection"), nullptr);
    // The refusal also asks for the connection to end, unlike the 404 above, where this test
    // checks only the status and body.
    EXPECT_EQ(*star.findHeader("Connection"), "close");

    // A pattern can be registered once. The second attempt throws instead of replacing the first
    // handler, so a clash in the table shows when the mux is built.
    EXPECT_THROW(mux.handle({"/only", [](const http::Request&, http::Response&) {}}), std::logic_error);
}

}  // namespace
