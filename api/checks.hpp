#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/resource.hpp"
#include "storage/operations.hpp"

// The checks resources declare before a write, named for what they refuse:
// a name of nothing but spaces, and a second record that the timetable
// could not tell from the first (two groups of one number, two rooms of one
// name, two teachers of one full name, two identical load lines). The week,
// publish and the exports know groups and rooms by name, so a second record
// of the same name would silently merge with the first.
namespace api::checks {

// `text` without its leading and trailing spaces (and tabs and line breaks).
std::string_view trimmed(std::string_view text);

// A name field that holds text, but nothing but spaces: {"the <what> is
// only spaces", field, "blank"}. An empty field is left to the write (an
// update keeps the stored value then).
std::optional<resource::FieldError> blank(const std::string& value, std::string_view what, std::string_view field);

// The other rows (another ID than `record`'s) whose text `field` equals
// `value` as the database compares them (its collation: letter case and
// trailing spaces aside). A refused read finds none; one out of reach sets
// `status`.
template <storage::StoredRecord T>
std::vector<T> othersNamed(storage::Database& db, const T& record, std::string T::*field, std::string_view value,
                           storage::Status& status) {
    std::vector<T> rows;
    const storage::Status read = storage::readWhere(db, field, storage::Value(std::string(value)), rows);
    if (read.kind() == storage::Status::unreachable) status = read;
    std::erase_if(rows, [&](const T& row) { return row.ID == record.ID; });
    return rows;
}

// {"<what> already exists (ID n)", field, "duplicate"}.
resource::FieldError duplicate(std::string_view what, std::string_view field, std::uint64_t id);

}  // namespace api::checks
