#pragma once

// A server child process in a scratch working directory, and a tiny blocking
// HTTP/1.1 client over raw sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace harness {

namespace fs = std::filesystem;

// A port that was free a moment ago: bound to port 0, read back, released.
inline unsigned short freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The scratch directory the server runs in: html/ copied from the
// repository and, unless asked otherwise, an empty log/.
class WorkDir {
public:
    explicit WorkDir(bool withLogDir = true) {
        char name[] = "/tmp/timetable-server-test-XXXXXX";
        path_ = ::mkdtemp(name);
        fs::copy(fs::path(TIMETABLE_SOURCE_DIR) / "html", path_ / "html", fs::copy_options::recursive);
        if (withLogDir) fs::create_directory(path_ / "log");
    }
    ~WorkDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The server binary running in `dir`, its standard output and error captured.
class Server {
public:
    static constexpr const char* password = "pw-not-to-show";
    static constexpr const char* taskboard = "http://board.example:8080";

    // `environment` is applied on top of the default test settings; an empty
    // value removes a variable. A `fileLimit` sets the soft and hard limits
    // on open files of the server process.
    explicit Server(const fs::path& dir, std::map<std::string, std::string> environment = {},
                    rlim_t fileLimit = 0)
        : port_(freePort()) {
        std::map<std::string, std::string> env = {
            {"TIMETABLE_LISTEN", "127.0.0.1:" + std::to_string(port_)},
            // Nothing listens there, so the database is down.
            {"TIMETABLE_DATABASE", std::string("timetable:") + password + "@tcp(127.0.0.1:" +
                                       std::to_string(freePort()) +
                                       ")/timetable?parseTime=true&charset=utf8&loc=Local"},
            {"TIMETABLE_TASKBOARD", taskboard},
        };
        for (auto& [name, value] : environment) env[name] = value;
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::close(out[0]);
            ::close(err[0]);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            if (fileLimit != 0) {
                const rlimit limit{fileLimit, fileLimit};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
            }
            for (const auto& [name, value] : env) {
                if (value.empty()) {
                    ::unsetenv(name.c_str());
                } else {
                    ::setenv(name.c_str(), value.c_str(), 1);
                }
            }
            ::execl(TIMETABLE_SERVER_BINARY, TIMETABLE_SERVER_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        stdout_ = out[0];
        stderr_ = err[0];
        ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
        ::fcntl(stderr_, F_SETFL, O_NONBLOCK);
    }

    ~Server() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdout_);
        ::close(stderr_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }
    // False once the process has ended.
    bool running() {
        int status = 0;
        if (!exited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return !exited_;
    }

    // Waits (bounded, so a broken server fails instead of hanging) until
    // `done` holds for the output so far.
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
            ::poll(fds, 2, 50);
            pump();
        }
        return true;
    }
    bool waitForStdout(const std::string& text) {
        return waitFor([&] { return out_.find(text) != std::string::npos; });
    }
    bool waitForStderr(const std::string& text) {
        return waitFor([&] { return err_.find(text) != std::string::npos; });
    }
    // "Server is listening" is printed just before the socket opens, so this
    // also waits until a connection is accepted.
    bool waitUntilListening() {
        if (!waitForStdout("Server is listening\n")) return false;
        return waitFor([&] { return accepts(); });
    }

    // The exit status once the process has ended; nullopt if it is still
    // running after the wait.
    std::optional<int> waitForExit() {
        int status = 0;
        const bool ended = waitFor([&] {
            if (!exited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            return exited_;
        });
        pump();
        if (!ended) return std::nullopt;
        return exitStatus_;
    }

    const std::string& out() {
        pump();
        return out_;
    }
    const std::string& err() {
        pump();
        return err_;
    }

private:
    bool accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    void pump() {
        char buf[4096];
        for (auto [fd, text] : {std::pair{stdout_, &out_}, std::pair{stderr_, &err_}}) {
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) text->append(buf, static_cast<size_t>(n));
        }
    }

    unsigned short port_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    bool exited_ = false;
    int exitStatus_ = -1;
    std::string out_;
    std::string err_;
};

struct Reply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                return value;
            }
        }
        return std::nullopt;
    }
};

class Connection {
public:
    explicit Connection(unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        timeval timeout{10, 0};  // a hang fails the test instead of stalling it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(const std::string& bytes) {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            rest.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Reads one answer; `head` says that it carries no body. nullopt when
    // the server closes the connection before a whole answer arrived.
    std::optional<Reply> receive(bool head = false) {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return std::nullopt;
        }
        Reply reply;
        const auto headLines = lines(buffer_.substr(0, end));
        buffer_.erase(0, end + 4);
        if (headLines.empty() || headLines[0].size() < 12) return std::nullopt;
        reply.status = std::stoi(headLines[0].substr(9, 3));
        for (std::size_t i = 1; i < headLines.size(); ++i) {
            std::string line = headLines[i];
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
        const auto length = reply.header("Content-Length");
        const std::size_t size = head || !length ? 0 : std::stoul(*length);
        while (buffer_.size() < size) {
            if (!fill()) return std::nullopt;
        }
        reply.body = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return reply;
    }

    // True when the server closed the connection with nothing more sent.
    bool closedWithoutData() { return buffer_.empty() && !fill(); }

private:
    bool fill() {
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
};

// One request on a fresh connection.
inline std::optional<Reply> request(unsigned short port, const std::string& method,
                                    const std::string& target, const std::string& body = {}) {
    Connection connection(port);
    connection.send(method + " " + target + " HTTP/1.1\r\nHost: test\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return connection.receive(method == "HEAD");
}

// Runs `client(c, connection, wrong)` for c = 0 ... connections - 1 at once,
// each on a thread with a connection of its own to `server`; returns how
// many answers were wrong, as the clients count them in `wrong`, plus the
// clients that failed outright. The server's console is read meanwhile so
// that it never blocks on a full pipe; the bound only keeps a broken server
// from hanging the test.
inline int runClients(Server& server, int connections,
                      const std::function<void(int, Connection&, std::atomic<int>&)>& client) {
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            try {
                Connection connection(server.port());
                client(c, connection, wrong);
            } catch (const std::exception&) {
                ++wrong;
            }
            ++done;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!server.waitFor([&] { return done.load() == connections; }) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    for (auto& thread : clients) thread.join();
    return wrong.load();
}

}  // namespace harness
