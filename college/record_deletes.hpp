#pragma once

// Deleting a teacher, group, room or subject: the record goes only when no
// other row refers to it (the tables have no foreign keys, so this is the
// one place that keeps them whole); otherwise nothing is deleted and the
// outcome lists what still refers to it, table by table.

#include "storage/database.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace college {

enum class RecordKind { teacher, group, classroom, subject };

// The kind named "teacher", "group", "classroom" or "subject"; none for any
// other name.
std::optional<RecordKind> recordKindNamed(std::string_view name);
std::string_view recordKindName(RecordKind kind);

// Rows of one table whose column names the record.
struct Reference {
    std::string Table;
    std::string Column;
    std::uint64_t Count = 0;
    std::string What;  // what those rows are, in words
};
BOOST_DESCRIBE_STRUCT(Reference, (), (Table, Column, Count, What))

struct DeleteOutcome {
    enum class Kind {
        deleted,     // the record is gone (with a group, its empty day headers and its version row)
        missing,     // no record has the ID; nothing written
        referenced,  // `references` still name it; nothing written
        failed,      // the database refused or was out of reach (`status`) at the step `what` names
    };
    Kind kind = Kind::failed;
    std::vector<Reference> references;  // each table that refers to it, in a fixed order; only counts above 0
    storage::Status status;
    std::string what;
};

// Deletes the record `id` of `kind` in one transaction that first locks its
// row, when no row of the tables that refer to such a record names it.
// Tables of our own that the database lacks are passed over. Rows that
// refer to the record and are written while it is deleted are not seen:
// the creates do not look up what they name either.
DeleteOutcome deleteRecord(storage::Database& db, RecordKind kind, std::uint64_t id);

}  // namespace college
