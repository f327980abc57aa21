#pragma once

// The one JSON writer, driven by the records' descriptions (see
// jsonio/fields.hpp): a described record is an object with its fields in
// declaration order. Texts are quoted by appendQuoted; booleans are true
// and false; unsigned numbers and enumerations are decimal numbers;
// std::vector and std::array are arrays; a std::map with text keys is an
// object in the map's order (byte order for std::string); an empty
// std::optional is null, an empty Omittable field is left out.
//
// Two layouts: compact, with no white space at all (the answers of the JSON
// resources and the generated days), and tabs, one tab per level of
// indentation and ": " after keys, empty objects and arrays staying {} and
// [] (the generator's dump).

#include "jsonio/fields.hpp"
#include "jsonio/quote.hpp"

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace jsonio {

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool isTextMap = false;
template <class T>
inline constexpr bool isTextMap<std::map<std::string, T>> = true;

template <class T>
inline constexpr bool isList = false;
template <class T>
inline constexpr bool isList<std::vector<T>> = true;
template <class T, std::size_t N>
inline constexpr bool isList<std::array<T, N>> = true;

enum class Layout { compact, tabs };

template <std::unsigned_integral N>
void appendNumber(std::string& out, N value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

template <Described T>
constexpr bool firstFieldOmittable() {
    if constexpr (boost::mp11::mp_empty<FieldsOf<T>>::value) {
        return false;
    } else {
        using First = boost::mp11::mp_front<FieldsOf<T>>;
        return isOmittable<std::remove_cvref_t<decltype(std::declval<T&>().*First::pointer)>>;
    }
}

// What precedes each field's value of a T in its compact object: the
// quoted key and a colon, after a comma for every field but the first.
// Built once, since list answers write them for every row.
template <Described T>
const std::vector<std::string>& compactPrefixes() {
    static const std::vector<std::string> prefixes = [] {
        std::vector<std::string> all;
        static_assert(!firstFieldOmittable<T>(), "the first field of a record may not be left out");
        forEachField<T>([&](auto descriptor) {
            std::string prefix = all.empty() ? "" : ",";
            appendQuoted(prefix, keyOf<T>(descriptor));
            prefix.push_back(':');
            all.push_back(std::move(prefix));
        });
        return all;
    }();
    return prefixes;
}

template <Layout layout>
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    template <class T>
    void value(const T& v) {
        if constexpr (std::is_same_v<T, std::string>) {
            appendQuoted(out_, v);
        } else if constexpr (std::is_same_v<T, bool>) {
            out_ += v ? "true" : "false";
        } else if constexpr (std::is_enum_v<T>) {
            appendNumber(out_, static_cast<std::uint64_t>(v));
        } else if constexpr (std::unsigned_integral<T>) {
            appendNumber(out_, v);
        } else if constexpr (isOptional<T> || isOmittable<T>) {
            if (v) {
                value(*v);
            } else {
                out_ += "null";
            }
        } else if constexpr (isTextMap<T>) {
            container('{', '}', v, [&](const auto& entry) {
                key(entry.first);
                value(entry.second);
            });
        } else if constexpr (isList<T>) {
            container('[', ']', v, [&](const auto& item) { value(item); });
        } else {
            static_assert(Described<T>, "no JSON form for this type");
            record(v);
        }
    }

private:
    template <class R>
    void record(const R& v) {
        if constexpr (layout == Layout::compact) {
            const std::vector<std::string>& prefixes = compactPrefixes<R>();
            out_.push_back('{');
            std::size_t index = 0;
            forEachField<R>([&](auto descriptor) {
                const std::string& prefix = prefixes[index++];
                if (omitted(v.*descriptor.pointer)) return;
                out_.append(prefix);
                value(v.*descriptor.pointer);
            });
            out_.push_back('}');
        } else {
            bool first = true;
            out_.push_back('{');
            ++depth_;
            forEachField<R>([&](auto descriptor) {
                if (omitted(v.*descriptor.pointer)) return;
                item(first);
                key(keyOf<R>(descriptor));
                value(v.*descriptor.pointer);
            });
            --depth_;
            if (!first) newline();
            out_.push_back('}');
        }
    }

    template <class F>
    static bool omitted(const F& field) {
        if constexpr (isOmittable<F>) {
            return !field.has_value();
        } else {
            return false;
        }
    }

    template <class Range, class F>
    void container(char open, char close, const Range& range, F&& each) {
        bool first = true;
        out_.push_back(open);
        ++depth_;
        for (const auto& element : range) {
            item(first);
            each(element);
        }
        --depth_;
        if (!first) newline();
        out_.push_back(close);
    }

    // Starts an element of the innermost object or array.
    void item(bool& first) {
        if (!first) out_.push_back(',');
        first = false;
        newline();
    }
    void key(std::string_view name) {
        appendQuoted(out_, name);
        out_ += layout == Layout::tabs ? ": " : ":";
    }
    void newline() {
        if constexpr (layout == Layout::tabs) {
            out_.push_back('\n');
            out_.append(depth_, '\t');
        }
    }

    std::string& out_;
    std::size_t depth_ = 0;
};

// Appends the compact form of `value`.
template <class T>
void appendCompact(std::string& out, const T& value) {
    Writer<Layout::compact>(out).value(value);
}

// The tab-indented form, with no line feed after the last closing bracket.
template <class T>
std::string indented(const T& value) {
    std::string out;
    Writer<Layout::tabs>(out).value(value);
    return out;
}

}  // namespace jsonio
