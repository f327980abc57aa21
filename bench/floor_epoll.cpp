// The floor of this machine for an HTTP answer: one thread, level-triggered
// epoll, and per request one read and one write of a fixed answer. Nothing
// is parsed beyond the end of each request head, nothing is looked up,
// nothing is logged: what it costs per request is what the loopback sockets
// and the kernel cost, and no server can go below it on the same sockets.
//
// A request whose path starts with /static/ gets the file FILE_BODY, every
// other one the JSON text SMALL_BODY, each behind a plain 200 head.
// Requests are GETs without a body (what wrk sends in the read cases).
//
// Usage: bench-floor-epoll PORT SMALL_BODY FILE_BODY   (listens on 127.0.0.1)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "floor_answers.hpp"

namespace {

struct Connection {
    std::string in;   // bytes of a request head not yet complete
    std::string out;  // answer bytes the socket has not taken yet
    bool waitsToWrite = false;
};

void watch(int epoll, int fd, std::uint32_t events, int operation) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll, operation, fd, &event) != 0) {
        std::perror("epoll_ctl");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto [answers, listener] = floor_answers::fromArguments(argc, argv, SOCK_NONBLOCK);
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    watch(epoll, listener, EPOLLIN, EPOLL_CTL_ADD);

    std::unordered_map<int, Connection> connections;
    epoll_event events[256];
    static char buffer[64 * 1024];
    for (;;) {
        const int ready = ::epoll_wait(epoll, events, 256, -1);
        if (ready < 0 && errno != EINTR) {
            std::perror("epoll_wait");
            return 1;
        }
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                for (;;) {
                    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (accepted < 0) break;
                    const int on = 1;
                    ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    watch(epoll, accepted, EPOLLIN, EPOLL_CTL_ADD);
                    connections[accepted] = Connection{};
                }
                continue;
            }
            Connection& connection = connections[fd];
            bool closed = false;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    closed = true;
                } else if (got > 0) {
                    connection.in.append(buffer, static_cast<std::size_t>(got));
                    floor_answers::answerHeads(answers, connection.in, connection.out);
                }
            }
            if (!closed && !connection.out.empty()) {
                const ssize_t sent = ::write(fd, connection.out.data(), connection.out.size());
                if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    closed = true;
                } else {
                    if (sent > 0) connection.out.erase(0, static_cast<std::size_t>(sent));
                    const bool waits = !connection.out.empty();
                    if (waits != connection.waitsToWrite) {
                        watch(epoll, fd, waits ? EPOLLIN | EPOLLOUT : EPOLLIN, EPOLL_CTL_MOD);
                        connection.waitsToWrite = waits;
                    }
                }
            }
            if (closed) {
                ::close(fd);
                connections.erase(fd);
            }
        }
    }
}
