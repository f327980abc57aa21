#pragma once

// JSON writing driven by Boost.Describe: a described record is an object
// whose keys follow from its description, in declaration order. Texts are
// quoted by appendQuoted; booleans are true and false; unsigned numbers
// and enumerations are written as numbers; std::vector and std::array are
// arrays; a std::map with text keys is an object in the map's order (byte
// order for std::string); an empty std::optional is null.
//
// Keys are the field names as declared, unless a function
// `jsonKeysInSnakeCase(const T*)` returning true is declared beside the
// record's description (found by argument-dependent lookup): the keys are
// then the field names in lower snake case, IsComputer as "is_computer".
// A reader takes the same keys from forEachField.

#include "jsonio/quote.hpp"

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace jsonio {

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

template <Described T>
using FieldsOf = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr bool keysInSnakeCase() {
    if constexpr (requires { jsonKeysInSnakeCase(static_cast<const T*>(nullptr)); }) {
        return jsonKeysInSnakeCase(static_cast<const T*>(nullptr));
    } else {
        return false;
    }
}

// IsComputer -> is_computer: an underscore before each capital letter but
// the first, all letters lower case.
inline std::string snakeCase(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0) out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// The JSON key of the field of T that descriptor D describes.
template <Described T, class D>
std::string_view jsonKey() {
    if constexpr (keysInSnakeCase<T>()) {
        static const std::string key = snakeCase(D::name);
        return key;
    } else {
        return D::name;
    }
}

// Calls `f` with the JSON key and the descriptor of each field of T, in
// declaration order.
template <Described T, class F>
void forEachField(F&& f) {
    boost::mp11::mp_for_each<FieldsOf<T>>([&](auto descriptor) {
        f(jsonKey<T, decltype(descriptor)>(), descriptor);
    });
}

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

// Writes compact JSON, or JSON indented with one tab per level and ": "
// after keys; empty objects and arrays stay on one line as {} and [].
class Writer {
public:
    enum class Layout { compact, tabs };

    Writer(std::string& out, Layout layout) : out_(out), indent_(layout == Layout::tabs) {}

    template <class T>
    void value(const T& v) {
        if constexpr (std::is_same_v<T, std::string>) {
            appendQuoted(out_, v);
        } else if constexpr (std::is_same_v<T, bool>) {
            out_ += v ? "true" : "false";
        } else if constexpr (std::is_enum_v<T>) {
            out_ += std::to_string(static_cast<std::uint64_t>(v));
        } else if constexpr (std::unsigned_integral<T>) {
            out_ += std::to_string(v);
        } else if constexpr (isOptional<T>) {
            if (v) {
                value(*v);
            } else {
                out_ += "null";
            }
        } else if constexpr (isTextMap<T>) {
            open('{');
            for (const auto& [name, item] : v) {
                key(name);
                value(item);
            }
            close('}');
        } else if constexpr (isList<T>) {
            open('[');
            for (const auto& item : v) {
                element();
                value(item);
            }
            close(']');
        } else {
            static_assert(Described<T>, "no JSON form for this type");
            open('{');
            forEachField<T>([&](std::string_view name, auto descriptor) {
                key(name);
                value(v.*descriptor.pointer);
            });
            close('}');
        }
    }

private:
    void key(std::string_view name) {
        element();
        appendQuoted(out_, name);
        out_ += indent_ ? ": " : ":";
    }
    void element() {
        if (hasItems_.back()) out_ += ',';
        hasItems_.back() = true;
        newline();
    }
    void newline() {
        if (!indent_) return;
        out_ += '\n';
        out_.append(hasItems_.size(), '\t');
    }
    void open(char bracket) {
        out_ += bracket;
        hasItems_.push_back(false);
    }
    void close(char bracket) {
        const bool hadItems = hasItems_.back();
        hasItems_.pop_back();
        if (hadItems) newline();
        out_ += bracket;
    }

    std::string& out_;
    const bool indent_;
    std::vector<bool> hasItems_;
};

template <class T>
void appendCompact(std::string& out, const T& value) {
    Writer(out, Writer::Layout::compact).value(value);
}

// No line feed after the last closing bracket.
template <class T>
std::string indented(const T& value) {
    std::string out;
    Writer(out, Writer::Layout::tabs).value(value);
    return out;
}

}  // namespace jsonio
