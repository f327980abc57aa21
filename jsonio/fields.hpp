#pragma once

// The field walk of described records and the rules that tie a field to its
// JSON key: a record is a struct described once with BOOST_DESCRIBE_STRUCT;
// its described public members, in declaration order, are its fields. The
// writer, the reader and the storage mapping all walk fields through here.
//
// A field's key is its name as declared, unless a function
// `jsonKeysInSnakeCase(const T*)` returning true is declared beside the
// record's description (found by argument-dependent lookup): the keys are
// then the names in snake case, IsComputer as "is_computer".

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace jsonio {

// A field that is left out of its object when it holds no value, where an
// empty std::optional is written as null; it is read as a std::optional.
// A record's first field may not be one (a compact object begins with it).
template <class T>
struct Omittable : std::optional<T> {
    using std::optional<T>::optional;
    using std::optional<T>::operator=;
};

template <class T>
inline constexpr bool isOmittable = false;
template <class T>
inline constexpr bool isOmittable<Omittable<T>> = true;

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

// A record described with a base (BOOST_DESCRIBE_STRUCT(D, (B), (...)))
// has the base's fields first, then its own.
template <Described T>
using FieldsOf = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

// Calls `f(descriptor)` for each field of T in declaration order.
template <Described T, class F>
void forEachField(F&& f) {
    boost::mp11::mp_for_each<FieldsOf<T>>(f);
}

// Snake case: letters lowered, an underscore before every capital but the
// first and one right after an underscore, and a leading "ID" kept as one
// word:
// "IsComputer" -> "is_computer", "IDSpecialty" -> "id_specialty",
// "ID_professionalmodule" -> "id_professionalmodule", "Iscomputer" ->
// "iscomputer". The storage layer names columns by it too.
std::string snakeCase(std::string_view name);

template <class T>
constexpr bool keysInSnakeCase() {
    if constexpr (requires { jsonKeysInSnakeCase(static_cast<const T*>(nullptr)); }) {
        return jsonKeysInSnakeCase(static_cast<const T*>(nullptr));
    } else {
        return false;
    }
}

// The JSON key of the field of T that `descriptor` describes.
template <Described T, class D>
std::string_view keyOf(D /*descriptor*/) {
    if constexpr (keysInSnakeCase<T>()) {
        static const std::string key = snakeCase(D::name);
        return key;
    } else {
        return D::name;
    }
}

// True when `key` and `field` are equal regardless of letter case: ASCII
// letters compare without case, and U+017F (long s) and U+212A (Kelvin
// sign), the only other characters that fold onto ASCII letters, stand for
// s and k.
bool equalsFolded(std::string_view key, std::string_view field);

// Calls `f(descriptor)` for the field of T that `key` names: the field whose
// key equals it exactly or, failing that, the first whose key equals it
// regardless of letter case. False when no field matches.
template <Described T, class F>
bool withField(std::string_view key, F&& f) {
    bool found = false;
    forEachField<T>([&](auto descriptor) {
        if (found || keyOf<T>(descriptor) != key) return;
        found = true;
        f(descriptor);
    });
    if (found) return true;
    forEachField<T>([&](auto descriptor) {
        if (found || !equalsFolded(key, keyOf<T>(descriptor))) return;
        found = true;
        f(descriptor);
    });
    return found;
}

}  // namespace jsonio
