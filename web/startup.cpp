#include "web/startup.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "logging/lines.hpp"
#include "logging/log.hpp"
#include "college/checker_view.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"
#include "http/mux.hpp"
#include "http/server.hpp"
#include "os/report.hpp"
#include "settings/settings.hpp"
#include "web/config.hpp"
#include "web/routes.hpp"

namespace web {

namespace {

void say(std::string_view line) { logging::writeConsole(logging::join({line})); }

// Malloc settings for a few threads and large answers. Two arenas let every
// thread reuse what the others freed, which keeps the resident size low. A
// list answer of some MB comes from the heap and is reused by the next one
// instead of being mapped and faulted in page by page each time (which costs
// several times the answer's own work); up to 64 MB may lie free before the
// heap is given back.
void tuneMalloc() {
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The heap keeps what a burst freed for the next one; an idle server should
// not hold it. Once the process has used almost no CPU for a second after a
// busy spell, the free memory is given back, once per spell and never while
// serving (a trim walks the heap with its lock held).
void giveBackFreedMemory() {
    std::thread([] {
        bool trimmed = true;
        double before = cpuSeconds();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double now = cpuSeconds();
            const bool idle = now - before < 0.01;
            before = now;
            if (!idle) {
                trimmed = false;
            } else if (!trimmed) {
                malloc_trim(0);
                trimmed = true;
            }
        }
    }).detach();
}

// Where the database can be read at start, a shape's period past the bell
// schedule's rows (a college that keeps bells) cannot work: the sentence
// that says so, or empty. A database that cannot be read leaves the check
// to the week route, which never uses such a period.
std::string shapeBeyondBells(const std::optional<schedule::WeekShape>& shape) {
    if (!shape) return {};
    std::vector<api::Lesson> bells;
    if (!storage::readAll(*settings::DB, bells) || bells.empty()) return {};
    for (std::size_t day = 0; day < schedule::TEACHING_DAYS; ++day) {
        for (std::size_t p = bells.size(); p < schedule::NUM_TABLES; ++p) {
            if (!shape->holds(day, p)) continue;
            return "settings.json: \"week_shape\" has period " + std::to_string(p) + ", but the bell schedule has " +
                   std::to_string(bells.size()) + " rows (periods 0 to " + std::to_string(bells.size() - 1) + ")";
        }
    }
    return {};
}

}  // namespace

int run() {
    tuneMalloc();
    giveBackFreedMemory();
    // A console or client that goes away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    http::raiseFileLimit();

    const Settings settings = loadSettings();
    // A week shape that cannot work would give weeks nobody can use: the
    // server does not start with it.
    if (!settings.weekShapeError.empty()) {
        os::report(settings.weekShapeError + "; the server does not start");
        return 1;
    }
    college::useWeekShape(settings.weekShape);
    api::useGeneratorInputs(settings.generatorInputs);
    api::useCompletionBudget(settings.completionBudget);

    std::string error;
    settings::DB = storage::Database::open(settings.database, error);
    // An unset or malformed source was reported by loadSettings already.
    if (!error.empty() && !settings.database.empty()) say(error);
    if (const std::string misfit = shapeBeyondBells(settings.weekShape); !misfit.empty()) {
        os::report(misfit + "; the server does not start");
        return 1;
    }
    settings::DB->setFailureReporter([](std::string_view failure) { logging::showError({}, failure); });

    std::vector<http::Route> routes = routeTable(settings);
    http::Mux mux;
    mux.handle(std::move(routes.front()));

    if (!logging::createLogFiles()) return 0;

    for (std::size_t i = 1; i < routes.size(); ++i) mux.handle(std::move(routes[i]));

    logging::PrintConsole("Server is listening");
    http::ServerOptions options;
    options.listen = settings.listen;
    options.limits = settings.limits;
    // Never more handlers wait on the database at once than it has connections.
    options.fibers = storage::Database::maxConnections;
    // A request that needs the database is answered within the database's
    // time-out, however long it waited for a fiber.
    options.fiberTimeout = settings::DB->timeout();
    // One that writes, on a cluster, also outlasts the cluster's eviction of
    // a lost node, during which the cluster holds every write.
    options.writeFiberTimeout = settings::DB->writeTimeout();
    options.blockingThreads = 4;
    // Each request's route is found once; its handler runs where the route says.
    const std::string failure =
        http::serve(options, http::Router([&mux](const http::Request& request) { return mux.route(request); }));
    // Standard output says nothing more; the reason goes to standard error.
    os::report("http: " + failure);
    return 0;
}

}  // namespace web
