/*
 * Runs week builds on background threads and reports their state as JSON. A POST reaches
 * WeekJobs::start, which makes room, registers a Job and gives it a thread; later GET and DELETE
 * requests find that job by its id and describe it. mutex_ guards the map and the thread list,
 * while a worker and the requests meet only in the Job, through its watch and its `finished` flag.
 * `ended` and `answer` may be read only after `finished` has been seen true.
 */
#include "api/week_jobs.hpp"

#include "api/json_handler.hpp"
#include "api/resource.hpp"
#include "api/week_build.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>

namespace api {

// Shared by the map, the thread list and the worker's closure, so a job erased from the map lives
// on until the others let go of it.
struct WeekJobs::Job {
    schedule::SearchWatch watch;
    Clock::time_point started = Clock::now();
    // Set once the work has ended; `ended` and `answer` are written before.
    std::atomic<bool> finished{false};
    Clock::time_point ended;
    http::Response answer;
};

WeekJobs::WeekJobs(Limits limits) : limits_(limits) {}

// Every job is told to stop before the first join, so the searches wind down together. The lock is
// held during the joins, so work must not call back into the table.
WeekJobs::~WeekJobs() {
    const std::lock_guard lock(mutex_);
    for (auto& [job, thread] : threads_) job->watch.cancel = true;
    for (auto& [job, thread] : threads_) thread.join();
}

// Expects mutex_ to be held. The join has to precede the erase, because destroying a thread that
// is still joinable terminates the process; running jobs are skipped, so the caller does not wait
// for a search.
void WeekJobs::joinEnded() {
    std::erase_if(threads_, [](auto& entry) {
        if (!entry.first->finished.load(std::memory_order_acquire)) return false;
        entry.second.join();  // past its last step
        return true;
    });
}

namespace {

// An id nobody can guess from another one: the jobs are not tied to whoever
// started them.
std::string newJobId() {
    static std::mutex mutex;
    static std::random_device device;
    const std::lock_guard lock(mutex);
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    char text[17];
    // Two 32-bit draws fill the upper and lower halves: 1 and 2 give 0000000100000002, 16 digits
    // plus the terminating zero.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>((high << 32) ^ low));
    return text;
}

}  // namespace

void WeekJobs::dropOld(Clock::time_point now) {
    std::erase_if(jobs_, [&](const auto& entry) {
        const Job& job = *entry.second;
        // The strict comparison still keeps a job whose age equals the limit.
        return job.finished.load(std::memory_order_acquire) && now - job.ended > limits_.kept;
    });
}

std::optional<std::string> WeekJobs::start(WeekWork work) {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    dropOld(now);
    joinEnded();
    const auto isRunning = [](const auto& entry) { return !entry.second->finished.load(std::memory_order_acquire); };
    if (static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), isRunning)) >= limits_.running) {
        return std::nullopt;
    }
    if (jobs_.size() >= limits_.held) {
        auto oldest = jobs_.end();
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (isRunning(*it)) continue;
            if (oldest == jobs_.end() || it->second->ended < oldest->second->ended) oldest = it;
        }
        // With held 1 and running 2, one running job passes the check above yet fills the table,
        // and nothing can be evicted. Under the default limits a full table has a finished job to
        // drop.
        if (oldest == jobs_.end()) return std::nullopt;
        jobs_.erase(oldest);
    }
    std::string id = newJobId();
    while (jobs_.contains(id)) id = newJobId();
    auto job = std::make_shared<Job>();
    jobs_.emplace(id, job);
    threads_.emplace_back(job, std::thread([job, work = std::move(work)] {
        try {
            work(job->watch, job->answer);
        } catch (const std::exception& failure) {
            // Whatever the work wrote before it threw is discarded, and the status 500 makes
            // describe report the job as failed.
            job->answer = {};
            resource::answerError(job->answer, 500, std::string("the week could not be built: ") + failure.what());
        }
        job->ended = Clock::now();
        job->finished.store(true, std::memory_order_release);
    }));
    return id;
}

void WeekJobs::describe(const Job& job, http::Response& response) {
    if (!job.finished.load(std::memory_order_acquire)) {
        const auto searched =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - job.started).count();
        response.body = "{\"State\":\"running\",\"Placed\":" + std::to_string(job.watch.placed.load()) +
                        ",\"Of\":" + std::to_string(job.watch.lessons.load()) +
                        ",\"Searched_ms\":" + std::to_string(searched) + "}\n";
        return;
    }
    // The stored body is nested in another JSON object, so trailing newlines go and an empty body
    // becomes null to keep the result valid.
    std::string week = job.answer.body;
    while (!week.empty() && week.back() == '\n') week.pop_back();
    if (week.empty()) week = "null";
    if (job.answer.status != 200) {
        response.body = "{\"State\":\"failed\",\"Status\":" + std::to_string(job.answer.status) +
                        ",\"Answer\":" + week + "}\n";
        return;
    }
    const char* state = job.watch.cancel.load() ? "cancelled" : "done";
    response.body = std::string("{\"State\":\"") + state + "\",\"Week\":" + week + "}\n";
}

bool WeekJobs::status(const std::string& id, http::Response& response) {
    const std::lock_guard lock(mutex_);
    dropOld(Clock::now());
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return false;
    describe(*found->second, response);
    return true;
}

bool WeekJobs::cancel(const std::string& id, http::Response& response) {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return false;
    Job& job = *found->second;
    // A job that has ended stays as it ended.
    if (!job.finished.load(std::memory_order_acquire)) job.watch.cancel = true;
    // A job just cancelled can still read as running, since it ends only when its work returns; a
    // later status call shows the outcome.
    describe(job, response);
    return true;
}

namespace {

constexpr std::string_view JOBS_PREFIX = "/api/schedule/week/jobs/";

WeekJobs& processJobs() {
    static WeekJobs jobs(WeekJobs::Limits{});
    return jobs;
}

void startJob(const http::Request& request, http::Response& response) {
    std::string error;
    const std::optional<WeekRequest> asked = readWeekRequest(request, error);
    if (!asked) return resource::answerError(response, 400, error);
    // The query is copied into the closure because the worker can outlive this request.
    const std::optional<std::string> id =
        processJobs().start([asked = *asked](schedule::SearchWatch& watch, http::Response& answer) {
            answerWeek(asked, answer, &watch);
        });
    if (!id) return resource::answerError(response, 429, "too many weeks are being built; try again shortly");
    response.status = 202;
    response.body = "{\"Job\":\"" + *id + "\",\"Seed\":" + std::to_string(asked->seed) + "}\n";
}

void jobOfPath(const http::Request& request, http::Response& response) {
    const std::string id = replacePath(request.path, JOBS_PREFIX);
    bool known = false;
    if (request.method == "GET") {
        known = processJobs().status(id, response);
    } else if (request.method == "DELETE") {
        known = processJobs().cancel(id, response);
    } else {
        return resource::answerError(response, 405, resource::notSupported);
    }
    if (!known) resource::answerError(response, 404, "no such job");
}

}  // namespace

void WeekJobsRoute(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler([](const http::Request& asked, http::Response& answer) {
        if (asked.path != JOBS_PREFIX) return jobOfPath(asked, answer);
        if (asked.method != "POST") return resource::answerError(answer, 405, resource::notSupported);
        startJob(asked, answer);
    });
    handler(request, response);
}

}  // namespace api
