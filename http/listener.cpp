/*
 * Gets from a listen string to running sessions: the string becomes endpoints, an acceptor is
 * opened on an endpoint, and the accept loop then turns each connection into a session on one of
 * the loops. Setup errors come back as text through an out parameter. The accept loop reports a
 * fatal error the same way, but rides out shortages of descriptors or memory by closing idle
 * connections and pausing.
 */
#include "http/listener.hpp"

#include <algorithm>
#include <cerrno>

#include "os/report.hpp"

namespace http {

namespace {

std::string formatEndpoint(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    const std::string port = std::to_string(endpoint.port());
    if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
    return address.to_string() + ":" + port;
}

bool isResourceShortage(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec.value() == ENFILE;
}

}  // namespace

awaitable<void> acceptLoop(Acceptor& acceptor, Loops& loops, Shared& shared, std::string& failure) {
    Timer pause(co_await asio::this_coro::executor);
    auto delay = std::chrono::milliseconds(0);
    for (;;) {
        // The connection runs on the next loop; the registry closes it
        // through that loop.
        auto [ec, socket] = co_await acceptor.async_accept(loops.next(), asTuple);
        // The client gave up before it was accepted; the listening socket itself is fine.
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
            // The pause is 1 ms after closing something; otherwise it starts at 5 ms and doubles,
            // 10, 20 and so on, up to 1000. A nonzero delay also marks a shortage already
            // reported, so the log gets one line until an accept succeeds.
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
        // The peer may already be gone, leaving no address to serve under; the socket closes as it
        // goes out of scope.
        if (ignored) continue;
        startSession(shared, std::move(socket), formatEndpoint(peer), [] {});
    }
}

// The endpoints that `listen` names; an empty host means every address.
std::vector<tcp::endpoint> listenEndpoints(asio::io_context& io, const std::string& listen,
                                           std::string& error) {
    // The last colon splits off the port, since an IPv6 host has colons too: "[::1]:8080" gives
    // "[::1]" and "8080", and the brackets are then stripped for the resolver.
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
    // Must come before bind: it lets the IPv6 wildcard socket take IPv4 connections as well,
    // whatever the system default.
    if (!ec && endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        // Saved first, because close overwrites ec.
        error = ec.message();
        acceptor.close(ec);
        return false;
    }
    return true;
}

}  // namespace http
