/*
 * Relays bytes between clients of a loopback port and connections of its own to one IPv4 address.
 * An acceptor thread opens the far side for an accepted client and starts a pump thread that
 * serves both directions. The test steers these threads through atomic flags, while a mutex guards
 * the socket list that the acceptor extends and cutAll() walks. The local port is known from
 * construction on, before start().
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A TCP forwarder in front of the test server that can refuse connections
// (server down), cut every open one (server restart), or hang: accept
// connections and pass nothing either way (a frozen server or a cut
// network: no answer and no reset) until it goes on.
class Forwarder {
public:
    Forwarder(std::string host, unsigned port) : host_(std::move(host)), port_(port) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still zero, so the system picks a free one; getsockname then
        // reads back which.
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        localPort_ = ntohs(address.sin_port);
    }
    // The order matters: stop_ comes first, so that hung pumps leave their loop and a woken
    // acceptor returns. Shutting the listener down wakes a blocked accept. The acceptor is joined
    // before the pumps because it is the thread that adds to pumps_.
    ~Forwarder() {
        stop_ = true;
        cutAll();
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& pump : pumps_) pump.join();
    }
    unsigned port() const { return localPort_; }
    // Connections forwarded so far.
    unsigned accepted() const { return accepted_; }

    // Until this is called, a bound but not listening port refuses connections.
    void start() {
        listen(listener_, 64);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = accept(listener_, nullptr, nullptr);
                if (client < 0 || stop_) {
                    if (client >= 0) close(client);
                    return;
                }
                const int server = connectServer();
                ++accepted_;
                std::lock_guard lock(mutex_);
                sockets_.push_back(client);
                sockets_.push_back(server);
                pumps_.emplace_back([this, client, server] { pump(client, server); });
            }
        });
    }
    void hang() { hung_ = true; }
    void goOn() { hung_ = false; }
    void cutAll() {
        std::lock_guard lock(mutex_);
        // Shutdown wakes the pumps but keeps the descriptor numbers taken, so a pump still using
        // one cannot hit a newer socket.
        for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
    }

private:
    int connectServer() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }
    void pump(int a, int b) {
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buffer[16384];
        for (;;) {
            // Nothing is read while hung, so bytes already sent wait in the socket buffers and
            // pass on after goOn().
            if (hung_) {
                if (stop_) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The 20 ms limit brings an idle connection back to the hung_ check.
            const int ready = poll(fds, 2, 20);
            if (ready < 0) break;
            if (ready == 0) continue;
            bool done = false;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents == 0) continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                // Index 1 - i is the other side: what is read from a goes to b, and the reverse.
                // End of file or an error on either side ends both directions.
                if (n <= 0 || write(fds[1 - i].fd, buffer, static_cast<std::size_t>(n)) != n) done = true;
            }
            if (done) break;
        }
        shutdown(a, SHUT_RDWR);
        shutdown(b, SHUT_RDWR);
    }

    std::string host_;
    unsigned port_;
    int listener_ = -1;
    unsigned localPort_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hung_{false};
    std::atomic<unsigned> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
};

}  // namespace testing_support
