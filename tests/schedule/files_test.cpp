// readFile on a file whose size is not known in advance.

#include "schedule/localdata.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace schedule {
namespace {

TEST(ReadFile, ReadsAPipeOfSeveralChunksWhole) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("readfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Seven bytes beyond three times BUFFER, so a read that stops after one chunk or drops a short
    // last one returns the wrong size.
    std::string text(3 * BUFFER + 7, 'x');
    for (std::size_t i = 0; i < text.size(); i += 4093) text[i] = static_cast<char>('a' + i % 26);
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs its own
    // thread; closing the stream is what ends readFile's input.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
    const std::string read = readFile(fifo);
    writer.join();
    std::filesystem::remove_all(dir);
    EXPECT_EQ(read.size(), text.size());
    EXPECT_TRUE(read == text);
}

}  // namespace
}  // namespace schedule
