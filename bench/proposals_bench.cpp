// The proposals for a teacher absent a whole week, on the synthetic
// college of 100 groups (bench/synthetic_college.hpp) with its generated
// week published for both parities, against the database named by
// TIMETABLE_TEST_DATABASE (run by bench/proposals.sh under
// scripts/with-test-db.sh). The absent teacher is the one with the most
// lessons; the week is Monday to Saturday of the term's second week.
// Prints the median time of the use case and of the route handler, and of
// the teacher's calendar feed of the term.

#include "bench/synthetic_college.hpp"
#include "api/date_routes.hpp"
#include "college/absences.hpp"
#include "college/calendar_feed.hpp"
#include "college/proposals.hpp"
#include "college/terms.hpp"
#include "college/lesson_reads.hpp"
#include "api/timetable_routes.hpp"
#include "settings/settings.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace {

constexpr int RUNS = 9;

using bench::median;
using bench::millisecondsSince;

}  // namespace

int main() {
    settings::DB = bench::openBenchDatabase("proposals_bench");
    if (!settings::DB) return 1;
    storage::Database& db = *settings::DB;
    bench::fill(db);
    for (const char* table : {"term", "term_day_off", "absence", "day_change", "day_version"}) {
        bench::execute(db, std::string("TRUNCATE TABLE `") + table + "`");
    }
    char scratch[] = "/tmp/proposals-bench-XXXXXX";
    if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) return 1;

    std::size_t periods = 0;
    http::Request publish;
    publish.method = "POST";
    publish.path = publish.target = "/api/schedule/publish";
    publish.body = bench::weekBody(db, "both", periods);
    http::Response published;
    api::PublishWeek(publish, published);
    if (published.status != 200) {
        std::fprintf(stderr, "proposals_bench: publish %u %s", published.status, published.body.c_str());
        return 1;
    }
    college::Term term{0, "Весна", "2027-01-11", "2027-06-30", "odd", 0, {}};
    if (!college::saveTerm(db, 0, term).ok()) return 1;

    std::vector<college::StoredLesson> lessons;
    if (!college::readLessons(db, college::Filter{}, lessons)) return 1;
    std::map<std::uint64_t, int> taught;
    for (const college::StoredLesson& lesson : lessons) ++taught[lesson.IDTeacher];
    const auto busiest = std::max_element(taught.begin(), taught.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    college::AbsenceWithLessons absence;
    const college::AbsenceRequest request{busiest->first, 0, "2027-01-18", "2027-01-23", "больничный"};
    if (!college::addAbsence(db, request, absence).ok()) return 1;

    std::vector<double> useCase;
    std::vector<college::LessonProposals> proposals;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!college::proposeForAbsence(db, absence.ID, proposals).ok()) return 1;
        useCase.push_back(millisecondsSince(start));
    }
    http::Request get;
    get.method = "GET";
    get.path = get.target = "/api/absences/" + std::to_string(absence.ID) + "/proposals";
    std::vector<double> route;
    std::size_t bytes = 0;
    for (int run = 0; run < RUNS; ++run) {
        http::Response response;
        const auto start = std::chrono::steady_clock::now();
        api::AbsencesRoute(get, response);
        route.push_back(millisecondsSince(start));
        if (response.status != 200) return 1;
        bytes = response.body.size();
    }
    std::size_t count = 0;
    for (const auto& entry : proposals) count += entry.Proposals.size();
    std::printf("teacher %llu absent 2027-01-18 to 2027-01-23: %zu touched lessons, %zu proposals (%zu bytes)\n",
                static_cast<unsigned long long>(busiest->first), proposals.size(), count, bytes);
    std::printf("  the use case:              median %.1f ms of %d\n", median(useCase), RUNS);
    std::printf("  through the route handler: median %.1f ms of %d\n", median(route), RUNS);

    // The calendar feed of the busiest teacher over the whole term.
    std::vector<double> feed;
    std::string text;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const college::DatedFilter teacher{college::DatedFilter::By::teacher, busiest->first};
        if (!college::calendarFeed(db, teacher, *college::dateNamed("2027-03-01"), text).ok()) return 1;
        feed.push_back(millisecondsSince(start));
    }
    std::printf("the teacher's calendar feed of the term (%zu bytes): median %.1f ms of %d\n", text.size(),
                median(feed), RUNS);
    return 0;
}
