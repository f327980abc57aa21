// What the two floor servers share: their two fixed answers, the listening
// socket, and the split of received bytes into request heads.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace floor_answers {

struct Answers {
    std::string small;  // the JSON answer, head and body
    std::string file;   // the static file's answer, head and body
};

inline std::string answerOf(const char* path, std::string_view type) {
    std::string body;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    char chunk[4096];
    ssize_t got = fd < 0 ? -1 : 0;
    while (fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0) body.append(chunk, static_cast<std::size_t>(got));
    if (got < 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    ::close(fd);
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: ";
    answer.append(type).append("\r\nContent-Length: ").append(std::to_string(body.size()));
    answer.append("\r\n\r\n").append(body);
    return answer;
}

inline Answers load(const char* small, const char* file) {
    return {answerOf(small, "application/json"), answerOf(file, "text/plain; charset=utf-8")};
}

// A TCP socket listening on 127.0.0.1:port; `flags` go to socket().
inline int listenOn(int port, int flags) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4096) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return fd;
}

struct Setup {
    Answers answers;
    int listener;
};

// The answers and the listening socket from the command line
// PORT SMALL_BODY FILE_BODY; `flags` go to socket().
inline Setup fromArguments(int argc, char** argv, int flags) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT SMALL_BODY FILE_BODY\n", argv[0]);
        std::exit(2);
    }
    Answers answers = load(argv[2], argv[3]);
    return {std::move(answers), listenOn(std::atoi(argv[1]), flags)};
}

// Takes every complete request head off the front of `in` and appends its
// answer to `out`; a partial head stays in `in`.
inline void answerHeads(const Answers& answers, std::string& in, std::string& out) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = in.find("\r\n\r\n", start);
        if (end == std::string::npos) break;
        const std::string_view head(in.data() + start, end - start);
        const std::size_t space = head.find(' ');
        const bool file = space != std::string_view::npos && head.substr(space + 1).starts_with("/static/");
        out.append(file ? answers.file : answers.small);
        start = end + 4;
    }
    in.erase(0, start);
}

}  // namespace floor_answers
