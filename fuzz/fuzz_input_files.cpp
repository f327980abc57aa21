// The generator's input-file readers on arbitrary file contents: a map or
// none, never a crash.
#include <cstdint>
#include <string_view>

#include "schedule/generator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static_cast<void>(schedule::parseGroups(text));
    static_cast<void>(schedule::parseTeachers(text));
    return 0;
}
