/*
 * Listens on an address and serves its connections with one event loop per thread until serving
 * ends with a failure text. Both serve() overloads meet in serveRouted(), which opens the
 * listener, builds the pools and shared state, spawns the accept loop on the first context and
 * then lends that context the calling thread. DirectServer gathers similar parts in State, with
 * one loop and no listener: start() adds a connection, and repeated poll() calls move it along.
 */
#include "http/server.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "http/listener.hpp"
#include "http/handler_placement.hpp"
#include "http/session.hpp"
#include "os/report.hpp"

namespace http {

namespace {

// Connections allowed before the idlest are closed: the descriptor limit
// less a reserve for log files, templates, static files and the database.
std::size_t connectionLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const auto total = static_cast<std::size_t>(limit.rlim_cur);
    // A quarter of the limit, at most 256: a limit of 1024 leaves 768 for connections, 400 leaves
    // 300.
    const std::size_t reserve = std::min<std::size_t>(total / 4, 256);
    return total - reserve;
}

// Runs `io` on this thread until it stops. An exception escaping a
// completion handler is reported and serving goes on.
void runReporting(asio::io_context& io) {
    // After an exception run() may be called again without restart(); a normal return means the
    // context was stopped or ran out of work.
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& error) {
            os::report(std::string("http: ") + error.what());
        } catch (...) {
            os::report("http: unknown failure");
        }
    }
}

// The cores this process may run on (its affinity, which taskset or a
// cgroup may narrow), so that serving threads do not preempt each other on
// a core they share.
std::size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    // hardware_concurrency() may give 0, but the callers need at least one loop.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Whether serving has a pool of blocking threads for Runs::onThread.
enum class Pool { none, blocking };

std::string serveRouted(const ServerOptions& options, Router router, Pool withPool) {
    const std::size_t threadCount =
        options.threads > 0 ? options.threads : usableCores();
    Loops loops(threadCount);
    asio::io_context& first = *loops.contexts.front();
    std::string failure;
    std::vector<tcp::endpoint> endpoints;
    try {
        endpoints = listenEndpoints(first, options.listen, failure);
    } catch (const std::exception&) {
        return "listen address \"" + options.listen + "\" has a bad port";
    }
    Acceptor acceptor(first.get_executor());
    bool open = false;
    for (const auto& endpoint : endpoints) {
        if (openAcceptor(acceptor, endpoint, failure)) {
            open = true;
            break;
        }
    }
    if (!open) return failure.empty() ? "cannot listen on " + options.listen : failure;
    // An endpoint that failed before another opened may have left its text here, which must not be
    // returned as the reason serving ended.
    failure.clear();

    std::optional<asio::thread_pool> pool;
    if (withPool == Pool::blocking) pool.emplace(std::max<std::size_t>(options.blockingThreads, 1));
    FiberPool fibers(std::make_shared<Loops>(std::move(loops)), options.fibers,
                     options.largeFibersPerThread * threadCount, options.fiberTimeout,
                     options.writeFiberTimeout);
    Loops& running = fibers.loops();
    Shared shared{std::move(router), options.limits, pool ? &*pool : nullptr, &fibers,
                  BodyBudget(options.limits.bodyBudget), {}, connectionLimit()};
    // Without a guard, run() would return at once on a loop that has no connection yet, and its
    // thread would end.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (auto& context : running.contexts) busy.push_back(asio::make_work_guard(*context));
    asio::co_spawn(first, acceptLoop(acceptor, running, shared, failure), asio::detached);
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread runs loop 0: four loops need three new threads.
    for (std::size_t i = 1; i < threadCount; ++i) {
        threads.emplace_back([context = running.contexts[i]] { runReporting(*context); });
    }
    runReporting(first);
    for (auto& thread : threads) thread.join();
    if (pool) pool->stop();
    return failure;
}

}  // namespace

std::string serve(const ServerOptions& options, Handler handler) {
    return serveRouted(options, routeAll(std::move(handler), options.placement),
                       options.placement ? Pool::blocking : Pool::none);
}

std::string serve(const ServerOptions& options, Router router) {
    return serveRouted(options, std::move(router), Pool::blocking);
}

// Members are built in declaration order and destroyed in reverse: `io` refers into `loops`, and
// `shared` points to `pool` and `fibers`, so each must stay below what it uses.
struct DirectServer::State {
    State(const ServerOptions& options, Router router)
        : loops(std::make_shared<Loops>(1)),
          io(*loops->contexts.front()),
          pool(std::max<std::size_t>(options.blockingThreads, 1)),
          fibers(loops, options.fibers, options.largeFibersPerThread, options.fiberTimeout,
                 options.writeFiberTimeout),
          shared{std::move(router), options.limits, &pool, &fibers,
                 BodyBudget(options.limits.bodyBudget), {}, SIZE_MAX} {}
    std::shared_ptr<Loops> loops;
    asio::io_context& io;
    asio::thread_pool pool;
    FiberPool fibers;
    Shared shared;
    std::size_t active = 0;
};

DirectServer::DirectServer(const ServerOptions& options, Handler handler)
    : DirectServer(options, routeAll(std::move(handler), options.placement)) {}

DirectServer::DirectServer(const ServerOptions& options, Router router)
    : state_(std::make_unique<State>(options, std::move(router))) {}

DirectServer::~DirectServer() {
    // Handlers still on the pool finish before the state is destroyed.
    state_->pool.join();
}

void DirectServer::start(int fd, std::string remoteAddress) {
    Socket socket(state_->io.get_executor());
    boost::system::error_code ec;
    socket.assign(tcp::v6(), fd, ec);
    // After a failed assign() the socket does not own `fd`, so it is closed by hand.
    if (ec) {
        ::close(fd);
        return;
    }
    // Counted before the session starts, so that its end can never take the unsigned count below
    // zero.
    ++state_->active;
    startSession(state_->shared, std::move(socket), std::move(remoteAddress),
                 [state = state_.get()] { --state->active; });
}

bool DirectServer::poll(std::chrono::milliseconds wait) {
    if (state_->active == 0) return false;
    // A context that ran out of work stays stopped, and run_one_for() would then return without
    // running anything.
    if (state_->io.stopped()) state_->io.restart();
    state_->io.run_one_for(wait);
    return state_->active > 0;
}

// Call it before serve(), which reads the soft limit once, as it starts, to set its connection
// limit.
void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace http
