#include "http/session.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <optional>
#include <vector>

#include "http/answers.hpp"
#include "http/handler_placement.hpp"
#include "http/wire.hpp"

namespace http {

namespace beast = boost::beast;
namespace wire = boost::beast::http;

namespace {

// Bytes asked of the socket per read: of a request head (and what a client
// sends along with it), and of a body. A connection's buffer holds one
// head's worth between requests, so that thousands of idle connections
// cost little memory.
constexpr std::size_t headChunk = 8 * 1024;
constexpr std::size_t readChunk = 64 * 1024;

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
        if (!toRequest(message, request)) {
            co_await closeWith(stream, shared.limits.writeTimeout, plainError(400));
            co_return;
        }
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
            outcome = co_await runOnFiber(*shared.fibers, dispatch.handler, request, runs, use_awaitable);
        } else if (runs == Runs::onThread && shared.pool != nullptr) {
            outcome = co_await runOnPool(*shared.pool, dispatch.handler, request, use_awaitable);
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

}  // namespace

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

}  // namespace http
