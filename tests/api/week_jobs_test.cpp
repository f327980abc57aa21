// The table of weeks built in the background, with work of the tests' own
// that runs until it is cancelled: what a job answers while it runs, once
// it ended and once it was cancelled, and how many jobs it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/week_jobs.hpp"
#include "jsonio/reader.hpp"

namespace {

struct JobState {
    std::string State;
    std::uint64_t Placed = 0;
    std::uint64_t Of = 0;
    std::uint64_t Searched_ms = 0;
    std::uint64_t Status = 0;
    std::optional<std::vector<std::uint64_t>> Week;
};
BOOST_DESCRIBE_STRUCT(JobState, (), (State, Placed, Of, Searched_ms, Status, Week))

std::optional<JobState> stateOf(api::WeekJobs& jobs, const std::string& id) {
    http::Response response;
    if (!jobs.status(id, response)) return std::nullopt;
    JobState state;
    std::string error;
    EXPECT_TRUE(jsonio::read(response.body, state, jsonio::inputFile, error)) << error << response.body;
    return state;
}

// Asks until the job is no longer running (a job that never ends fails the
// test after a long while instead of hanging it).
JobState ended(api::WeekJobs& jobs, const std::string& id) {
    for (int i = 0; i < 20000; ++i) {
        const std::optional<JobState> state = stateOf(jobs, id);
        if (!state) return {};
        if (state->State != "running") return *state;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "job " << id << " still runs";
    return {};
}

// Places one lesson of 1000 after another until cancelled or all are
// placed, then answers [placed].
api::WeekWork placing(std::atomic<bool>& go) {
    return [&go](schedule::SearchWatch& watch, http::Response& answer) {
        watch.lessons = 1000;
        while (!go.load()) std::this_thread::yield();
        while (!watch.cancel.load() && watch.placed.load() < 1000) {
            ++watch.placed;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        answer.body = "[" + std::to_string(watch.placed.load()) + "]\n";
    };
}

TEST(WeekJobs, ARunningJobCountsUpAndItsCancelEndsItWithWhatItHad) {
    api::WeekJobs jobs({.running = 2, .held = 4, .kept = std::chrono::seconds(300)});
    std::atomic<bool> go{false};
    const std::optional<std::string> id = jobs.start(placing(go));
    ASSERT_TRUE(id);
    const std::optional<JobState> waiting = stateOf(jobs, *id);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->State, "running");
    EXPECT_EQ(waiting->Placed, 0u);
    go = true;
    std::uint64_t last = 0;
    for (int seen = 0; seen < 5;) {
        const JobState now = *stateOf(jobs, *id);
        ASSERT_EQ(now.State, "running");
        if (now.Placed > 0) {
            EXPECT_EQ(now.Of, 1000u);
        }
        EXPECT_GE(now.Placed, last);
        if (now.Placed > last) ++seen;
        last = now.Placed;
    }
    http::Response cancelled;
    ASSERT_TRUE(jobs.cancel(*id, cancelled));
    const JobState end = ended(jobs, *id);
    EXPECT_EQ(end.State, "cancelled");
    ASSERT_TRUE(end.Week);
    ASSERT_EQ(end.Week->size(), 1u);
    EXPECT_GE(end.Week->front(), last);
    EXPECT_LT(end.Week->front(), 1000u);

    // Left alone, a job runs to its end; a cancel then changes nothing.
    const std::optional<std::string> whole = jobs.start(placing(go));
    ASSERT_TRUE(whole);
    EXPECT_EQ(ended(jobs, *whole).State, "done");
    http::Response late;
    ASSERT_TRUE(jobs.cancel(*whole, late));
    EXPECT_EQ(late.body, "{\"State\":\"done\",\"Week\":[1000]}\n");

    http::Response unknown;
    EXPECT_FALSE(jobs.status("0123456789abcdef", unknown));
    EXPECT_FALSE(jobs.cancel("0123456789abcdef", unknown));
    EXPECT_EQ(unknown.body, "");
}

TEST(WeekJobs, AWeekThatFailedAnswersItsStatusAndError) {
    api::WeekJobs jobs({.running = 1, .held = 2, .kept = std::chrono::seconds(300)});
    const std::optional<std::string> id = jobs.start([](schedule::SearchWatch&, http::Response& answer) {
        answer.status = 503;
        answer.body = "{\"Error\":\"database unavailable\"}\n";
    });
    ASSERT_TRUE(id);
    ended(jobs, *id);
    http::Response response;
    ASSERT_TRUE(jobs.status(*id, response));
    EXPECT_EQ(response.body, "{\"State\":\"failed\",\"Status\":503,\"Answer\":{\"Error\":\"database unavailable\"}}\n");
}

// At most `running` run at once; of the jobs held, the one that ended first
// makes room for a new one; a job past its keeping time is gone.
TEST(WeekJobs, JobsAreBoundedInNumberAndTime) {
    std::atomic<bool> go{false};
    api::WeekJobs jobs({.running = 1, .held = 2, .kept = std::chrono::seconds(300)});
    const std::optional<std::string> first = jobs.start(placing(go));
    ASSERT_TRUE(first);
    EXPECT_FALSE(jobs.start(placing(go)));
    go = true;
    ended(jobs, *first);
    const std::optional<std::string> second = jobs.start(placing(go));
    ASSERT_TRUE(second);
    ended(jobs, *second);
    const std::optional<std::string> third = jobs.start(placing(go));
    ASSERT_TRUE(third);
    EXPECT_FALSE(stateOf(jobs, *first));
    EXPECT_TRUE(stateOf(jobs, *second));
    ended(jobs, *third);

    api::WeekJobs brief({.running = 1, .held = 2, .kept = std::chrono::seconds(0)});
    const std::optional<std::string> gone = brief.start(placing(go));
    ASSERT_TRUE(gone);
    for (int i = 0; i < 20000 && stateOf(brief, *gone); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(stateOf(brief, *gone));
}

// Destroying the table stops a job that would otherwise run on.
TEST(WeekJobs, DestroyingTheTableCancelsItsJobs) {
    std::atomic<bool> go{true};
    std::atomic<bool> stopped{false};
    {
        api::WeekJobs jobs({.running = 1, .held = 1, .kept = std::chrono::seconds(300)});
        ASSERT_TRUE(jobs.start([&](schedule::SearchWatch& watch, http::Response&) {
            while (!watch.cancel.load()) std::this_thread::yield();
            stopped = true;
        }));
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
