// Publishing a generated week of 100 groups, against the database named by
// TIMETABLE_TEST_DATABASE (run by bench/publish.sh under
// scripts/with-test-db.sh, which empties and fills its tables). The week is
// generated once with a fixed seed from a synthetic college (100 groups of
// six subjects, about half of them large enough to be split, 150 teachers
// each with a room); then it is published again and again, for odd weeks
// and for both, through the route handler (read the body, the college's
// tables and the stored timetable, resolve, check, store in one
// transaction), and the transaction alone. Prints the median of each.

#include "bench/synthetic_college.hpp"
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

using bench::fill;
using bench::weekBody;

constexpr int RUNS = 7;

using bench::median;
using bench::millisecondsSince;

}  // namespace

int main() {
    settings::DB = bench::openBenchDatabase("publish_bench");
    if (!settings::DB) return 1;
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
        std::string error;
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
