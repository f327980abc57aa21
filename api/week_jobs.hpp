#pragma once

// A week built in the background: the page starts it, follows its progress
// and may cancel it, and no serving thread waits for the search meanwhile.

#include "http/message.hpp"
#include "schedule/completion.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace api {

// What builds a job's week: it reports to the watch, stops when the watch
// is cancelled, and writes the answer that the job hands out when done.
using WeekWork = std::function<void(schedule::SearchWatch& watch, http::Response& answer)>;

// The jobs of one process: at most `running` at once, each on a thread of
// the table's own; a finished job is kept `kept` long after it ends, and at
// most `held` jobs are held in all (the oldest finished one goes first to
// make room). Destroying the table cancels every running job and waits for
// it to end.
class WeekJobs {
public:
    struct Limits {
        std::size_t running = 2;
        std::size_t held = 16;
        std::chrono::seconds kept{300};
    };

    explicit WeekJobs(Limits limits);
    ~WeekJobs();
    WeekJobs(const WeekJobs&) = delete;
    WeekJobs& operator=(const WeekJobs&) = delete;

    // Starts `work` and answers the new job's id; nothing when `running`
    // jobs run already or every place is taken by a running job.
    std::optional<std::string> start(WeekWork work);

    // Writes what the job `id` stands at into `response`:
    // {"State":"running","Placed":n,"Of":m,"Searched_ms":t} while it runs
    // (Placed and Of 0 until the search begins, t the time since it
    // started), {"State":"done" or "cancelled","Week":<the work's answer>}
    // once it ended with status 200 ("cancelled" when a cancel stopped its
    // search), {"State":"failed","Status":s,"Answer":<the work's answer>}
    // with another status. False, writing nothing, for an unknown id.
    bool status(const std::string& id, http::Response& response);

    // Asks the job `id` to stop, then answers as status does. False for an
    // unknown id.
    bool cancel(const std::string& id, http::Response& response);

private:
    struct Job;
    using Clock = std::chrono::steady_clock;

    void dropOld(Clock::time_point now);
    void joinEnded();
    static void describe(const Job& job, http::Response& response);

    Limits limits_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
    // Each job's thread, joined once the job has ended.
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads_;
};

// /api/schedule/week/jobs/: POST starts building the week that GET
// /api/schedule/week would answer for the same query (?seed=, ?complete=,
// ?budget_ms=; a seed drawn now when there is none) and answers 202
// {"Job":"id","Seed":n}; GET (or HEAD) of /api/schedule/week/jobs/ID answers
// what the job stands at (see WeekJobs::status), DELETE of it cancels the
// search and answers the same. A bad query answers 400, an unknown job 404,
// a POST while too many weeks are being built 429, another method 405.
void WeekJobsRoute(const http::Request& request, http::Response& response);

}  // namespace api
