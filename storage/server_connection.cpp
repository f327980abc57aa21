/*
 * Runs prepared statements on one MySQL connection. A query takes its statement from the
 * connection, binds and executes it, then copies each row into cells that belong to the
 * statement's result shape and passes them to the handler. executeStatement and fetchRows record a
 * failure on the connection and return false, which queryOn reads back from errorCode to decide on
 * a second run.
 */
#include "storage/server_connection.hpp"

#include <cstring>
#include <utility>

namespace storage {
namespace {

// Bind descriptions for the parameters; they point into `params` and into
// this object, which holds the usual few inline.
class ParamBinds {
public:
    explicit ParamBinds(std::span<const Value> params) {
        // Both vectors get their final size before a pointer into them is taken: 4 values stay
        // inline, 5 go to the heap.
        if (params.size() > inlineCount) {
            heapBinds_.resize(params.size());
            heapFlags_.resize(params.size());
            binds_ = heapBinds_.data();
            flags_ = heapFlags_.data();
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            MYSQL_BIND& bind = binds_[i];
            bind = MYSQL_BIND{};
            std::visit(
                [&](const auto& value) {
                    using V = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<V, std::uint64_t> || std::is_same_v<V, std::int64_t>) {
                        bind.buffer_type = MYSQL_TYPE_LONGLONG;
                        bind.buffer = const_cast<V*>(&value);
                        bind.is_unsigned = std::is_same_v<V, std::uint64_t>;
                    } else if constexpr (std::is_same_v<V, bool>) {
                        // The bool is copied into a one-byte integer, which is what
                        // MYSQL_TYPE_TINY reads, and flags_ keeps that byte alive until execution.
                        flags_[i] = value ? 1 : 0;
                        bind.buffer_type = MYSQL_TYPE_TINY;
                        bind.buffer = &flags_[i];
                    } else {
                        bind.buffer_type = MYSQL_TYPE_STRING;
                        bind.buffer = const_cast<char*>(value.data());
                        bind.buffer_length = value.size();
                    }
                },
                params[i]);
        }
    }
    // A copy would keep binds_ and flags_ pointing into the inline arrays of the object it came
    // from.
    ParamBinds(const ParamBinds&) = delete;
    ParamBinds& operator=(const ParamBinds&) = delete;

    MYSQL_BIND* data() { return binds_; }

private:
    static constexpr std::size_t inlineCount = 4;
    std::array<MYSQL_BIND, inlineCount> inlineBinds_{};
    std::array<char, inlineCount> inlineFlags_{};
    std::vector<MYSQL_BIND> heapBinds_;
    std::vector<char> heapFlags_;
    MYSQL_BIND* binds_ = inlineBinds_.data();
    char* flags_ = inlineFlags_.data();
};

// Binds `params` and executes `statement`; false when the connection
// reported an error (recorded on it).
bool executeStatement(Connection& connection, std::string_view sql, MYSQL_STMT* statement,
                      std::span<const Value> params) {
    // mysql_stmt_bind_param is given no count and reads one bind per placeholder, so too few
    // values would make it read past those filled in.
    if (mysql_stmt_param_count(statement) != params.size()) {
        connection.fail(CR_INVALID_PARAMETER_NO, "statement expects " +
                                                     std::to_string(mysql_stmt_param_count(statement)) +
                                                     " values, " + std::to_string(params.size()) +
                                                     " given");
        return false;
    }
    // Has to live until execute returns, since the values are read through these pointers at
    // execution and not when they are bound.
    ParamBinds binds(params);
    if ((!params.empty() && mysql_stmt_bind_param(statement, binds.data()) != 0) ||
        connection.execute(statement) != 0) {
        connection.failStatement(sql, statement);
        return false;
    }
    return true;
}

// Reads every row of the executed `statement` into `onRow`.
bool fetchRows(Connection& connection, std::string_view sql, MYSQL_STMT* statement,
               const Database::RowHandler& onRow) {
    ResultShape* shape = connection.shape(statement);
    if (shape == nullptr) {
        connection.failStatement(sql, statement);
        return false;
    }
    constexpr std::size_t inlineSize = ResultShape::inlineSize;
    const auto count = static_cast<unsigned>(shape->columns.size());
    const auto& buffers = shape->buffers;
    const auto& lengths = shape->lengths;
    const auto& nulls = shape->nulls;
    // A statement without result columns has nothing to bind.
    if (count > 0 && mysql_stmt_bind_result(statement, shape->binds.data()) != 0) {
        connection.failStatement(sql, statement);
        return false;
    }

    auto& cells = shape->cells;
    const ResultRow row{shape->columns, cells};
    for (;;) {
        const int status = connection.fetch(statement);
        if (status == MYSQL_NO_DATA) break;
        // MYSQL_DATA_TRUNCATED is let through on purpose: it means that some value did not fit its
        // inline buffer, and the loop below fetches that value separately.
        if (status == 1) {
            connection.failStatement(sql, statement);
            return false;
        }
        for (unsigned i = 0; i < count; ++i) {
            if (nulls[i]) {
                // Clears the text left by the previous row, which would otherwise show up in place
                // of NULL.
                cells[i].reset();
                continue;
            }
            if (lengths[i] <= inlineSize) {
                // Assigning keeps the cell's storage from the previous row.
                if (cells[i]) {
                    cells[i]->assign(buffers[i].data(), lengths[i]);
                } else {
                    cells[i].emplace(buffers[i].data(), lengths[i]);
                }
                continue;
            }
            // lengths[i] is the full length of the value even when the buffer received just a
            // part, so the column is read again from offset 0 into a string of exactly that size.
            std::string whole(lengths[i], '\0');
            MYSQL_BIND full{};
            full.buffer_type = MYSQL_TYPE_STRING;
            full.buffer = whole.data();
            full.buffer_length = whole.size();
            unsigned long length = 0;
            full.length = &length;
            if (mysql_stmt_fetch_column(statement, &full, i, 0) != 0) {
                connection.failStatement(sql, statement);
                return false;
            }
            // The reported length can exceed what was copied, so it is capped at the buffer; a
            // shorter one trims the zero padding.
            whole.resize(std::min<std::size_t>(length, whole.size()));
            cells[i] = std::move(whole);
        }
        onRow(row);
    }
    connection.freeResult(statement);
    return true;
}

}  // namespace

bool queryOn(Connection& connection, std::string_view sql, std::span<const Value> params,
             const Database::RowHandler& onRow, bool& delivered, bool reads) {
    const Database::RowHandler counting = [&](const ResultRow& row) {
        // Set before the handler runs, so a row counts as delivered even if the handler throws.
        delivered = true;
        onRow(row);
    };
    // A table altered since the statement was prepared changes its result
    // columns; the statement is then prepared afresh and run once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        MYSQL_STMT* statement = connection.statement(sql);
        if (statement != nullptr && executeStatement(connection, sql, statement, params) &&
            fetchRows(connection, sql, statement, counting))
            return true;
        // A second run is allowed just for changed metadata, and not after a row was handed over,
        // which the handler would then see twice, nor for a statement that writes, which could
        // take effect twice.
        if (connection.errorCode != CR_NEW_STMT_METADATA || delivered || !reads) return false;
    }
    return false;
}

bool executeOn(Connection& connection, std::string_view sql, std::span<const Value> params,
               std::uint64_t* insertId) {
    MYSQL_STMT* statement = connection.statement(sql);
    if (statement == nullptr || !executeStatement(connection, sql, statement, params)) return false;
    // Gives 0 when the statement generated no AUTO_INCREMENT value.
    if (insertId != nullptr) *insertId = mysql_stmt_insert_id(statement);
    connection.freeResult(statement);
    return true;
}

void rollBack(Connection& connection) {
    if (connection.broken) return;
    // The ROLLBACK may record an error of its own, so the one that led here is set aside and put
    // back; the caller still sees the original cause, and the result of the ROLLBACK is dropped.
    const unsigned code = connection.errorCode;
    std::string text = std::move(connection.errorText);
    executeOn(connection, "ROLLBACK", {}, nullptr);
    connection.errorCode = code;
    connection.errorText = std::move(text);
}


}  // namespace storage
