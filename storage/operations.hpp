#pragma once

#include <boost/container/small_vector.hpp>
#include <array>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/database.hpp"
#include "storage/record.hpp"

// The storage operations, each written once for every described record.
// SQL identifiers come only from the record's description; every value is
// bound. Reads take the result columns by name, so a table may hold columns
// the record lacks (ignored) and lack columns the record has (zero value).
// Failures are reported by the Database and never thrown; each operation
// returns its storage::Status, so that a caller can tell a missing row, a
// refused statement and an unreachable server apart.
//
// Each operation runs on a Runner: the Database itself (each statement on
// a pooled connection) or a Transaction (every statement on the
// transaction's one connection).
namespace storage {

// What runs statements: the pool (Database) or one transaction of it
// (Transaction). The operations that a transaction needs take either.
template <class D>
concept Runner = requires(D& runner, std::string_view sql, std::span<const Value> params,
                          const Database::RowHandler& onRow, std::uint64_t* insertId) {
    { runner.query(sql, params, onRow) } -> std::same_as<Status>;
    { runner.execute(sql, params, insertId) } -> std::same_as<Status>;
};

namespace detail {

// Fills `field` from one cell. NULL gives the zero value. Unsigned fields
// take any integer or DECIMAL text (the integer part; a negative value reads
// as 0) and BIT bytes; flags are true for any non-zero number or BIT value;
// text fields take the cell's text as it is (TIME and DATETIME included).
void readCell(std::uint64_t& field, const std::optional<std::string>& cell, const ResultColumn& column);
void readCell(bool& field, const std::optional<std::string>& cell, const ResultColumn& column);
void readCell(std::string& field, const std::optional<std::string>& cell, const ResultColumn& column);

// Position of each column of `names` in `columns` (compared without regard
// to letter case, as the server does), or -1 when absent. A record's few
// fields fit inline, so matching a result allocates nothing.
using Positions = boost::container::small_vector<int, 24>;
Positions matchColumns(const std::vector<std::string>& names, const std::vector<ResultColumn>& columns);

// Reads `row` into `record`: each field whose column the result has is
// overwritten, the others are left as they are. `positions` caches the
// column matching across the rows of one result.
template <RowRecord T>
void readRow(const ResultRow& row, Positions& positions, T& record) {
    if (positions.empty()) positions = matchColumns(columnsOf<T>(), row.columns);
    std::size_t index = 0;
    forEachField<T>([&](auto descriptor) {
        const int position = positions[index++];
        if (position >= 0) {
            const auto at = static_cast<std::size_t>(position);
            readCell(record.*descriptor.pointer, row.cells[at], row.columns[at]);
        }
    });
}

template <RowRecord T>
T recordFromRow(const ResultRow& row, Positions& positions) {
    T record{};
    readRow(row, positions, record);
    return record;
}

// "SELECT * FROM `table`", built once per record type.
template <StoredRecord T>
const std::string& selectAll() {
    static const std::string sql = "SELECT * FROM " + quoteIdentifier(T::table);
    return sql;
}

// Every row in ascending order of id: a table's rows come in the order its
// users numbered them, whatever index the server would read them by.
template <StoredRecord T>
const std::string& selectAllInOrder() {
    static const std::string sql = selectAll<T>() + " ORDER BY " + quoteIdentifier(columnOf(&T::ID));
    return sql;
}

// The SQL text `build()` gives for the field `field` of T, built on first
// use and kept: the by-id reads run on every request.
template <StoredRecord T, class Tag, class M, class Build>
const std::string& cachedSql(M T::*field, Build build) {
    // The text found last on this thread is taken without the lock.
    thread_local std::pair<M T::*, const std::string*> last{nullptr, nullptr};
    if (last.second != nullptr && last.first == field) return *last.second;
    static std::mutex mutex;
    static std::deque<std::pair<M T::*, std::string>> texts;  // never moves or drops its elements
    std::lock_guard lock(mutex);
    for (const auto& [known, sql] : texts) {
        if (known == field) {
            last = {field, &sql};
            return sql;
        }
    }
    const std::string& sql = texts.emplace_back(field, build()).second;
    last = {field, &sql};
    return sql;
}

template <RowRecord T, Runner S>
Status readInto(S& db, std::string_view sql, std::span<const Value> params, std::vector<T>& out) {
    Positions positions;
    const Status status = db.query(sql, params, [&](const ResultRow& row) {
        out.push_back(recordFromRow<T>(row, positions));
    });
    if (!status) out.clear();
    return status;
}

// The first row of the result of `sql` into `record`, or noRow; `record`
// is left as it was unless the whole read succeeds.
template <StoredRecord T, Runner D>
Status readFirst(D& db, const std::string& sql, const Value& key, T& record) {
    Positions positions;
    T first{};
    bool found = false;
    const Status status = db.query(sql, std::span(&key, 1), [&](const ResultRow& row) {
        if (found) return;
        readRow(row, positions, first);
        found = true;
    });
    if (!status) return status;
    if (!found) return Status::noRow;
    record = std::move(first);
    return Status::ok;
}

template <class F>
Value toValue(const F& value) {
    return Value(value);
}

template <StoredRecord T, class Descriptor>
bool isKey(Descriptor descriptor) {
    if constexpr (requires { &T::ID; }) {
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(descriptor.pointer)>, decltype(&T::ID)>) {
            return descriptor.pointer == &T::ID;
        }
    }
    return false;
}

// The quoted column and bound value of every stored field of `record` for
// which `keep(isKey, value)` holds, in field order.
template <StoredRecord T, class Keep>
void boundColumns(const T& record, Keep&& keep, std::vector<std::string>& columns,
                  std::vector<Value>& values) {
    // Room for every field up front: no reallocation while the values go in.
    columns.reserve(columns.size() + columnsOf<T>().size());
    values.reserve(values.size() + columnsOf<T>().size() + 1);
    std::size_t index = 0;
    forEachField<T>([&](auto descriptor) {
        const std::string& column = columnsOf<T>()[index++];
        const auto& value = record.*descriptor.pointer;
        if (!keep(isKey<T>(descriptor), value)) return;
        columns.push_back(quoteIdentifier(column));
        values.push_back(toValue(value));
    });
}

// The insert text for the columns that insert() binds, in field order.
template <StoredRecord T>
std::string insertText(bool withKey) {
    std::string names;
    std::string marks;
    std::size_t index = 0;
    forEachField<T>([&](auto descriptor) {
        const std::string& column = columnsOf<T>()[index++];
        if (!withKey && isKey<T>(descriptor)) return;
        names += (names.empty() ? "" : ", ") + quoteIdentifier(column);
        marks += marks.empty() ? "?" : ", ?";
    });
    return "INSERT INTO " + quoteIdentifier(T::table) + " (" + names + ") VALUES (" + marks + ")";
}

}  // namespace detail

// Every row of T's table, in ascending order of id, into `rows`
// (emptied first). `rows` is empty when the read fails.
template <StoredRecord T, Runner S>
Status readAll(S& db, std::vector<T>& rows) {
    rows.clear();
    return detail::readInto(db, detail::selectAllInOrder<T>(), {}, rows);
}

// The same as a value: empty when the table is empty or the read fails.
template <StoredRecord T, Runner S>
std::vector<T> readAll(S& db) {
    std::vector<T> rows;
    readAll(db, rows);
    return rows;
}

// Calls `onRecord(const T&)` for every row of T's table, in ascending order
// of id, without collecting them: the same record is filled
// anew for each row. Returns the failure when the read fails; rows handed
// over before the failure are not taken back.
template <StoredRecord T, Runner S, class F>
Status forEachRow(S& db, F&& onRecord) {
    detail::Positions positions;
    T record{};
    return db.query(detail::selectAllInOrder<T>(), {}, [&](const ResultRow& row) {
        detail::readRow(row, positions, record);
        onRecord(std::as_const(record));
    });
}

// Every row whose column of `field` equals `value`, in ascending order of
// id, into `rows` (emptied first; empty when none matches or the read fails).
template <StoredRecord T, Runner S, class M>
Status readWhere(S& db, M T::*field, const Value& value, std::vector<T>& rows) {
    struct Where;
    const std::string& sql = detail::cachedSql<T, Where>(field, [&] {
        return detail::selectAll<T>() + " WHERE " + quoteIdentifier(columnOf(field)) + " = ? ORDER BY " +
               quoteIdentifier(columnOf(&T::ID));
    });
    rows.clear();
    return detail::readInto(db, sql, std::span(&value, 1), rows);
}

// The same as a value: empty when none matches or the read fails.
template <StoredRecord T, Runner S, class M>
std::vector<T> readWhere(S& db, M T::*field, const Value& value) {
    std::vector<T> rows;
    readWhere(db, field, value, rows);
    return rows;
}

// The first row, in ascending order of id, whose column of `field` equals
// `value`, stored into `record`. Returns noRow, or the failure, and leaves
// `record` as it was when no row matches or the read fails.
template <StoredRecord T, class M, Runner D>
Status readFirstWhere(D& db, M T::*field, const Value& value, T& record) {
    struct FirstWhere;
    const std::string& sql = detail::cachedSql<T, FirstWhere>(field, [&] {
        return detail::selectAll<T>() + " WHERE " + quoteIdentifier(columnOf(field)) +
               " = ? ORDER BY " + quoteIdentifier(columnOf(&T::ID)) + " LIMIT 1";
    });
    return detail::readFirst(db, sql, value, record);
}

// readFirstWhere inside a transaction, locking what it read until the
// transaction ends (FOR UPDATE): the matching row, or where none matches
// the place it would take, so that a transaction reading the same value
// meanwhile waits for this one and then sees what it wrote.
template <StoredRecord T, class M>
Status lockFirstWhere(Transaction& transaction, M T::*field, const Value& value, T& record) {
    struct LockFirstWhere;
    const std::string& sql = detail::cachedSql<T, LockFirstWhere>(field, [&] {
        return detail::selectAll<T>() + " WHERE " + quoteIdentifier(columnOf(field)) + " = ? ORDER BY " +
               quoteIdentifier(columnOf(&T::ID)) + " LIMIT 1 FOR UPDATE";
    });
    return detail::readFirst(transaction, sql, value, record);
}

// The row whose primary key is `id`, stored into `record`. Returns noRow, or
// the failure, and leaves `record` as it was when there is no such row or
// the read fails.
template <StoredRecord T, Runner S>
Status readByKey(S& db, std::int64_t id, T& record) {
    static const std::string sql =
        detail::selectAll<T>() + " WHERE " + quoteIdentifier(columnOf(&T::ID)) + " = ? LIMIT 1";
    return detail::readFirst(db, sql, Value(id), record);
}

// The number of rows of T's table, or nothing when the read fails.
template <StoredRecord T, Runner S>
std::optional<std::uint64_t> countRows(S& db) {
    std::optional<std::uint64_t> count;
    const Status status = db.query("SELECT COUNT(*) FROM " + quoteIdentifier(T::table), {},
                             [&](const ResultRow& row) {
                                 std::uint64_t value = 0;
                                 detail::readCell(value, row.cells.at(0), row.columns.at(0));
                                 count = value;
                             });
    return status ? count : std::nullopt;
}

// Whether the database holds the table `table`, asked of the server's
// catalogue, so that a missing table is an answer rather than a failure
// (and no error line). `exists` is set only when the read succeeds.
inline Status tableExists(Database& db, std::string_view table, bool& exists) {
    static constexpr std::string_view sql =
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?";
    const Value name{std::string(table)};
    std::uint64_t count = 0;
    const Status status = db.query(sql, std::span(&name, 1), [&](const ResultRow& row) {
        detail::readCell(count, row.cells.at(0), row.columns.at(0));
    });
    if (status) exists = count > 0;
    return status;
}

// The same for the table of T.
template <StoredRecord T>
Status tableExists(Database& db, bool& exists) {
    return tableExists(db, T::table, exists);
}

namespace detail {

// "INSERT INTO `table` (...) VALUES (?, ...)" over every stored field, the
// key included or not: built once per record type and variant.
template <StoredRecord T>
const std::string& insertSql(bool withKey) {
    static const std::string texts[2] = {insertText<T>(false), insertText<T>(true)};
    return texts[withKey ? 1 : 0];
}

}  // namespace detail

// Inserts `record` with every stored field, zero values included; an ID of 0
// is left out so that the server assigns the next one, which is then stored
// into record.ID. Returns `refused` when the server refused the row
// (duplicate key, constraint) and `unreachable` when it could not be
// reached; `record` is then unchanged.
template <StoredRecord T, Runner D>
Status insert(D& db, T& record) {
    const bool withKey = record.ID != 0;
    std::vector<Value> values;
    values.reserve(columnsOf<T>().size());
    forEachField<T>([&](auto descriptor) {
        if (withKey || !detail::isKey<T>(descriptor)) values.push_back(detail::toValue(record.*descriptor.pointer));
    });
    std::uint64_t assigned = 0;
    if (const Status status = db.execute(detail::insertSql<T>(withKey), values, &assigned); !status) return status;
    if (record.ID == 0) record.ID = assigned;
    return Status::ok;
}

// Sets, in the row whose id is record.ID, every column whose field in
// `record` is non-zero; fields holding 0, the empty text or false are left
// out and keep their stored values. Nothing is sent when no field but the
// ID is non-zero (returns ok). A record with ID 0 names no row: nothing is
// sent and the result is noRow. Otherwise a failure means the server refused
// the change or could not be reached. A missing row is not a failure.
template <StoredRecord T, Runner D>
Status updateNonZero(D& db, const T& record) {
    if (record.ID == 0) return Status::noRow;
    std::vector<std::string> columns;
    std::vector<Value> values;
    detail::boundColumns(
        record, [](bool isKey, const auto& value) { return !isKey && !isZero(value); }, columns, values);
    if (columns.empty()) return Status::ok;
    std::string assignments;
    for (const std::string& column : columns) {
        assignments += (assignments.empty() ? "" : ", ") + column + " = ?";
    }
    values.emplace_back(record.ID);
    const std::string sql = "UPDATE " + quoteIdentifier(T::table) + " SET " + assignments +
                            " WHERE " + quoteIdentifier(columnOf(&T::ID)) + " = ?";
    return db.execute(sql, values);
}

// Sets every stored field of the row whose id is record.ID to the record's
// value, zero values included. A record with ID 0 names no row: nothing is
// sent and the result is noRow. A missing row is not a failure.
template <StoredRecord T, Runner S>
Status updateEvery(S& db, const T& record) {
    if (record.ID == 0) return Status::noRow;
    static const std::string sql = [] {
        std::string assignments;
        std::size_t index = 0;
        forEachField<T>([&](auto descriptor) {
            const std::string& column = columnsOf<T>()[index++];
            if (detail::isKey<T>(descriptor)) return;
            assignments += (assignments.empty() ? "" : ", ") + quoteIdentifier(column) + " = ?";
        });
        return "UPDATE " + quoteIdentifier(T::table) + " SET " + assignments + " WHERE " +
               quoteIdentifier(columnOf(&T::ID)) + " = ?";
    }();
    std::vector<std::string> columns;
    std::vector<Value> values;
    detail::boundColumns(record, [](bool isKey, const auto&) { return !isKey; }, columns, values);
    values.emplace_back(record.ID);
    return db.execute(sql, values);
}

// Deletes the row whose primary key is `id`. A missing row is not a
// failure.
template <StoredRecord T, Runner S>
Status removeByKey(S& db, std::uint64_t id) {
    static const std::string sql =
        "DELETE FROM " + quoteIdentifier(T::table) + " WHERE " + quoteIdentifier(columnOf(&T::ID)) + " = ?";
    const Value key(id);
    return db.execute(sql, std::span(&key, 1));
}

// Whether rows inserted many at a time keep the IDs they hold, or are
// numbered by the database (their IDs left out).
enum class Keys { asGiven, assigned };

// Statements for `count` items of a list are made of a few lengths: 128,
// 64, ..., 1 items (at most eight texts per kind of statement to prepare).
// Calls `part(first, count, lengthIndex)` for the pieces of [0, count), in
// order, and stops at the first failure, which it gives.
template <class Part>
Status inPieces(std::size_t total, Part&& part) {
    constexpr std::size_t largest = 128;
    for (std::size_t done = 0; done < total;) {
        std::size_t count = largest;
        std::size_t index = 7;
        while (count > total - done) {
            count /= 2;
            --index;
        }
        if (const Status status = part(done, count, index); !status) return status;
        done += count;
    }
    return Status::ok;
}

// "(?, ?, ...)" of `count` marks.
std::string placeholders(std::size_t count);

// Inserts `rows`, a few hundred rows per statement, with every stored field
// each; the keys are kept (for tables whose keys the caller chooses) or, by
// Keys::assigned, left to the database. Returns the first failure (a
// duplicate key is `refused` with Status::duplicateKey); rows of earlier
// statements stay inserted, so a caller that needs all or none runs it in a
// Transaction.
template <StoredRecord T, Runner S>
Status insertRows(S& db, std::span<const T> rows, Keys keys = Keys::asGiven) {
    const auto kept = [keys](auto descriptor) { return keys == Keys::asGiven || !detail::isKey<T>(descriptor); };
    static const std::array<std::array<std::string, 8>, 2> texts = [] {
        std::array<std::array<std::string, 8>, 2> sql;
        for (const Keys k : {Keys::asGiven, Keys::assigned}) {
            std::string names;
            std::string marks;
            std::size_t index = 0;
            forEachField<T>([&](auto descriptor) {
                const std::string& column = columnsOf<T>()[index++];
                if (k == Keys::assigned && detail::isKey<T>(descriptor)) return;
                names += (names.empty() ? "" : ", ") + quoteIdentifier(column);
                marks += marks.empty() ? "?" : ", ?";
            });
            for (std::size_t length = 0; length < 8; ++length) {
                std::string text = "INSERT INTO " + quoteIdentifier(T::table) + " (" + names + ") VALUES ";
                for (std::size_t i = 0; i < (std::size_t{1} << length); ++i) text += (i == 0 ? "(" : ", (") + marks + ")";
                sql[k == Keys::assigned ? 1 : 0][length] = std::move(text);
            }
        }
        return sql;
    }();
    std::vector<Value> values;
    return inPieces(rows.size(), [&](std::size_t first, std::size_t count, std::size_t length) {
        values.clear();
        for (const T& row : rows.subspan(first, count)) {
            forEachField<T>([&](auto descriptor) {
                if (kept(descriptor)) values.push_back(detail::toValue(row.*descriptor.pointer));
            });
        }
        return db.execute(texts[keys == Keys::assigned ? 1 : 0][length], values);
    });
}

// Every row of a statement the caller wrote, its columns matched with T's
// fields by name, into `rows` (emptied first; empty when the read fails).
// For reads that join tables; `sql` names only described tables and
// columns, and binds every value.
template <RowRecord T, Runner S>
Status readQuery(S& db, std::string_view sql, std::span<const Value> params, std::vector<T>& rows) {
    rows.clear();
    return detail::readInto(db, sql, params, rows);
}

}  // namespace storage
