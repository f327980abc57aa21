/*
 * Converts result cells to field values and matches result columns to record fields, for the
 * templates that read rows. matchColumns gives the position of each field's column, and the
 * readCell overload for the field's type then reads the cell at that position. BIT columns arrive
 * as raw bytes rather than digits, so the number and flag readers handle them separately.
 */
#include "storage/operations.hpp"

#include <mysql.h>

namespace storage {

// A count of 3 gives "(?, ?, ?)"; a count of 0 gives "()".
std::string placeholders(std::size_t count) {
    std::string marks = "(";
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    return marks + ")";
}

}  // namespace storage

namespace storage::detail {
namespace {

bool isBit(const ResultColumn& column) { return column.kind == MYSQL_TYPE_BIT; }

std::uint64_t bitValue(const std::string& bytes) {
    std::uint64_t value = 0;
    // The highest byte comes first: bytes 1 and 2 give 258. The cast stops a byte above 127 from
    // being sign-extended over the bits already gathered.
    for (char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

void readCell(std::uint64_t& field, const std::optional<std::string>& cell, const ResultColumn& column) {
    field = 0;
    if (!cell) return;
    if (isBit(column)) {
        field = bitValue(*cell);
        return;
    }
    std::size_t i = 0;
    while (i < cell->size() && (*cell)[i] == ' ') ++i;
    if (i < cell->size() && (*cell)[i] == '+') ++i;
    std::uint64_t value = 0;
    // Stops at the first character that is no digit: "12.7" reads as 12, and "-5" as 0 because the
    // minus ends it at once.
    for (; i < cell->size() && (*cell)[i] >= '0' && (*cell)[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>((*cell)[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return;  // beyond 64 bits: read as 0
        value = value * 10 + digit;
    }
    field = value;
}

void readCell(bool& field, const std::optional<std::string>& cell, const ResultColumn& column) {
    field = false;
    if (!cell) return;
    if (isBit(column)) {
        field = bitValue(*cell) != 0;
        return;
    }
    // Any non-zero digit before an exponent makes a non-zero number.
    for (char c : *cell) {
        // Digits of the exponent say nothing about zero: "0e5" is false, while "0.50" is true
        // through its 5.
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') {
            field = true;
            return;
        }
    }
}

void readCell(std::string& field, const std::optional<std::string>& cell, const ResultColumn& /*column*/) {
    if (cell) {
        field = *cell;
    } else {
        field.clear();
    }
}

Positions matchColumns(const std::vector<std::string>& names, const std::vector<ResultColumn>& columns) {
    Positions positions(names.size(), -1);
    for (std::size_t n = 0; n < names.size(); ++n) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (equalsIgnoreCase(names[n], columns[c].name)) {
                positions[n] = static_cast<int>(c);
                // The first match wins when a join returns two columns of the same name.
                break;
            }
        }
    }
    return positions;
}

}  // namespace storage::detail
