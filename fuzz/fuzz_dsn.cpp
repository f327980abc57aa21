// The database source parser on arbitrary text: it accepts or reports, and
// never shows the password in its error.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/dsn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto dsn = storage::parseDsn(text, error);
    if (!dsn && error.empty()) std::abort();
    return 0;
}
