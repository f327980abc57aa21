#include "jsonio/fields.hpp"

namespace jsonio {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char lower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The folded ASCII letter at `text[i]`, advancing `i` past it; the two
// non-ASCII characters that fold onto ASCII letters count as one.
char nextFolded(std::string_view text, std::size_t& i) {
    if (text.substr(i, 2) == "\xC5\xBF") {
        i += 2;
        return 's';
    }
    if (text.substr(i, 3) == "\xE2\x84\xAA") {
        i += 3;
        return 'k';
    }
    return lower(text[i++]);
}

}  // namespace

std::string snakeCase(std::string_view name) {
    std::string out;
    if (name.starts_with("ID")) {
        out = "id";
        name.remove_prefix(2);
        if (name.empty()) return out;
        if (name.front() != '_') out.push_back('_');
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isUpper(name[i]) && i > 0 && name[i - 1] != '_') out.push_back('_');
        out.push_back(lower(name[i]));
    }
    return out;
}

bool equalsFolded(std::string_view key, std::string_view field) {
    std::size_t k = 0;
    std::size_t f = 0;
    while (k < key.size() && f < field.size()) {
        if (nextFolded(key, k) != nextFolded(field, f)) return false;
    }
    return k == key.size() && f == field.size();
}

}  // namespace jsonio
