// The line of shared reads (storage/together.hpp) without the server: fibers
// of one thread that the test runs in turn, and decides when a wait times
// out and in which order the fibers still waiting are ended, as the
// destruction of their event loop ends them.
#include <gtest/gtest.h>
#include <poll.h>

#include <boost/context/fiber.hpp>
#include <boost/context/fixedsize_stack.hpp>
#if defined(__SANITIZE_ADDRESS__)
#define LINE_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINE_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(LINE_TEST_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif
#include <boost/describe.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/records.hpp"
#include "storage/operations.hpp"
#include "storage/together.hpp"
#include "tests/support/support.hpp"
#include "waiting/waiter.hpp"

namespace {

namespace context = boost::context;
using storage::Status;
using Clock = waiting::Clock;

class Fibers;

// The address sanitizer is told of each switch between the thread's own
// stack and a fiber's (where it runs, and so which stack an exception
// unwinds); without it a fiber unwound by its end leaves stale marks that
// it then reports. A fiber's stack comes from the heap, so that a read
// left on a stack that is gone is reported as a use after free.
struct Stack {
    const void* bottom = nullptr;
    std::size_t size = 0;
};

// Before switching to the stack `to`; `saved` keeps the leaving stack's
// own state, null when it is left for good.
void switchingTo([[maybe_unused]] void** saved, [[maybe_unused]] const Stack& to) {
#if defined(LINE_TEST_ADDRESS_SANITIZER)
    __sanitizer_start_switch_fiber(saved, to.bottom, to.size);
#endif
}

// After arriving on a stack: `saved` as it was left, and the stack just
// left into `from` when wanted.
void switched([[maybe_unused]] void* saved, [[maybe_unused]] Stack* from) {
#if defined(LINE_TEST_ADDRESS_SANITIZER)
    if (from != nullptr) {
        __sanitizer_finish_switch_fiber(saved, &from->bottom, &from->size);
    } else {
        __sanitizer_finish_switch_fiber(saved, nullptr, nullptr);
    }
#endif
}

// One fiber and its waiter. Its waits in line end when another wakes it or
// when the test times them out; its waits for a socket first let every
// other ready fiber run, then poll.
class Fiber final : public waiting::Waiter {
public:
    Fiber(Fibers& fibers, std::function<void()> body, Clock::time_point due)
        : fibers_(fibers), body_(std::move(body)), due_(due) {}

    bool finished() const { return finished_; }
    bool paused() const { return pausedOn_ != nullptr; }

    std::shared_ptr<void> watch(int fd) override { return std::make_shared<int>(fd); }
    bool wait(void* watched, bool forWrite, std::chrono::milliseconds timeout) override;
    void sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
    std::shared_ptr<waiting::Pause> pause() override;
    Clock::time_point deadline() const override { return due_; }

private:
    friend class Fibers;
    class Pause;

    // Back to the thread that runs the fibers, until it resumes this one;
    // when the fiber is ended instead, its stack unwinds from here.
    void suspend() {
        waiting::setCurrent(nullptr);
        switchingTo(&saved_, callerStack_);
        try {
            caller_ = std::move(caller_).resume();
        } catch (const context::detail::forced_unwind&) {
            switched(saved_, &callerStack_);
            throw;
        }
        switched(saved_, &callerStack_);
        waiting::setCurrent(this);
    }

    // The whole life of the fiber.
    void main() {
        switched(nullptr, &callerStack_);
        started_ = true;
        try {
            waiting::setCurrent(this);
            body_();
            waiting::setCurrent(nullptr);
            finished_ = true;
        } catch (const context::detail::forced_unwind&) {
            switchingTo(nullptr, callerStack_);
            throw;
        }
        switchingTo(nullptr, callerStack_);
    }

    Fibers& fibers_;
    std::function<void()> body_;
    Clock::time_point due_;
    context::fiber self_;    // while suspended
    context::fiber caller_;  // while running
    Stack stack_;
    Stack callerStack_;
    void* saved_ = nullptr;
    bool started_ = false;
    Pause* pausedOn_ = nullptr;
    bool finished_ = false;
};

class Fibers {
public:
    Fibers() = default;
    Fibers(const Fibers&) = delete;
    Fibers& operator=(const Fibers&) = delete;
    // Those still waiting are ended in the order they started.
    ~Fibers() {
        for (Fiber& fiber : fibers_) end(fiber);
    }

    // A fiber running `body`, whose requests are due by `due`; it starts at
    // the next run().
    Fiber& start(std::function<void()> body, Clock::time_point due = Clock::time_point::max()) {
        Fiber& fiber = fibers_.emplace_back(*this, std::move(body), due);
        fiber.self_ = context::fiber(std::allocator_arg, Stacks{&fiber}, [&fiber](context::fiber&& caller) {
            fiber.caller_ = std::move(caller);
            fiber.main();
            return std::move(fiber.caller_);
        });
        ready_.push_back(&fiber);
        return fiber;
    }

    // Runs the fibers that are ready, in turn, until none is.
    void run() {
        while (!ready_.empty()) {
            Fiber* fiber = ready_.front();
            ready_.pop_front();
            switchingTo(&saved_, fiber->stack_);
            fiber->self_ = std::move(fiber->self_).resume();
            switched(saved_, nullptr);
        }
    }

    // The time of `fiber`'s wait in line passes: it resumes, not woken.
    void timeOut(Fiber& fiber) {
        ASSERT_TRUE(fiber.paused());
        fiber.pausedOn_ = nullptr;
        ready_.push_back(&fiber);
        run();
    }

    // Ends `fiber` where it waits, as its loop's destruction does: its stack
    // unwinds.
    void end(Fiber& fiber) {
        std::erase(ready_, &fiber);
        fiber.pausedOn_ = nullptr;
        if (fiber.self_ && fiber.started_) {
            switchingTo(&saved_, fiber.stack_);
            fiber.self_ = {};
            switched(saved_, nullptr);
        }
        waiting::setCurrent(nullptr);
    }

    void ready(Fiber& fiber) { ready_.push_back(&fiber); }

private:
    // The stacks of the fibers, each noted in its fiber.
    struct Stacks {
        Fiber* fiber;
        context::stack_context allocate() {
            const context::stack_context stack = context::fixedsize_stack(size).allocate();
            fiber->stack_ = {static_cast<char*>(stack.sp) - stack.size, stack.size};
            return stack;
        }
        void deallocate(context::stack_context& stack) { context::fixedsize_stack(size).deallocate(stack); }
        static constexpr std::size_t size = 256 * 1024;
    };

    void* saved_ = nullptr;
    std::list<Fiber> fibers_;
    std::deque<Fiber*> ready_;
};

class Fiber::Pause final : public waiting::Pause {
public:
    explicit Pause(Fiber& fiber) : fiber_(fiber) {}

    bool wait(std::chrono::milliseconds) override {
        if (!woken_) {
            fiber_.pausedOn_ = this;
            fiber_.suspend();
        }
        return woken_;
    }

    void wake() override {
        woken_ = true;
        if (fiber_.pausedOn_ != this) return;
        fiber_.pausedOn_ = nullptr;
        fiber_.fibers_.ready(fiber_);
    }

private:
    Fiber& fiber_;
    bool woken_ = false;
};

std::shared_ptr<waiting::Pause> Fiber::pause() { return std::make_shared<Pause>(*this); }

bool Fiber::wait(void* watched, bool forWrite, std::chrono::milliseconds timeout) {
    fibers_.ready(*this);
    suspend();
    pollfd probe{*static_cast<int*>(watched), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    return ::poll(&probe, 1, static_cast<int>(timeout.count())) > 0;
}

// Holds the reads that pass it until it opens.
class Gate {
public:
    void pass() {
        auto pause = waiting::current()->pause();
        held_.push_back(pause);
        pause->wait(std::chrono::hours(1));
    }
    // Lets those held now go on.
    void open() {
        auto held = std::move(held_);
        held_.clear();
        for (auto& pause : held) pause->wake();
    }
    std::size_t held() const { return held_.size(); }

private:
    std::vector<std::shared_ptr<waiting::Pause>> held_;
};

// The kind of the whole lists read here.
struct List {};

// A list read that waits at `gate`, as a read waits for the server's
// answer, and numbers the texts it makes; past its request's deadline it
// fails at once, as the database does.
struct ListSource {
    Gate gate;
    int reads = 0;
    Status outcome = Status::ok;

    Status operator()(std::string& out) {
        if (waiting::current()->deadline() <= Clock::now()) return Status::unreachable;
        const int number = ++reads;
        gate.pass();
        out += "list " + std::to_string(number);
        return outcome;
    }
};

// One reader of the list: what it got.
struct Reader {
    Fiber* fiber = nullptr;
    std::string text;
    Status status = Status::unreachable;
    bool returned = false;
};

// Fibers of one thread reading the list from one source.
class Lists {
public:
    explicit Lists(storage::Database& db) : db_(db) {}

    // Each of `readers` starts reading on a fiber of its own, its request
    // due by `due`; they run until they wait.
    void come(std::span<Reader> readers, Clock::time_point due = Clock::time_point::max()) {
        for (Reader& reader : readers) {
            reader.fiber = &fibers.start(
                [this, &reader] {
                    reader.status = storage::readTextTogether<List>(db_, reader.text, std::ref(source));
                    reader.returned = true;
                },
                due);
        }
        fibers.run();
    }
    void come(Reader& reader, Clock::time_point due = Clock::time_point::max()) { come({&reader, 1}, due); }

    // The read out is answered; the fibers run until they wait again.
    void answer() {
        source.gate.open();
        fibers.run();
    }

    Fibers fibers;
    ListSource source;

private:
    storage::Database& db_;
};

class LineTest : public testing_support::DatabaseTest {
protected:
    // Whether the line of lists on this thread is free: a read that comes
    // now reads at once.
    bool lineIsFree() {
        Lists lists(*db);
        Reader reader;
        lists.come(reader);
        const bool free = lists.source.gate.held() == 1;
        lists.answer();
        return free && reader.returned;
    }
};

TEST_F(LineTest, ListsAskedWhileOneIsReadShareTheNextUpToTheMostOneReadServes) {
    Lists lists(*db);
    Reader first;
    lists.come(first);
    ASSERT_EQ(lists.source.reads, 1);

    std::vector<Reader> later(storage::detail::mostTogether + 1);
    lists.come(later);
    EXPECT_EQ(lists.source.reads, 1) << "a read came out while one was out";

    lists.answer();
    EXPECT_TRUE(first.returned);
    EXPECT_EQ(first.text, "list 1");
    EXPECT_EQ(lists.source.reads, 2);

    lists.answer();
    EXPECT_EQ(lists.source.reads, 3) << "the last reader should wait for the next read";
    lists.answer();
    for (std::size_t i = 0; i < later.size(); ++i) {
        ASSERT_TRUE(later[i].returned) << i;
        EXPECT_EQ(later[i].status, Status::ok) << i;
        EXPECT_EQ(later[i].text, i + 1 < later.size() ? "list 2" : "list 3") << i;
    }
    EXPECT_TRUE(lineIsFree());
}

// Every reader a failing read was shared by gets its status; a read that
// throws leaves those it read for unreachable, and the line goes on.
TEST_F(LineTest, AFailingLeaderFailsThoseItReadForAlike) {
    for (const Status failure : {Status::refused, Status::unreachable}) {
        Lists lists(*db);
        Reader first;
        lists.come(first);
        std::vector<Reader> later(3);
        lists.come(later);
        lists.source.outcome = failure;
        lists.answer();
        lists.answer();
        EXPECT_EQ(lists.source.reads, 2);
        for (const Reader& reader : later) {
            ASSERT_TRUE(reader.returned);
            EXPECT_EQ(reader.status.kind(), failure.kind());
        }
    }

    Lists lists(*db);
    Reader first;
    lists.come(first);
    std::string thrownText;
    bool thrown = false;
    lists.fibers.start([&] {
        try {
            storage::readTextTogether<List>(*db, thrownText, [&](std::string& out) -> Status {
                lists.source(out);
                throw std::runtime_error("out of memory");
            });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    });
    std::vector<Reader> later(2);
    lists.come(later);
    lists.answer();
    lists.answer();
    EXPECT_TRUE(thrown);
    for (const Reader& reader : later) {
        ASSERT_TRUE(reader.returned);
        EXPECT_EQ(reader.status, Status::unreachable);
    }
    EXPECT_TRUE(lineIsFree());
}

// A described record of a table that does not exist: the server refuses
// every read of it.
struct Missing {
    static constexpr std::string_view table = "no_such_table";
    std::uint64_t ID = 0;
    std::string Name;
};
BOOST_DESCRIBE_STRUCT(Missing, (), (ID, Name))

// Reads by key that meet share one statement against the server: each
// gets the first row of its key, a key without a row noRow, and a
// statement the server refuses fails them all and leaves their records as
// they were.
TEST_F(LineTest, ReadsByKeyThatMeetShareOneStatement) {
    sql("TRUNCATE TABLE `attestation`");
    std::vector<api::Attestation> rows{{0, "Зачёт", "З"}, {0, "Экзамен", "Э"}, {0, "Курсовая", "К"}};
    for (auto& row : rows) ASSERT_TRUE(storage::insert(*db, row));

    Fibers fibers;
    Gate gate;
    int alone = 0;
    // A fiber reading the row of `id` into `record`; a read alone waits at
    // the gate.
    const auto startRead = [&](std::int64_t id, auto& into, Status& outcome) {
        fibers.start([&, id, record = &into, status = &outcome] {
            *status = storage::readByKeyTogether(*db, id, *record, [&] {
                ++alone;
                gate.pass();
                return storage::readByKey(*db, id, *record);
            });
        });
    };
    api::Attestation firstRecord;
    Status firstStatus = Status::unreachable;
    startRead(static_cast<std::int64_t>(rows[0].ID), firstRecord, firstStatus);
    fibers.run();
    const std::int64_t keys[] = {static_cast<std::int64_t>(rows[1].ID), static_cast<std::int64_t>(rows[2].ID), 999,
                                 static_cast<std::int64_t>(rows[1].ID), static_cast<std::int64_t>(rows[0].ID)};
    std::vector<api::Attestation> records(std::size(keys), api::Attestation{7, "как было", "к"});
    std::vector<Status> statuses(std::size(keys), Status::unreachable);
    for (std::size_t i = 0; i < std::size(keys); ++i) startRead(keys[i], records[i], statuses[i]);
    fibers.run();
    gate.open();
    fibers.run();
    EXPECT_EQ(alone, 1) << "the reads that met did not share a statement";
    EXPECT_EQ(firstStatus, Status::ok);
    EXPECT_EQ(firstRecord.Name, "Зачёт");
    const std::string names[] = {"Экзамен", "Курсовая", "как было", "Экзамен", "Зачёт"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(statuses[i], keys[i] == 999 ? Status::noRow : Status::ok) << keys[i];
        EXPECT_EQ(records[i].Name, names[i]) << keys[i];
        EXPECT_EQ(records[i].ID, keys[i] == 999 ? 7u : static_cast<std::uint64_t>(keys[i]));
    }
    EXPECT_TRUE(failures->empty()) << failures->front();

    Missing firstMissing;
    startRead(1, firstMissing, firstStatus);
    fibers.run();
    std::vector<Missing> missing(3, Missing{5, "как было"});
    for (std::size_t i = 0; i < missing.size(); ++i)
        startRead(static_cast<std::int64_t>(i + 1), missing[i], statuses[i]);
    fibers.run();
    gate.open();
    fibers.run();
    for (std::size_t i = 0; i < missing.size(); ++i) {
        EXPECT_EQ(statuses[i], Status::refused);
        EXPECT_EQ(missing[i].ID, 5u);
        EXPECT_EQ(missing[i].Name, "как было");
    }
    EXPECT_EQ(failures->size(), 2u) << "the failing shared statement should be reported once";
    failures->clear();
}

// Inserts that meet go in one statement, each numbered; when the server
// refuses it, each row is inserted alone and only the row at fault is
// refused.
TEST_F(LineTest, InsertsThatMeetGoTogetherAndARefusedRowAlone) {
    for (const bool withBadRow : {false, true}) {
        sql("TRUNCATE TABLE `attestation`");
        Fibers fibers;
        std::vector<api::Attestation> records;
        for (int i = 0; i < 5; ++i) records.push_back({0, "Зачёт " + std::to_string(i), "З" + std::to_string(i)});
        if (withBadRow) records[3].Shortname = std::string(100, 'x');
        std::vector<Status> statuses(records.size(), Status::unreachable);
        for (std::size_t i = 0; i < records.size(); ++i)
            fibers.start([&, i] { statuses[i] = storage::insertTogether(*db, records[i]); });
        fibers.run();
        const auto stored = storage::readAll<api::Attestation>(*db);
        ASSERT_EQ(stored.size(), withBadRow ? 4u : 5u);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (withBadRow && i == 3) {
                EXPECT_EQ(statuses[i], Status::refused);
                continue;
            }
            EXPECT_EQ(statuses[i], Status::ok) << i;
            api::Attestation read;
            ASSERT_EQ(storage::readByKey(*db, static_cast<std::int64_t>(records[i].ID), read), Status::ok) << i;
            EXPECT_EQ(read.Name, records[i].Name);
        }
        EXPECT_EQ(failures->size(), withBadRow ? 1u : 0u);
        failures->clear();
    }
}

// A read whose time runs out in line leaves it and reads alone (failing at
// once); one handed the lead past its time hands it on to the next of
// those it would read for. The others are served as before.
TEST_F(LineTest, AReadPastItsDeadlineInLineReadsAloneAndTheOthersAreServed) {
    const auto past = Clock::now() - std::chrono::seconds(1);
    for (const bool timedOutInLine : {true, false}) {
        Lists lists(*db);
        Reader first;
        lists.come(first);
        Reader late;
        Reader others[2];
        lists.come(late, past);
        lists.come(others);
        if (timedOutInLine) {
            lists.fibers.timeOut(*late.fiber);
            EXPECT_TRUE(late.returned);
        }
        lists.answer();
        lists.answer();
        ASSERT_TRUE(late.returned);
        EXPECT_EQ(late.status, Status::unreachable);
        EXPECT_EQ(late.text, "");
        EXPECT_EQ(lists.source.reads, 2);
        for (const Reader& reader : others) {
            ASSERT_TRUE(reader.returned);
            EXPECT_EQ(reader.status, Status::ok);
            EXPECT_EQ(reader.text, "list 2");
        }
        EXPECT_TRUE(lineIsFree());
    }
}

// Three readers, the first of them leading: with `taken`, a read is out
// while they come, and once it is answered the first leads the other two in
// the next, which is held out; else the first reads alone and the others
// wait in line.
void threeReaders(Lists& lists, Reader (&readers)[3], Reader& held, bool taken) {
    if (taken) {
        lists.come(held);
        lists.come(readers);
        lists.answer();
        ASSERT_TRUE(held.returned);
        ASSERT_EQ(lists.source.reads, 2);
    } else {
        lists.come(readers);
        ASSERT_EQ(lists.source.reads, 1);
    }
}

// The readers of a line whose loop is destroyed end where they wait, in
// any order: those waiting in line, those taken into a running read, and
// its leader. None is written to once it has ended, and the line is free
// again after them.
TEST_F(LineTest, ALoopDestroyedEndsItsReadersInAnyOrder) {
    enum Who { leader, first, second };
    struct Case {
        bool taken;  // the two readers are in the leader's read
        std::vector<Who> order;
    };
    const Case cases[] = {
        {false, {first, second, leader}}, {false, {leader, first, second}}, {false, {second, leader, first}},
        {true, {first, leader, second}},  {true, {leader, second, first}},  {true, {first, second, leader}},
    };
    for (const Case& c : cases) {
        // On a thread of its own, with lines of its own.
        std::thread([&] {
            const char* const names[] = {"leader", "first", "second"};
            SCOPED_TRACE(testing::Message() << (c.taken ? "taken: " : "waiting: ") << names[c.order[0]] << ", "
                                            << names[c.order[1]] << ", " << names[c.order[2]]);
            {
                Lists lists(*db);
                Reader readers[3];
                Reader held;
                threeReaders(lists, readers, held, c.taken);
                for (const Who who : c.order) lists.fibers.end(*readers[who].fiber);
                for (const Reader& reader : readers) EXPECT_FALSE(reader.returned);
            }
            EXPECT_TRUE(lineIsFree());
        }).join();
    }
}

// A server's loops outlive their threads: the readers of a loop whose
// thread has ended are ended on another thread.
TEST_F(LineTest, ALoopDestroyedAfterItsThreadEnded) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken" : "waiting");
        auto lists = std::make_unique<Lists>(*db);
        Reader readers[3];
        Reader held;
        std::thread([&] { threeReaders(*lists, readers, held, taken); }).join();
        lists->fibers.end(*readers[1].fiber);
        lists.reset();
        for (const Reader& reader : readers) EXPECT_FALSE(reader.returned);
    }
}

}  // namespace
