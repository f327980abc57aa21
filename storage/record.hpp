#pragma once

#include "jsonio/fields.hpp"

#include <boost/describe.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// What a stored record is: a struct described once with BOOST_DESCRIBE_STRUCT
// whose static member `table` names its table. The described members, in
// their order, are the stored fields; their names give the JSON keys and,
// through columnName, the columns. A member left out of the description is
// in-memory only: it has no column and no JSON key.
namespace storage {

// A record read from result rows: its described members are matched with
// the result's columns by name.
template <class T>
concept RowRecord = jsonio::Described<T>;

template <class T>
concept StoredRecord = RowRecord<T> && requires {
    { T::table } -> std::convertible_to<std::string_view>;
};

// The column of a field: its name in snake case (jsonio::snakeCase), where
// a leading "ID" stays one word ("IDSpecialty" -> "id_specialty",
// "ID_professionalmodule" -> "id_professionalmodule") and every other
// capital starts a new word ("IsEvenWeek" -> "is_even_week"; "Iscomputer"
// -> "iscomputer").
inline std::string columnName(std::string_view field) { return jsonio::snakeCase(field); }

// `name` quoted with backticks for SQL; a backtick inside is doubled.
std::string quoteIdentifier(std::string_view name);

// The field kinds a record may hold.
template <class F>
inline constexpr bool isFieldType = std::is_same_v<F, std::uint64_t> ||
                                    std::is_same_v<F, std::string> || std::is_same_v<F, bool>;

// Calls `f(descriptor)` for each stored field of T in order.
template <RowRecord T, class F>
void forEachField(F&& f) {
    jsonio::forEachField<T>([&](auto descriptor) {
        using Field = std::remove_cvref_t<decltype(std::declval<T&>().*descriptor.pointer)>;
        static_assert(isFieldType<Field>, "stored fields are std::uint64_t, std::string or bool");
        f(descriptor);
    });
}

// The columns of T, in field order, computed once.
template <RowRecord T>
const std::vector<std::string>& columnsOf() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        forEachField<T>([&](auto descriptor) { names.push_back(columnName(descriptor.name)); });
        return names;
    }();
    return columns;
}

// The column of the field that `member` points to; empty when that member
// is not a stored field.
template <RowRecord T, class M>
std::string columnOf(M T::*member) {
    std::string column;
    forEachField<T>([&](auto descriptor) {
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(descriptor.pointer)>, M T::*>) {
            if (descriptor.pointer == member) column = columnName(descriptor.name);
        }
    });
    return column;
}

// The table of T and the column of `member` in it, quoted, as a query that
// names several tables writes them: `table`.`column`.
template <StoredRecord T>
std::string tableOf() {
    return quoteIdentifier(T::table);
}
template <StoredRecord T, class M>
std::string qualifiedColumn(M T::*member) {
    return tableOf<T>() + "." + quoteIdentifier(columnOf(member));
}

// True when the field holds its zero value (0, empty text, false).
template <class F>
bool isZero(const F& value) {
    if constexpr (std::is_same_v<F, std::string>) {
        return value.empty();
    } else {
        return value == F{};
    }
}

}  // namespace storage
