#pragma once

// The one JSON reader. Text is parsed into a Value tree, then decoded into
// a destination by its type; both steps follow one set of rules, with the
// few differences between request bodies and input files as ParseRules.
//
// Decoding: an object goes into a described record (jsonio/fields.hpp),
// each member into the field its key names exactly or, failing that,
// regardless of letter case; keys that match no field are ignored; members
// are taken in order, so the last of repeated keys wins. A null leaves a
// text, number, flag or record as it is and empties a list or map. An
// unsigned number takes only an integer literal with no sign, fraction or
// exponent that fits in 64 bits; a text only a string; a flag only true or
// false. A value of the wrong kind fails the read; the rest is still
// decoded, and the first failure gives the error.

#include "jsonio/fields.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace jsonio {

// A parsed value. Unlike a DOM it keeps an object's members in order with
// their repeats and a number's literal text, which the decoding rules need.
struct Value {
    enum class Kind : std::uint8_t { null, string, number, boolean, array, object };
    Kind kind = Kind::null;
    bool flag = false;
    std::string text;               // a string's value or a number's literal
    std::vector<std::string> keys;  // an object's keys, one per item
    std::vector<Value> items;       // an array's elements or an object's values
};

struct ParseRules {
    // Only the first value counts and any text after it is ignored; else
    // the text must hold one value and white space only.
    bool firstValueOnly = false;
    // An escape of a UTF-16 surrogate without its other half stands for
    // U+FFFD; else it makes the text malformed.
    bool loneSurrogateIsReplaced = true;
    std::size_t maxDepth = 10000;
};

// The body of a create or update request.
inline constexpr ParseRules requestBody{.firstValueOnly = true, .loneSurrogateIsReplaced = false, .maxDepth = 1000};
// The generator's input files and its own packed form.
inline constexpr ParseRules inputFile{};

// Parses `text` into `out`; false with a message in `error` (starting
// "json: ") when the text is empty or white space or not JSON. Bytes of
// strings and keys that are not valid UTF-8 become U+FFFD.
bool parse(std::string_view text, const ParseRules& rules, Value& out, std::string& error);

class Decoder {
public:
    // The first failure's message; empty while there is none.
    std::string error;

    void read(const Value& v, std::string& out) {
        if (v.kind == Value::Kind::null) return;
        if (v.kind != Value::Kind::string) return fail(v, "a text");
        out = v.text;
    }
    void read(const Value& v, bool& out) {
        if (v.kind == Value::Kind::null) return;
        if (v.kind != Value::Kind::boolean) return fail(v, "a flag");
        out = v.flag;
    }
    void read(const Value& v, std::uint64_t& out) {
        if (v.kind == Value::Kind::null) return;
        if (!count(v, out)) fail(v, "an unsigned 64-bit integer");
    }
    // Enumerations are read as their numbers.
    template <class E>
        requires std::is_enum_v<E>
    void read(const Value& v, E& out) {
        if (v.kind == Value::Kind::null) return;
        std::uint64_t n = 0;
        if (!count(v, n) || n > std::numeric_limits<std::underlying_type_t<E>>::max())
            return fail(v, "an enumeration");
        out = static_cast<E>(n);
    }
    template <class T>
    void read(const Value& v, std::vector<T>& out) {
        if (v.kind == Value::Kind::null) return out.clear();
        if (v.kind != Value::Kind::array) return fail(v, "a list");
        // Elements already present are decoded into, new ones start empty.
        out.resize(v.items.size());
        for (std::size_t i = 0; i < v.items.size(); ++i) read(v.items[i], out[i]);
    }
    template <class T, std::size_t N>
    void read(const Value& v, std::array<T, N>& out) {
        if (v.kind == Value::Kind::null) return;
        if (v.kind != Value::Kind::array) return fail(v, "a list");
        for (std::size_t i = 0; i < N; ++i) {
            if (i < v.items.size()) {
                read(v.items[i], out[i]);
            } else {
                out[i] = T{};
            }
        }
    }
    template <class T>
    void read(const Value& v, std::map<std::string, T>& out) {
        if (v.kind == Value::Kind::null) return out.clear();
        if (v.kind != Value::Kind::object) return fail(v, "a map");
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            T element{};
            read(v.items[i], element);
            out[v.keys[i]] = std::move(element);
        }
    }
    template <class T>
    void read(const Value& v, std::optional<T>& out) {
        if (v.kind == Value::Kind::null) {
            out.reset();
            return;
        }
        if (!out) out.emplace();
        read(v, *out);
    }
    template <Described T>
    void read(const Value& v, T& out) {
        if (v.kind == Value::Kind::null) return;
        if (v.kind != Value::Kind::object) return fail(v, "a record");
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            withField<T>(v.keys[i], [&](auto descriptor) {
                const std::string_view outer = field_;
                field_ = keyOf<T>(descriptor);
                read(v.items[i], out.*descriptor.pointer);
                field_ = outer;
            });
        }
    }

private:
    // Records the first failure: what was found, what was due, and the
    // key of the field being read.
    void fail(const Value& found, const char* due);
    // False for anything but a plain non-negative integer that fits.
    static bool count(const Value& v, std::uint64_t& out);

    std::string_view field_;
};

// Parses `text` by `rules` and decodes it into `out`; false with a message
// in `error` when the text is not JSON or a value has the wrong kind (`out`
// then holds what was decoded).
template <class T>
bool read(std::string_view text, T& out, const ParseRules& rules, std::string& error) {
    Value value;
    if (!parse(text, rules, value, error)) return false;
    Decoder decoder;
    decoder.read(value, out);
    if (decoder.error.empty()) return true;
    error = std::move(decoder.error);
    return false;
}

}  // namespace jsonio
