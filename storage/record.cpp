#include "storage/record.hpp"

namespace storage {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char lower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

void appendSnake(std::string& out, std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (isUpper(word[i]) && i > 0 && word[i - 1] != '_') out.push_back('_');
        out.push_back(lower(word[i]));
    }
}

}  // namespace

std::string columnName(std::string_view field) {
    std::string column;
    if (field.starts_with("ID")) {
        column = "id";
        field.remove_prefix(2);
        if (field.empty()) return column;
        if (field.front() != '_') column.push_back('_');
    }
    appendSnake(column, field);
    return column;
}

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
