/*
 * Wraps a name in backticks for SQL, so that a`b comes out as `a``b`.
 */
#include "storage/record.hpp"

namespace storage {

std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "`";
    for (char c : name) {
        quoted.push_back(c);
        if (c == '`') quoted.push_back('`');
    }
    quoted.push_back('`');
    return quoted;
}

}  // namespace storage
