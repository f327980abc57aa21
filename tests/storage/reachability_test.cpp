#include <gtest/gtest.h>

#include "storage/reachability.hpp"

namespace {

using storage::Reachability;
using Admission = Reachability::Admission;
using Outcome = Reachability::Outcome;
using namespace std::chrono_literals;

const Reachability::Clock::time_point t0 = Reachability::Clock::now();

TEST(Reachability, ASilentServerIsProbedOnceASecondUntilItAnswers) {
    Reachability reachability;
    // Reachable: everything goes; failures that were not silence change nothing.
    EXPECT_EQ(reachability.admit(t0), Admission::go);
    reachability.settle(Admission::go, t0, Outcome::failed);
    reachability.settle(Admission::go, t0, Outcome::silent);  // started at t0, silent until now

    struct Step {
        Reachability::Clock::duration at;
        Admission expected;
    };
    // A second after the silent operation started, one probe; none beside it.
    for (const Step step : {Step{500ms, Admission::refuse}, Step{1000ms, Admission::probe},
                            Step{1100ms, Admission::refuse}, Step{3000ms, Admission::refuse}}) {
        EXPECT_EQ(reachability.admit(t0 + step.at), step.expected) << step.at.count();
    }
    // The probe ends silent: the next one a second after it started.
    reachability.settle(Admission::probe, t0 + 1000ms, Outcome::silent);
    EXPECT_EQ(reachability.admit(t0 + 1900ms), Admission::refuse);
    EXPECT_EQ(reachability.admit(t0 + 2000ms), Admission::probe);
    // It fails otherwise (no connection at all): still unreachable, and a
    // second between the probes.
    reachability.settle(Admission::probe, t0 + 2000ms, Outcome::failed);
    EXPECT_EQ(reachability.admit(t0 + 2500ms), Admission::refuse);
    EXPECT_EQ(reachability.admit(t0 + 3000ms), Admission::probe);
    // It hears an answer: everything goes again.
    reachability.settle(Admission::probe, t0 + 3000ms, Outcome::answered);
    EXPECT_EQ(reachability.admit(t0 + 3001ms), Admission::go);
    EXPECT_EQ(reachability.admit(t0 + 3002ms), Admission::go);
}

TEST(Reachability, AnAnswerToAnOperationStartedBeforeTheSilenceClearsItToo) {
    Reachability reachability;
    reachability.settle(Admission::go, t0, Outcome::silent);
    EXPECT_EQ(reachability.admit(t0 + 100ms), Admission::refuse);
    reachability.settle(Admission::go, t0 - 1s, Outcome::answered);
    EXPECT_EQ(reachability.admit(t0 + 200ms), Admission::go);
}

TEST(Reachability, AnAttemptThatIsNotToldHowItWentSettlesAsFailed) {
    Reachability reachability;
    reachability.settle(Admission::go, t0, Outcome::silent);
    {
        Reachability::Attempt probe(reachability, t0 + 1s);
        EXPECT_FALSE(probe.refused());
        Reachability::Attempt other(reachability, t0 + 1s);
        EXPECT_TRUE(other.refused());
    }
    // The probe is over, so another may start a second after it.
    EXPECT_EQ(reachability.admit(t0 + 2s), Admission::probe);
}

// Each server of a source is judged on its own: silence from one leaves
// the others serving, and only when all are silent are operations refused.
TEST(Reachability, EachServerIsJudgedOnItsOwn) {
    Reachability reachability(3);
    reachability.settle(Admission::go, t0, Outcome::silent, 0);
    EXPECT_TRUE(reachability.down(0));
    EXPECT_FALSE(reachability.down(1));
    EXPECT_EQ(reachability.admit(t0 + 100ms), Admission::go);
    reachability.silentFrom(2, t0 + 200ms);
    EXPECT_EQ(reachability.admit(t0 + 300ms), Admission::go);
    // An answer from a server that was never silent changes nothing.
    reachability.settle(Admission::go, t0 + 300ms, Outcome::answered, 1);
    EXPECT_EQ(reachability.admit(t0 + 400ms), Admission::go);

    // The last one silent too: refused, one probe a second after the last
    // silence began.
    reachability.settle(Admission::go, t0 + 400ms, Outcome::silent, 1);
    EXPECT_EQ(reachability.admit(t0 + 500ms), Admission::refuse);
    EXPECT_EQ(reachability.admit(t0 + 1400ms), Admission::probe);
    EXPECT_EQ(reachability.admit(t0 + 1500ms), Admission::refuse);
    // The probe hears one of them: everything goes again, and the servers
    // still silent stay known so.
    reachability.settle(Admission::probe, t0 + 1400ms, Outcome::answered, 2);
    EXPECT_EQ(reachability.admit(t0 + 1500ms), Admission::go);
    EXPECT_FALSE(reachability.down(2));
    EXPECT_TRUE(reachability.down(0));
    EXPECT_TRUE(reachability.down(1));
    // A server back on its own, as by a connection opened to it.
    reachability.heard(0);
    EXPECT_FALSE(reachability.down(0));
    // Silent twice counts once: one answer brings it back.
    reachability.silentFrom(2, t0 + 2s);
    reachability.silentFrom(2, t0 + 2s);
    reachability.heard(2);
    reachability.heard(0);
    reachability.silentFrom(0, t0 + 3s);
    EXPECT_EQ(reachability.admit(t0 + 3s), Admission::go);
}

}  // namespace
