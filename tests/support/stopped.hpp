#pragma once

// SIGSTOP takes effect thread by thread after kill() returns; a test that
// then expects the test database server to answer nothing must first see
// every one of its threads stopped.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace testing_support {

inline bool allThreadsStopped(pid_t pid) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) return false;
        const char state = line[close + 2];
        if (state != 'T' && state != 't') return false;
    }
    return !ec;
}

// Sends SIGSTOP to `pid` and waits up to 5 s until all its threads stopped.
inline bool stopProcess(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (allThreadsStopped(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace testing_support
