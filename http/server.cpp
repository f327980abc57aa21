#include "http/server.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/answers.hpp"
#include "http/deadline.hpp"
#include "http/fibers.hpp"
#include "http/loops.hpp"
#include "http/mux.hpp"
#include "os/report.hpp"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// Every connection, coroutine and timer runs on one event loop, run by one
// thread: its executor is named outright, with no strand and no type erasure.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;
template <class T>
using awaitable = asio::awaitable<T, Executor>;
constexpr asio::use_awaitable_t<Executor> use_awaitable;
constexpr auto asTuple = asio::experimental::as_tuple(use_awaitable);

namespace {

using namespace std::string_view_literals;

// Bytes asked of the socket per read: of a request head (and what a client
// sends along with it), and of a body. A connection's buffer holds one
// head's worth between requests, so that thousands of idle connections
// cost little memory.
constexpr std::size_t headChunk = 8 * 1024;
constexpr std::size_t readChunk = 64 * 1024;

// The request bodies held in memory by all connections together.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t total) : total_(total) {}

    bool tryTake(std::uint64_t bytes) {
        std::uint64_t used = used_.load();
        do {
            if (bytes > total_ || used > total_ - bytes) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void give(std::uint64_t bytes) { used_ -= bytes; }
    std::uint64_t total() const { return total_; }

private:
    const std::uint64_t total_;
    std::atomic<std::uint64_t> used_{0};
};

// What one request holds of the budget; given back when it goes.
class Reservation {
public:
    explicit Reservation(BodyBudget& budget) : budget_(budget) {}
    ~Reservation() { budget_.give(bytes_); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    void add(std::uint64_t bytes) { bytes_ += bytes; }
    std::uint64_t bytes() const { return bytes_; }

private:
    BodyBudget& budget_;
    std::uint64_t bytes_ = 0;
};

// A socket whose reads and writes end, with the socket closed, once the
// time set for them has passed; one deadline per connection watches the
// time, so a request costs no timer operation of its own.
class Stream {
public:
    using executor_type = Executor;

    explicit Stream(Socket socket)
        : socket_(std::move(socket)), deadline_(socket_.get_executor().context(), [this] {
              boost::system::error_code ignored;
              socket_.close(ignored);
          }) {}

    executor_type get_executor() { return socket_.get_executor(); }
    Socket& socket() { return socket_; }

    void expires_after(Clock::duration timeout) { deadline_.expiresAfter(timeout); }
    void expires_at(Clock::time_point due) { deadline_.expiresAt(due); }
    void expires_never() { deadline_.expiresNever(); }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return socket_.async_read_some(buffers, std::forward<Token>(token));
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return socket_.async_write_some(buffers, std::forward<Token>(token));
    }

private:
    Socket socket_;
    Deadline deadline_;
};

struct Connection {
    explicit Connection(Socket socket) : stream(std::move(socket)) {}
    Stream stream;
    std::string remoteAddress;
    // Guarded by the registry's mutex: waiting for the first byte of a request.
    bool idle = false;
    Clock::time_point idleSince;
    std::list<std::shared_ptr<Connection>>::iterator position;
};

// The open connections, so that the idlest can be closed when descriptors
// run short.
class Registry {
public:
    std::size_t add(const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(mutex_);
        connection->position = live_.insert(live_.end(), connection);
        return live_.size();
    }
    void remove(Connection& connection) {
        std::lock_guard lock(mutex_);
        live_.erase(connection.position);
    }
    void setIdle(Connection& connection, bool idle) {
        std::lock_guard lock(mutex_);
        connection.idle = idle;
        if (idle) connection.idleSince = Clock::now();
    }

    // Closes up to `count` connections that wait for a request, the longest
    // waiting first; returns how many it closed.
    std::size_t closeIdlest(std::size_t count) {
        std::vector<std::shared_ptr<Connection>> idle;
        {
            std::lock_guard lock(mutex_);
            for (const auto& connection : live_) {
                if (connection->idle) idle.push_back(connection);
            }
            count = std::min(count, idle.size());
            std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                              [](const auto& a, const auto& b) { return a->idleSince < b->idleSince; });
            idle.resize(count);
            for (const auto& connection : idle) connection->idle = false;
        }
        // A socket is only touched on its own event loop.
        for (auto& connection : idle) {
            auto executor = connection->stream.get_executor();
            asio::post(executor, [connection = std::move(connection)] {
                boost::system::error_code ignored;
                connection->stream.socket().close(ignored);
            });
        }
        return count;
    }

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Connection>> live_;
};

struct Shared {
    // Finds each request's handler and where it runs.
    Router route;
    Limits limits;
    asio::thread_pool* pool;
    FiberPool* fibers;
    BodyBudget budget;
    Registry registry;
    // Beyond this many connections the idlest are closed, so that handlers
    // keep descriptors for the files they open.
    std::size_t connectionLimit;
};

std::string formatEndpoint(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    const std::string port = std::to_string(endpoint.port());
    if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
    return address.to_string() + ":" + port;
}

bool bodyAllowed(unsigned status) {
    return status >= 200 && status != 204 && status != 304;
}

// An answer as it goes on the wire: its status line and header fields, then
// its body.
struct WireAnswer {
    std::string head;
    std::string body;

    std::array<asio::const_buffer, 2> buffers() const { return {asio::buffer(head), asio::buffer(body)}; }
};

void appendField(std::string& head, std::string_view name, std::string_view value) {
    head.append(name).append(": "sv).append(value).append("\r\n"sv);
}

// False when a header would not stay one line with one name: a byte at a
// time, as the sets are tiny.
bool safeHeader(std::string_view name, std::string_view value) {
    for (const char c : name) {
        if (c == '\r' || c == '\n' || c == ':' || c == ' ') return false;
    }
    for (const char c : value) {
        if (c == '\r' || c == '\n') return false;
    }
    return true;
}

// The wire answer for `response`; `head` drops the body but keeps its
// length, and a HEAD answer without a body states no length at all. `out`
// may be reused: its head keeps its capacity.
void toWire(Response& response, bool head, bool keepAlive, bool http10, WireAnswer& out) {
    if (response.status < 100 || response.status > 999) response.status = 500;
    std::string& text = out.head;
    text.clear();
    text.reserve(192);
    std::string_view reason = statusText(response.status);
    if (reason.empty()) reason = "<unknown-status>";
    text.append("HTTP/1.1 "sv).append(std::to_string(response.status)).append(" "sv).append(reason).append("\r\n"sv);
    for (const auto& [name, value] : response.headers) {
        // The server owns framing; a line break would split the header.
        if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding") ||
            beast::iequals(name, "Connection") || name.empty() ||
            !safeHeader(name, value)) {
            continue;
        }
        appendField(text, name, value);
    }
    const bool withBody = bodyAllowed(response.status);
    if (withBody && !response.body.empty() && response.findHeader("Content-Type") == nullptr) {
        appendField(text, "Content-Type", sniffContentType(response.body));
    }
    appendField(text, "Date", currentHttpDate());
    if (withBody && !(head && response.body.empty())) {
        appendField(text, "Content-Length", std::to_string(response.body.size()));
    }
    if (!keepAlive) {
        appendField(text, "Connection", "close");
    } else if (http10) {
        appendField(text, "Connection", "keep-alive");
    }
    text.append("\r\n"sv);
    out.body.clear();
    if (withBody && !head) out.body = std::move(response.body);
}

struct Outcome {
    bool aborted = false;
    Response response;
    // Held until the answer is sent (a large fiber slot).
    std::shared_ptr<void> hold;
};

Outcome runHandler(const Handler& handler, const Request& request) {
    Outcome outcome;
    try {
        handler(request, outcome.response);
    } catch (const AbortRequest& abort) {
        os::report("http: request from " + request.remoteAddress + " aborted: " + abort.what());
        outcome.aborted = true;
    } catch (const std::exception& error) {
        os::report("http: handler failed serving " + request.remoteAddress + ": " + error.what());
        outcome.response = Response{};
        outcome.response.status = 500;
        outcome.response.body = "500 Internal Server Error";
    } catch (...) {
        os::report("http: handler failed serving " + request.remoteAddress);
        outcome.response = Response{};
        outcome.response.status = 500;
        outcome.response.body = "500 Internal Server Error";
    }
    return outcome;
}

// Runs the handler on the pool and resumes the caller on its own executor.
// A plain post each way: a coroutine spawned on the pool would add a second
// hop through the pool's queue when it ends, waking another of its threads.
template <class Token>
auto runOnPool(const Shared& shared, const Handler& serving, const Request& request, Token&& token) {
    return asio::async_initiate<Token, void(Outcome)>(
        [&shared, &serving, &request](auto handler) {
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(*shared.pool, [&serving, &request, handler = std::move(handler),
                                      work = std::move(work)]() mutable {
                Outcome outcome = runHandler(serving, request);
                auto executor = work.get_executor();
                asio::post(executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                    std::move(handler)(std::move(outcome));
                });
                work.reset();
            });
        },
        token);
}

// Runs the handler on a fiber and resumes the caller on its own executor.
template <class Token>
auto runOnFiber(const Shared& shared, const Handler& serving, const Request& request, Runs runs,
                Token&& token) {
    return asio::async_initiate<Token, void(Outcome)>(
        [&shared, &serving, &request, runs](auto handler) {
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            // The fiber starts on the loop of the connection.
            auto& near = work.get_executor().context();
            shared.fibers->post(FiberPool::Job([&serving, &request, handler = std::move(handler),
                                                work = std::move(work)](std::shared_ptr<void> slot) mutable {
                Outcome outcome = runHandler(serving, request);
                outcome.hold = std::move(slot);
                auto executor = work.get_executor();
                asio::post(executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                    std::move(handler)(std::move(outcome));
                });
                work.reset();
            }), runs == Runs::onFiberLarge, near);
        },
        token);
}

// Counts the lines of a request header as its bytes arrive, so that a
// header of very many short fields is refused before it is parsed.
class LineCounter {
public:
    // Takes the bytes after those already seen; false once there are more
    // than `limit` lines before the blank line that ends the header.
    bool take(std::string_view bytes, std::size_t limit) {
        while (!ended_ && !bytes.empty()) {
            const std::size_t feed = bytes.find('\n');
            const std::string_view text = bytes.substr(0, feed);
            length_ += text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
            if (feed == std::string_view::npos) break;
            bytes.remove_prefix(feed + 1);
            // Empty lines before the request line are not the end.
            if (length_ == 0 && lines_ > 0) ended_ = true;
            if (length_ > 0) ++lines_;
            length_ = 0;
            if (lines_ > limit) return false;
        }
        return true;
    }

private:
    std::size_t lines_ = 0;
    std::size_t length_ = 0;
    bool ended_ = false;
};

// The answer a parse failure gets before the connection closes.
unsigned statusForParseError(const boost::system::error_code& ec) {
    if (ec == wire::error::body_limit) return 413;
    if (ec == wire::error::header_limit) return 431;
    return 400;
}

using Parser = wire::request_parser<wire::string_body>;

// Reading ends in one of these: a whole request, a silent close (the
// client went away or timed out), or a status to answer before closing.
struct ReadResult {
    bool complete = false;
    unsigned status = 0;
};

constexpr ReadResult readComplete{true, 0};
constexpr ReadResult readGone{false, 0};
constexpr ReadResult answerWith(unsigned status) { return {false, status}; }

// Takes `bytes` of the budget, waiting for room at most the body time-out.
awaitable<bool> takeBudget(Shared& shared, Reservation& reservation, std::uint64_t bytes) {
    if (bytes > shared.budget.total()) co_return false;
    const auto deadline = Clock::now() + shared.limits.bodyTimeout;
    Timer pause(co_await asio::this_coro::executor);
    while (!shared.budget.tryTake(bytes)) {
        if (Clock::now() >= deadline) co_return false;
        pause.expires_after(std::chrono::milliseconds(20));
        co_await pause.async_wait(asTuple);
    }
    reservation.add(bytes);
    co_return true;
}

// Feeds the buffered bytes to the parser; false with `ec` set on a parse
// failure. Anything the parser throws is reported and ends up as a failure
// too.
bool feed(const Connection& connection, Parser& parser, beast::flat_buffer& buffer,
          boost::system::error_code& ec) {
    ec = {};
    if (buffer.size() == 0) return true;
    try {
        buffer.consume(parser.put(buffer.data(), ec));
    } catch (const std::exception& error) {
        os::report("http: request from " + connection.remoteAddress + " refused: " + error.what());
        ec = wire::error::bad_value;
    }
    if (ec == wire::error::need_more) ec = {};
    return !ec;
}

// Reads one request into `parser`, within the limits and time-outs.
awaitable<ReadResult> readRequest(Connection& connection, beast::flat_buffer& buffer, Parser& parser,
                                  Shared& shared, Reservation& reservation) {
    const Limits& limits = shared.limits;
    auto& stream = connection.stream;
    parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(limits.headerLimit, UINT32_MAX)));
    parser.body_limit(limits.bodyLimit);

    if (buffer.size() == 0) {
        shared.registry.setIdle(connection, true);
        stream.expires_after(limits.idleTimeout);
        if (buffer.capacity() > headChunk) buffer.shrink_to_fit();
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(headChunk), asTuple);
        shared.registry.setIdle(connection, false);
        if (ec) co_return readGone;
        buffer.commit(n);
    }

    // The header, due within its time-out from its first byte.
    const auto headerDue = Clock::now() + limits.headerTimeout;
    LineCounter lines;
    std::size_t counted = 0;  // the buffered bytes that `lines` has seen
    boost::system::error_code ec;
    for (;;) {
        const auto* data = static_cast<const char*>(buffer.data().data());
        if (!lines.take(std::string_view(data + counted, buffer.size() - counted), limits.headerFields + 1)) {
            co_return answerWith(431);
        }
        if (!feed(connection, parser, buffer, ec)) co_return answerWith(statusForParseError(ec));
        // The parser takes from the front; what is left has been counted.
        counted = buffer.size();
        if (parser.is_header_done()) break;
        if (buffer.size() >= limits.headerLimit) co_return answerWith(431);
        stream.expires_at(headerDue);
        auto [readError, n] = co_await stream.async_read_some(
            buffer.prepare(std::min(headChunk, limits.headerLimit - buffer.size())), asTuple);
        if (readError) co_return readGone;
        buffer.commit(n);
    }
    if (parser.is_done()) co_return readComplete;

    // The body: room in the budget first, then progress within the body
    // time-out for every read.
    const auto length = parser.content_length();
    const bool chunked = !length;
    if (!co_await takeBudget(shared, reservation,
                             chunked ? std::min<std::uint64_t>(readChunk, limits.bodyLimit) : *length)) {
        co_return answerWith(503);
    }
    auto& header = parser.get();
    if (header.version() >= 11 && beast::iequals(header[wire::field::expect], "100-continue")) {
        static constexpr std::string_view proceed = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.expires_after(limits.writeTimeout);
        auto [writeError, written] = co_await asio::async_write(stream, asio::buffer(proceed), asTuple);
        if (writeError) co_return readGone;
    }
    parser.eager(true);
    for (;;) {
        if (!feed(connection, parser, buffer, ec)) co_return answerWith(statusForParseError(ec));
        if (parser.is_done()) break;
        // Chunk header lines and trailer fields collect in the buffer.
        if (buffer.size() >= limits.headerLimit) co_return answerWith(431);
        if (chunked) {
            const std::uint64_t held = parser.get().body().capacity() + readChunk;
            if (held > reservation.bytes() &&
                !co_await takeBudget(shared, reservation, std::max(held, 2 * reservation.bytes()) - reservation.bytes())) {
                co_return answerWith(503);
            }
        }
        stream.expires_after(limits.bodyTimeout);
        auto [readError, n] = co_await stream.async_read_some(
            buffer.prepare(std::min(readChunk, limits.headerLimit - buffer.size())), asTuple);
        if (readError) co_return readGone;
        buffer.commit(n);
    }
    if (std::distance(header.begin(), header.end()) > static_cast<std::ptrdiff_t>(limits.headerFields)) {
        co_return answerWith(431);
    }
    co_return readComplete;
}

awaitable<void> closeWith(Stream& stream, std::chrono::milliseconds timeout, Response response) {
    WireAnswer out;
    toWire(response, false, false, false, out);
    stream.expires_after(timeout);
    co_await asio::async_write(stream, out.buffers(), asTuple);
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Drops what a request left beyond a small one's room, as the connection
// keeps it while it waits for the next: its header fields, and any text
// that grew long.
void keepSmall(Request& request) {
    constexpr std::size_t text = 256;
    constexpr std::size_t fields = 8;
    for (std::string* kept : {&request.method, &request.target, &request.path, &request.rawQuery}) {
        if (kept->capacity() > text) std::string().swap(*kept);
    }
    if (request.headers.capacity() > fields) {
        std::vector<std::pair<std::string, std::string>>().swap(request.headers);
    } else {
        request.headers.clear();
    }
}

awaitable<void> serveConnection(Connection& connection, Shared& shared) {
    auto& stream = connection.stream;
    beast::flat_buffer buffer;
    // Kept across the connection's requests, so that their short strings
    // and the answer's head reuse what the first request allocated (see
    // keepSmall).
    Request request;
    request.remoteAddress = connection.remoteAddress;
    WireAnswer out;
    for (;;) {
        Reservation reservation(shared.budget);
        Parser parser;
        const ReadResult read = co_await readRequest(connection, buffer, parser, shared, reservation);
        if (!read.complete) {
            if (read.status != 0) co_await closeWith(stream, shared.limits.writeTimeout, plainError(read.status));
            co_return;
        }
        auto message = parser.release();
        request.method.assign(message.method_string());
        request.target.assign(message.target());
        if (!splitTarget(request.method, request.target, request.path, request.rawQuery)) {
            co_await closeWith(stream, shared.limits.writeTimeout, plainError(400));
            co_return;
        }
        request.headers.clear();
        for (const auto& field : message) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = std::move(message.body());
        const bool keepAlive = message.keep_alive();
        const bool http10 = message.version() < 11;
        message = {};

        // Handlers that wait on the database run on fibers, those that
        // hold their thread long on the pool, the others right here.
        stream.expires_never();
        Outcome outcome;
        const Dispatch dispatch = shared.route(request);
        const Runs runs = dispatch.runs;
        if ((runs == Runs::onFiber || runs == Runs::onFiberLarge) && shared.fibers != nullptr) {
            outcome = co_await runOnFiber(shared, dispatch.handler, request, runs, use_awaitable);
        } else if (runs == Runs::onThread && shared.pool != nullptr) {
            outcome = co_await runOnPool(shared, dispatch.handler, request, use_awaitable);
        } else {
            outcome = runHandler(dispatch.handler, request);
        }
        // Assigning an empty string would keep the buffer: swapped out, it
        // is freed.
        std::string().swap(request.body);
        if (outcome.aborted) co_return;
        const auto* close = outcome.response.findHeader("Connection");
        const bool closing = !keepAlive || (close != nullptr && beast::iequals(*close, "close"));
        toWire(outcome.response, request.method == "HEAD", !closing, http10, out);
        stream.expires_after(shared.limits.writeTimeout);
        auto [writeError, written] = co_await asio::async_write(stream, out.buffers(), asTuple);
        // A large answer is not kept while the connection waits.
        std::string().swap(out.body);
        keepSmall(request);
        if (writeError) co_return;
        if (closing) {
            boost::system::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
    }
}

awaitable<void> session(std::shared_ptr<Connection> connection, Shared& shared) {
    struct Leave {
        Shared& shared;
        Connection& connection;
        ~Leave() { shared.registry.remove(connection); }
    } leave{shared, *connection};
    try {
        co_await serveConnection(*connection, shared);
    } catch (const std::exception& error) {
        os::report("http: connection from " + connection->remoteAddress + " failed: " + error.what());
    }
    boost::system::error_code ignored;
    connection->stream.socket().close(ignored);
}

// Serves `socket` on its own until the connection ends, then calls `ended`.
template <class Ended>
void startSession(Shared& shared, Socket socket, std::string remoteAddress, Ended ended) {
    auto connection = std::make_shared<Connection>(std::move(socket));
    connection->remoteAddress = std::move(remoteAddress);
    const std::size_t open = shared.registry.add(connection);
    if (open > shared.connectionLimit) shared.registry.closeIdlest(open - shared.connectionLimit);
    auto executor = connection->stream.get_executor();
    asio::co_spawn(executor, session(std::move(connection), shared), [ended](std::exception_ptr thrown) {
        ended();
        // A session that fails ends its connection only, never the server.
        if (!thrown) return;
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            os::report(std::string("http: connection failed: ") + error.what());
        } catch (...) {
            os::report("http: connection failed");
        }
    });
}

bool isResourceShortage(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec.value() == ENFILE;
}

awaitable<void> acceptLoop(Acceptor& acceptor, Loops& loops, Shared& shared, std::string& failure) {
    Timer pause(co_await asio::this_coro::executor);
    auto delay = std::chrono::milliseconds(0);
    for (;;) {
        // The connection runs on the next loop; the registry closes it
        // through that loop.
        auto [ec, socket] = co_await acceptor.async_accept(loops.next(), asTuple);
        if (ec == asio::error::connection_aborted) continue;
        if (ec) {
            if (!isResourceShortage(ec)) {
                failure = ec.message();
                loops.stop();
                co_return;
            }
            // Out of descriptors or memory: make room by closing the
            // connections idle longest; with none idle, wait for some to
            // end instead of spinning on the failing accept.
            if (delay.count() == 0) os::report("http: accept failed: " + ec.message() + "; closing idle connections");
            const std::size_t closed = shared.registry.closeIdlest(16);
            delay = closed > 0 ? std::chrono::milliseconds(1)
                    : delay.count() == 0 ? std::chrono::milliseconds(5)
                                         : std::min(delay * 2, std::chrono::milliseconds(1000));
            pause.expires_after(delay);
            co_await pause.async_wait(asTuple);
            continue;
        }
        delay = std::chrono::milliseconds(0);
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        const auto peer = socket.remote_endpoint(ignored);
        if (ignored) continue;
        startSession(shared, std::move(socket), formatEndpoint(peer), [] {});
    }
}

// The endpoints that `listen` names; an empty host means every address.
std::vector<tcp::endpoint> listenEndpoints(asio::io_context& io, const std::string& listen,
                                           std::string& error) {
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos) {
        error = "listen address \"" + listen + "\" has no port";
        return {};
    }
    std::string host = listen.substr(0, colon);
    const std::string port = listen.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) {
        const auto number = static_cast<unsigned short>(std::stoul(port.empty() ? "0" : port));
        return {tcp::endpoint(tcp::v6(), number), tcp::endpoint(tcp::v4(), number)};
    }
    tcp::resolver resolver(io);
    boost::system::error_code ec;
    const auto results = resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) {
        error = "listen address \"" + listen + "\": " + ec.message();
        return {};
    }
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    return endpoints;
}

bool openAcceptor(Acceptor& acceptor, const tcp::endpoint& endpoint, std::string& error) {
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec && endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        acceptor.close(ec);
        return false;
    }
    return true;
}

// Connections allowed before the idlest are closed: the descriptor limit
// less a reserve for log files, templates, static files and the database.
std::size_t connectionLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const auto total = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t reserve = std::min<std::size_t>(total / 4, 256);
    return total - reserve;
}

// Runs `io` on this thread until it stops. An exception escaping a
// completion handler is reported and serving goes on.
void runReporting(asio::io_context& io) {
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
    return std::max(1u, std::thread::hardware_concurrency());
}

// The one handler of serve(options, handler), run where `placement` says.
Router routeAll(Handler handler, std::function<Runs(const Request&)> placement) {
    auto only = std::make_shared<const Handler>(std::move(handler));
    return [only, placement = std::move(placement)](const Request& request) {
        return Dispatch{referTo(*only), placement ? placement(request) : Runs::here};
    };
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
    failure.clear();

    std::optional<asio::thread_pool> pool;
    if (withPool == Pool::blocking) pool.emplace(std::max<std::size_t>(options.blockingThreads, 1));
    FiberPool fibers(std::make_shared<Loops>(std::move(loops)), options.fibers,
                     options.largeFibersPerThread * threadCount, options.fiberTimeout);
    Loops& running = fibers.loops();
    Shared shared{std::move(router), options.limits, pool ? &*pool : nullptr, &fibers,
                  BodyBudget(options.limits.bodyBudget), {}, connectionLimit()};
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (auto& context : running.contexts) busy.push_back(asio::make_work_guard(*context));
    asio::co_spawn(first, acceptLoop(acceptor, running, shared, failure), asio::detached);
    std::vector<std::thread> threads;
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

struct DirectServer::State {
    State(const ServerOptions& options, Router router)
        : loops(std::make_shared<Loops>(1)),
          io(*loops->contexts.front()),
          pool(std::max<std::size_t>(options.blockingThreads, 1)),
          fibers(loops, options.fibers, options.largeFibersPerThread, options.fiberTimeout),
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
    state_->pool.join();
}

void DirectServer::start(int fd, std::string remoteAddress) {
    Socket socket(state_->io.get_executor());
    boost::system::error_code ec;
    socket.assign(tcp::v6(), fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    ++state_->active;
    startSession(state_->shared, std::move(socket), std::move(remoteAddress),
                 [state = state_.get()] { --state->active; });
}

bool DirectServer::poll(std::chrono::milliseconds wait) {
    if (state_->active == 0) return false;
    if (state_->io.stopped()) state_->io.restart();
    state_->io.run_one_for(wait);
    return state_->active > 0;
}

void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace http
