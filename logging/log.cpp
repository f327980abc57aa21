#include "logging/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "logging/lines.hpp"
#include "waiting/waiter.hpp"

namespace logging {

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// The log files of the request and error lines, by their place in `paths`.
enum File : int { none = -1, apiFile, urlFile, errorFile };
constexpr const char* paths[] = {apiLogFile, urlLogFile, errorLogFile};
constexpr std::string_view names[] = {"API", "URL", "Error"};

// The lines not yet written, in the order they were made: the console
// text, the text of each log file, and one mark per entry (a console line
// and, where it has one, its log-file line) that tells where each ends, so
// that trouble with a file puts its console lines right after the entry
// whose line was lost, as when every line was written on its own.
struct Batch {
    struct Mark {
        std::size_t consoleEnd;
        File file;
        std::size_t fileEnd;
        std::tm time;
    };
    std::string console;
    std::string files[3];
    std::vector<Mark> marks;

    void clear() {
        // Kept for the next lines, unless a long path made them large.
        constexpr std::size_t kept = 64 * 1024;
        const auto empty = [&](std::string& text) {
            if (text.capacity() > kept) std::string().swap(text);
            text.clear();
        };
        empty(console);
        for (auto& text : files) empty(text);
        if (marks.capacity() > kept / sizeof(Mark)) std::vector<Mark>().swap(marks);
        marks.clear();
    }
};

// Every line goes through here. On a fiber whose loop can run the writing
// at the end of its turn (before the answers that the turn's requests
// post), the lines of the turn are gathered and written with one write per
// console and file; anywhere else each entry is written at once. One mutex
// keeps the order of the entries, a second the order of the writes.
class Lines {
public:
    ~Lines() { write(); }

    // Adds one entry: `console` for standard output and, unless `file` is
    // none, `line` for that file.
    void add(std::string_view console, File file = none, std::string_view line = {}, const std::tm& time = {}) {
        {
            std::lock_guard lock(mutex_);
            pending_.console.append(console);
            std::size_t fileEnd = 0;
            if (file != none) {
                std::string& text = pending_.files[file];
                text.append(line);
                fileEnd = text.size();
            }
            pending_.marks.push_back({pending_.console.size(), file, fileEnd, time});
        }
        if (waiting::Waiter* waiter = waiting::current(); waiter != nullptr && waiter->later(&writeLines)) return;
        write();
    }

    // Writes whatever is pending.
    void write() {
        std::lock_guard writing(writeMutex_);
        {
            std::lock_guard lock(mutex_);
            if (pending_.marks.empty()) return;
            std::swap(pending_, out_);
        }
        AppendResult results[3] = {AppendResult::ok, AppendResult::ok, AppendResult::ok};
        std::size_t written[3] = {0, 0, 0};
        bool failed = false;
        for (int file = apiFile; file <= errorFile; ++file) {
            if (out_.files[file].empty()) continue;
            results[file] = appendToFile(paths[file], out_.files[file], written[file]);
            failed = failed || results[file] != AppendResult::ok;
        }
        if (!failed) {
            writeConsole(out_.console);
        } else {
            writeConsole(withTrouble(results, written));
        }
        out_.clear();
    }

private:
    static void writeLines();

    // The console text with, after each entry whose file line was lost, what
    // the console says about it: the request files name the file whose
    // opening failed and then that writing failed; the error file's line
    // is given on the console once more.
    std::string withTrouble(const AppendResult (&results)[3], const std::size_t (&written)[3]) const {
        std::string text;
        std::size_t from = 0;
        for (const auto& mark : out_.marks) {
            const std::string_view entry = std::string_view(out_.console).substr(from, mark.consoleEnd - from);
            text.append(entry);
            from = mark.consoleEnd;
            if (mark.file == none || mark.fileEnd <= written[mark.file]) continue;
            if (mark.file == errorFile) {
                text.append(entry);
                continue;
            }
            if (results[mark.file] == AppendResult::openFailed) {
                appendStamped(text, mark.time, "Error writing to "s + std::string(names[mark.file]) + " log file");
            }
            appendStamped(text, mark.time, "Error writing to log file");
        }
        return text;
    }

    std::mutex mutex_;
    Batch pending_;
    std::mutex writeMutex_;
    Batch out_;
};

Lines& lines() {
    static Lines all;
    return all;
}

void Lines::writeLines() { lines().write(); }

// Creates `path` or empties it; later lines open it again for appending.
bool createLogFile(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

void flush() { lines().write(); }

bool createLogFiles() {
    struct LogFile {
        const char* path;
        std::string_view name;      // as the confirmation names it
        std::string_view failure;   // the line when it cannot be created
    };
    static constexpr LogFile files[] = {{apiLogFile, "API", "api log file not created"},
                                        {urlLogFile, "URL", "url log file not created"},
                                        {errorLogFile, "Error", "Error log file not created"}};
    std::optional<std::tm> time;
    std::string line;
    for (const LogFile& file : files) {
        if (!createLogFile(file.path)) {
            lines().add(join({file.failure}));
            return false;
        }
        if (!time) time = now();
        line.clear();
        appendStamped(line, *time, std::string(file.name) + " log file can be found at " + file.path);
        lines().add(line);
    }
    return true;
}

void showRequest(const http::Request& request) {
    const std::tm time = now();
    const std::string stamp = shortTime(time);
    const std::string path = printable(request.path);
    lines().add(join({"[", stamp, "]", color::Blue, "Request", color::Reset, "from", request.remoteAddress, " to ",
                      path}),
                urlFile, "[" + stamp + "] Request from " + request.remoteAddress + " to " + path + "\n", time);
}

// Every API request writes two lines: they are built in buffers that each
// thread keeps (a fiber does not wait while it logs), given back when a long
// path made them large.
void showAPIRequest(const http::Request& request) {
    struct Buffers {
        std::string method, path, stamp, console, file;
    };
    thread_local Buffers buffers;
    auto& [method, path, stamp, console, file] = buffers;
    const std::tm time = now();
    method.clear();
    appendPrintable(method, request.method);
    path.clear();
    appendPrintable(path, request.path);
    stamp.clear();
    appendShortTime(stamp, time);
    joinInto(console, {"[", stamp, "] ", color::Green, method, color::Reset, " request from ",
                       request.remoteAddress, " to ", path});
    file.assign("[");
    appendClockTime(file, time);
    file.append("] "sv).append(method).append(" request from "sv).append(request.remoteAddress);
    file.append(" to "sv).append(path).push_back('\n');
    lines().add(console, apiFile, file, time);
    constexpr std::size_t kept = 16 * 1024;
    if (console.capacity() > kept) {
        // Swapped with empty ones, so that the large buffers are freed
        // (assigning empty strings would keep them).
        Buffers empty;
        std::swap(buffers, empty);
    }
}

void showError(const http::Request& /*request*/, std::string_view error) {
    const std::tm time = now();
    const std::string text = printable(error);
    const std::string consoleLine =
        join({"[", shortTime(time), "] ", color::Red, "Error:", color::Reset, text});
    lines().add(consoleLine, errorFile, "[" + shortTime(time) + "] Error:" + text + "\n", time);
}

void PrintConsole(std::string_view message) {
    lines().add(join({"[", shortTime(now()), "] ", printable(message)}));
}

void printError(std::string_view error) {
    lines().add(join({"[" + shortTime(now()) + "] Error:" + printable(error)}));
}

void printLine(std::string_view text) { lines().add(join({printable(text)})); }

}  // namespace logging
