/*
 * Parses JSON text into a tree of Values and gives Decoder its error message and its reading of
 * unsigned integers. parse optionally repairs the text, then runs Boost.JSON's parser over it in
 * one call; the parser's events drive Builder, whose finished root is moved out on success.
 * Numbers stay in the tree as their literal text, so range and form are checked only when one is
 * converted, as Decoder::count does.
 */
#include "jsonio/reader.hpp"

#include "jsonio/utf8.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>

namespace jsonio {
namespace {

using boost::json::error_code;
using boost::json::string_view;

// Builds the Value tree from the parser's events.
struct Builder {
    // The parser requires these four limits of its handler; the largest size_t leaves sizes
    // unbounded, while nesting is bounded by the depth option set in parse.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    Value root;
    // The innermost container is last. In an object, keys[i] belongs to items[i]: the key is
    // pushed when read, its value once complete. A duplicate key therefore keeps both entries.
    std::vector<Value> open;  // the arrays and objects not yet closed
    std::string part;         // pieces of the current key, string or number

    // Takes a finished value: for {"a":[1]} the 1 goes into the open array, the closed array into
    // the object, and the closed object, with nothing left open, becomes the root.
    void add(Value&& value) {
        if (open.empty()) {
            root = std::move(value);
        } else {
            open.back().items.push_back(std::move(value));
        }
    }
    void scalar(Value::Kind kind, std::string text = {}, bool flag = false) {
        Value value;
        value.kind = kind;
        value.text = std::move(text);
        value.flag = flag;
        add(std::move(value));
    }
    bool begin(Value::Kind kind) {
        open.emplace_back().kind = kind;
        return true;
    }
    bool end() {
        // The container must leave the stack before add runs, or it would be added to itself
        // instead of its parent.
        Value value = std::move(open.back());
        open.pop_back();
        add(std::move(value));
        return true;
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) { return begin(Value::Kind::array); }
    bool on_array_end(std::size_t, error_code&) { return end(); }
    bool on_object_begin(error_code&) { return begin(Value::Kind::object); }
    bool on_object_end(std::size_t, error_code&) { return end(); }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        // The UTF-8 check waits for the whole string, since a character could be split between two
        // pieces. A moved-from string has unspecified content, so `part` is cleared before the
        // next token uses it.
        scalar(Value::Kind::string, validUtf8(std::move(part)));
        part.clear();
        return true;
    }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        open.back().keys.push_back(validUtf8(std::move(part)));
        part.clear();
        return true;
    }
    bool on_number_part(string_view s, error_code&) {
        part.append(s.data(), s.size());
        return true;
    }
    // The converted values of the three callers are ignored, so a number too long for 64 bits or a
    // double keeps every digit.
    bool number(string_view s) {
        part.append(s.data(), s.size());
        scalar(Value::Kind::number, std::move(part));
        part.clear();
        return true;
    }
    bool on_int64(std::int64_t, string_view s, error_code&) { return number(s); }
    bool on_uint64(std::uint64_t, string_view s, error_code&) { return number(s); }
    bool on_double(double, string_view s, error_code&) { return number(s); }
    bool on_bool(bool b, error_code&) {
        scalar(Value::Kind::boolean, {}, b);
        return true;
    }
    bool on_null(error_code&) {
        scalar(Value::Kind::null);
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

// The parser refuses an escaped UTF-16 surrogate without its other half.
// This copy of the text spells each such escape as \ufffd; all else is
// copied as is.
std::string withLoneSurrogatesReplaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escapedUnit = [&](std::size_t at) -> std::optional<unsigned> {
        if (text.size() < at + 6 || text.substr(at, 2) != "\\u") return std::nullopt;
        unsigned unit = 0;
        const auto [end, ec] = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
        if (ec != std::errc() || end != text.data() + at + 6) return std::nullopt;
        return unit;
    };
    bool inString = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (inString && c == '\\') {
            const auto unit = escapedUnit(i);
            const bool high = unit && *unit >= 0xD800 && *unit <= 0xDBFF;
            const auto next = high ? escapedUnit(i + 6) : std::nullopt;
            if (high && next && *next >= 0xDC00 && *next <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
            } else if (unit && *unit >= 0xD800 && *unit <= 0xDFFF) {
                out += "\\ufffd";
                i += 6;
            } else {
                out.append(text.substr(i, 2));
                i += 2;
            }
        } else {
            if (c == '"') inString = !inString;
            out += c;
            ++i;
        }
    }
    return out;
}

const char* kindName(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::null: return "null";
        case Value::Kind::string: return "string";
        case Value::Kind::number: return "number";
        case Value::Kind::boolean: return "boolean";
        case Value::Kind::array: return "array";
        case Value::Kind::object: return "object";
    }
    return "value";
}

}  // namespace

bool parse(std::string_view text, const ParseRules& rules, Value& out, std::string& error) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        error = "json: empty text";
        return false;
    }
    std::string repaired;
    if (rules.loneSurrogateIsReplaced && text.find("\\u") != std::string_view::npos) {
        repaired = withLoneSurrogatesReplaced(text);
        text = repaired;
    }
    boost::json::parse_options options;
    options.max_depth = rules.maxDepth;
    // Malformed bytes pass the parser here; Builder puts every key and string through validUtf8
    // instead.
    options.allow_invalid_utf8 = true;
    boost::json::basic_parser<Builder> parser(options);
    error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && !parser.done()) {
        error = "json: incomplete value";
        return false;
    }
    // The parser stops after one value and its trailing whitespace: "1 2" leaves the 2 unread,
    // which is an error unless only the first value is wanted.
    if (!ec && !rules.firstValueOnly && used < text.size()) ec = boost::json::error::extra_data;
    if (ec) {
        error = "json: " + ec.message();
        return false;
    }
    // Reached only on success, so a failed parse leaves `out` as it was.
    out = std::move(parser.handler().root);
    return true;
}

void Decoder::fail(const Value& found, const char* due) {
    // The first failure is kept and later ones are ignored. A number is quoted too, as in "json:
    // cannot read number 1.5 into int (field age)".
    if (!error.empty()) return;
    error = std::string("json: cannot read ") + kindName(found.kind);
    if (found.kind == Value::Kind::number) error += " " + found.text;
    error += std::string(" into ") + due;
    if (!field_.empty()) error += " (field " + std::string(field_) + ")";
}

// Refuses -1, 1.0 and 1e3 for their non-digits, and 18446744073709551616 as one above the 64-bit
// maximum. On false, `out` is unchanged and no error is recorded, so reporting is left to the
// caller.
bool Decoder::count(const Value& v, std::uint64_t& out) {
    if (v.kind != Value::Kind::number || v.text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // A valid literal of digits only is a plain integer; it may not fit.
    const char* const end = v.text.data() + v.text.size();
    std::uint64_t value = 0;
    const auto [stop, ec] = std::from_chars(v.text.data(), end, value);
    if (ec != std::errc{} || stop != end) return false;
    out = value;
    return true;
}

}  // namespace jsonio
