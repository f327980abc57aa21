#include "http/server.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "http/answers.hpp"
#include "http/mux.hpp"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
constexpr auto asTuple = asio::experimental::as_tuple(use_awaitable);

namespace {

// Bounds the handlers that run at once. Handlers run on the threads that
// also serve the sockets, and they may block on the database; with fewer
// slots than threads, some threads always remain for the sockets. A session
// that finds no free slot waits for one without holding a thread.
class HandlerSlots {
public:
    HandlerSlots(std::size_t count, asio::any_io_executor executor)
        : free_(count), executor_(std::move(executor)) {}

    bool tryTake() {
        std::lock_guard lock(mutex_);
        if (free_ == 0) return false;
        --free_;
        return true;
    }

    // Completes, in arrival order, once a slot has been handed to the caller.
    template <class Token>
    auto asyncTake(Token&& token) {
        return asio::async_initiate<Token, void()>(
            [this](auto handler) {
                Waiter waiter{asio::get_associated_executor(handler, executor_), std::move(handler)};
                std::unique_lock lock(mutex_);
                if (free_ > 0) {
                    --free_;
                    lock.unlock();
                    asio::post(waiter.executor, std::move(waiter.handler));
                    return;
                }
                waiting_.push_back(std::move(waiter));
            },
            token);
    }

    // Returns a slot, handing it straight to the longest waiter if any.
    void give() {
        std::unique_lock lock(mutex_);
        if (waiting_.empty()) {
            ++free_;
            return;
        }
        Waiter next = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        asio::post(next.executor, std::move(next.handler));
    }

private:
    struct Waiter {
        asio::any_io_executor executor;
        asio::any_completion_handler<void()> handler;
    };

    std::mutex mutex_;
    std::size_t free_;
    asio::any_io_executor executor_;
    std::deque<Waiter> waiting_;
};

struct Shared {
    Handler handler;
    std::uint64_t bodyLimit;
    HandlerSlots slots;
};

// One write, so that reports of concurrent requests do not interleave.
void reportError(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

std::string formatEndpoint(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    const std::string port = std::to_string(endpoint.port());
    if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
    return address.to_string() + ":" + port;
}

std::string httpDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday % 7],
                  utc.tm_mday, months[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    return buf;
}

bool bodyAllowed(unsigned status) {
    return status >= 200 && status != 204 && status != 304;
}

// The wire answer for `response`; `head` drops the body but keeps its length.
wire::response<wire::string_body> toWire(Response& response, bool head, bool keepAlive,
                                         bool http10) {
    if (response.status < 100 || response.status > 999) response.status = 500;
    wire::response<wire::string_body> out;
    out.version(11);
    out.result(response.status);
    const std::string_view reason = statusText(response.status);
    if (!reason.empty()) out.reason(reason);
    for (const auto& [name, value] : response.headers) {
        // The server owns framing; a line break would split the header.
        if (equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Transfer-Encoding") ||
            equalsIgnoreCase(name, "Connection") || name.empty() ||
            name.find_first_of("\r\n: ") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            continue;
        }
        out.insert(name, value);
    }
    const bool withBody = bodyAllowed(response.status);
    if (withBody && !response.body.empty() && response.findHeader("Content-Type") == nullptr) {
        out.set(wire::field::content_type, sniffContentType(response.body));
    }
    out.set(wire::field::date, httpDate());
    if (withBody) out.set(wire::field::content_length, std::to_string(response.body.size()));
    if (!keepAlive) {
        out.set(wire::field::connection, "close");
    } else if (http10) {
        out.set(wire::field::connection, "keep-alive");
    }
    if (withBody && !head) out.body() = std::move(response.body);
    return out;
}

struct Outcome {
    bool aborted = false;
    Response response;
};

Outcome runHandler(const Shared& shared, const Request& request) {
    Outcome outcome;
    try {
        shared.handler(request, outcome.response);
    } catch (const AbortRequest& abort) {
        reportError("http: request from " + request.remoteAddress + " aborted: " + abort.what());
        outcome.aborted = true;
    } catch (const std::exception& error) {
        reportError("http: handler failed serving " + request.remoteAddress + ": " + error.what());
        outcome.response = Response{};
        outcome.response.status = 500;
        outcome.response.body = "500 Internal Server Error";
    } catch (...) {
        reportError("http: handler failed serving " + request.remoteAddress);
        outcome.response = Response{};
        outcome.response.status = 500;
        outcome.response.body = "500 Internal Server Error";
    }
    return outcome;
}

Response plainError(unsigned status) {
    Response response;
    response.status = status;
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = std::to_string(status) + " " + std::string(statusText(status));
    return response;
}

awaitable<void> closeWith(tcp::socket& socket, Response response) {
    auto out = toWire(response, false, false, false);
    co_await wire::async_write(socket, out, asTuple);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<void> session(tcp::socket socket, Shared& shared) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) co_return;
    const std::string remoteAddress = formatEndpoint(peer);
    beast::flat_buffer buffer;
    for (;;) {
        wire::request_parser<wire::string_body> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(shared.bodyLimit);
        auto [headerError, headerBytes] = co_await wire::async_read_header(socket, buffer, parser, asTuple);
        if (!headerError && !parser.is_done()) {
            if (parser.get().version() >= 11 &&
                equalsIgnoreCase(parser.get()[wire::field::expect], "100-continue")) {
                static constexpr std::string_view proceed = "HTTP/1.1 100 Continue\r\n\r\n";
                co_await asio::async_write(socket, asio::buffer(proceed), asTuple);
            }
            auto [bodyError, bodyBytes] = co_await wire::async_read(socket, buffer, parser, asTuple);
            headerError = bodyError;
        }
        if (headerError) {
            if (headerError == wire::error::body_limit) {
                co_await closeWith(socket, plainError(413));
            } else if (headerError == wire::error::header_limit) {
                co_await closeWith(socket, plainError(431));
            } else if (headerError != wire::error::end_of_stream && headerError != asio::error::eof &&
                       headerError != asio::error::connection_reset &&
                       headerError != asio::error::operation_aborted) {
                co_await closeWith(socket, plainError(400));
            }
            co_return;
        }
        auto message = parser.release();
        Request request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.remoteAddress = remoteAddress;
        if (!splitTarget(request.method, request.target, request.path, request.rawQuery)) {
            co_await closeWith(socket, plainError(400));
            co_return;
        }
        for (const auto& field : message) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = std::move(message.body());
        const bool keepAlive = message.keep_alive();
        const bool http10 = message.version() < 11;

        // The handler runs right here, on the thread that read the request:
        // no hand-over to another thread and back.
        if (!shared.slots.tryTake()) co_await shared.slots.asyncTake(use_awaitable);
        Outcome outcome = runHandler(shared, request);
        shared.slots.give();
        if (outcome.aborted) {
            socket.close(ec);
            co_return;
        }
        const auto* connection = outcome.response.findHeader("Connection");
        const bool close = !keepAlive || (connection != nullptr && equalsIgnoreCase(*connection, "close"));
        auto out = toWire(outcome.response, request.method == "HEAD", !close, http10);
        auto [writeError, written] = co_await wire::async_write(socket, out, asTuple);
        if (writeError) co_return;
        if (close) {
            socket.shutdown(tcp::socket::shutdown_send, ec);
            co_return;
        }
    }
}

bool isResourceShortage(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec.value() == ENFILE;
}

awaitable<void> acceptLoop(tcp::acceptor& acceptor, asio::io_context& io, Shared& shared,
                           std::string& failure) {
    asio::steady_timer pause(io);
    auto delay = std::chrono::milliseconds(0);
    for (;;) {
        // A session has one operation pending at a time, so it needs no strand.
        auto [ec, socket] = co_await acceptor.async_accept(io, asTuple);
        if (ec) {
            if (!isResourceShortage(ec)) {
                failure = ec.message();
                io.stop();
                co_return;
            }
            // Out of descriptors or memory: wait for connections to close
            // instead of spinning on the failing accept.
            delay = delay.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(delay * 2, std::chrono::milliseconds(1000));
            pause.expires_after(delay);
            co_await pause.async_wait(asTuple);
            continue;
        }
        delay = std::chrono::milliseconds(0);
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto executor = socket.get_executor();
        asio::co_spawn(executor, session(std::move(socket), shared), [](std::exception_ptr thrown) {
            // A session that fails ends its connection only, never the server.
            if (!thrown) return;
            try {
                std::rethrow_exception(thrown);
            } catch (const std::exception& error) {
                reportError(std::string("http: connection failed: ") + error.what());
            } catch (...) {
                reportError("http: connection failed");
            }
        });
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

bool openAcceptor(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, std::string& error) {
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec && endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        acceptor.close(ec);
        return false;
    }
    return true;
}

}  // namespace

std::string serve(const ServerOptions& options, Handler handler) {
    const std::size_t threadCount = std::max<std::size_t>(options.threads, 1);
    asio::io_context io(static_cast<int>(threadCount));
    std::string failure;
    std::vector<tcp::endpoint> endpoints;
    try {
        endpoints = listenEndpoints(io, options.listen, failure);
    } catch (const std::exception&) {
        return "listen address \"" + options.listen + "\" has a bad port";
    }
    tcp::acceptor acceptor(io);
    bool open = false;
    for (const auto& endpoint : endpoints) {
        if (openAcceptor(acceptor, endpoint, failure)) {
            open = true;
            break;
        }
    }
    if (!open) return failure.empty() ? "cannot listen on " + options.listen : failure;
    failure.clear();

    const std::size_t slots = std::clamp<std::size_t>(options.handlerSlots, 1, threadCount);
    Shared shared{std::move(handler), options.bodyLimit, HandlerSlots(slots, io.get_executor())};
    asio::co_spawn(io, acceptLoop(acceptor, io, shared, failure), asio::detached);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < threadCount; ++i) threads.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& thread : threads) thread.join();
    return failure;
}

void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace http
