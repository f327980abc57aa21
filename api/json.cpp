#include "api/json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include "jsonio/utf8.hpp"

namespace api::json {
namespace {

using boost::json::error_code;
using boost::json::string_view;

const char* kindName(Member::Kind kind) {
    switch (kind) {
        case Member::Kind::null: return "null";
        case Member::Kind::string: return "string";
        case Member::Kind::number: return "number";
        case Member::Kind::boolean: return "boolean";
        case Member::Kind::composite: return "object or array";
    }
    return "value";
}

// Collects the members of the top-level object; nested values are only
// checked for syntax.
struct Collector {
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    std::vector<Member>* members = nullptr;
    std::size_t depth = 0;
    const char* topKind = nullptr;  // set when the first value is no object
    std::string part;  // pieces of the current key, string or number

    // The value of the member whose key came last; nothing inside a
    // top-level array.
    void add(Member::Kind kind, std::string text = {}, bool flag = false) {
        if (topKind != nullptr || members->empty()) return;
        Member& member = members->back();
        member.kind = kind;
        member.text = std::move(text);
        member.flag = flag;
    }
    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) {
        if (depth == 0) topKind = "array";
        if (depth == 1) add(Member::Kind::composite);
        ++depth;
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        --depth;
        return true;
    }
    bool on_object_begin(error_code&) {
        if (depth == 1) add(Member::Kind::composite);
        ++depth;
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        --depth;
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        if (depth == 0) topKind = "string";
        if (depth == 1) add(Member::Kind::string, jsonio::validUtf8(std::move(part)));
        part.clear();
        return true;
    }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        part.append(s.data(), s.size());
        if (depth == 1) members->push_back(Member{jsonio::validUtf8(std::move(part)), Member::Kind::null, {}, false});
        part.clear();
        return true;
    }
    bool on_number_part(string_view s, error_code&) {
        part.append(s.data(), s.size());
        return true;
    }
    bool number(string_view s) {
        part.append(s.data(), s.size());
        if (depth == 0) topKind = "number";
        if (depth == 1) add(Member::Kind::number, part);
        part.clear();
        return true;
    }
    bool on_int64(std::int64_t, string_view s, error_code&) { return number(s); }
    bool on_uint64(std::uint64_t, string_view s, error_code&) { return number(s); }
    bool on_double(double, string_view s, error_code&) { return number(s); }
    bool on_bool(bool b, error_code&) {
        if (depth == 0) topKind = "boolean";
        if (depth == 1) add(Member::Kind::boolean, {}, b);
        return true;
    }
    bool on_null(error_code&) {
        if (depth == 1) add(Member::Kind::null);
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

boost::json::parse_options parseOptions() {
    boost::json::parse_options options;
    options.max_depth = 1000;
    options.allow_invalid_utf8 = true;
    return options;
}

}  // namespace

std::string errorText(std::string_view message) {
    std::string out = "{\"Error\":";
    jsonio::appendQuoted(out, message);
    out += "}\n";
    return out;
}

std::string resultText(std::string_view message) {
    std::string out = "{\"Result\":";
    jsonio::appendQuoted(out, message);
    out += "}\n";
    return out;
}

bool parseMembers(std::string_view body, std::vector<Member>& members, std::string& error) {
    members.clear();
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        error = "json: empty body";
        return false;
    }
    boost::json::basic_parser<Collector> parser(parseOptions());
    parser.handler().members = &members;
    error_code ec;
    parser.write_some(false, body.data(), body.size(), ec);
    if (ec || !parser.done()) {
        error = "json: " + (ec ? ec.message() : std::string("incomplete value"));
        members.clear();
        return false;
    }
    if (const char* kind = parser.handler().topKind) {
        error = std::string("json: cannot read ") + kind + " into a record";
        members.clear();
        return false;
    }
    return true;
}

bool keyMatches(std::string_view key, std::string_view field, bool exact) {
    if (exact) return key == field;
    // Letters fold as in Unicode: besides ASCII, U+017F (long s) folds to s
    // and U+212A (Kelvin sign) to k.
    std::size_t k = 0;
    for (const char f : field) {
        const char fl = (f >= 'A' && f <= 'Z') ? static_cast<char>(f - 'A' + 'a') : f;
        if (k >= key.size()) return false;
        if (fl == 's' && key.substr(k).starts_with("\xC5\xBF")) {
            k += 2;
            continue;
        }
        if (fl == 'k' && key.substr(k).starts_with("\xE2\x84\xAA")) {
            k += 3;
            continue;
        }
        const char c = key[k];
        const char cl = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (cl != fl) return false;
        ++k;
    }
    return k == key.size();
}

bool assignMember(std::uint64_t& field, const Member& member, std::string& error) {
    if (member.kind == Member::Kind::null) return true;
    if (member.kind == Member::Kind::number) {
        // The literal is valid JSON, so digits only means a plain integer.
        std::uint64_t value = 0;
        const char* begin = member.text.data();
        const char* end = begin + member.text.size();
        const auto [stop, ec] = std::from_chars(begin, end, value);
        if (member.text.find_first_not_of("0123456789") == std::string::npos && ec == std::errc{} &&
            stop == end) {
            field = value;
            return true;
        }
        error = "json: cannot read number " + member.text + " into an unsigned 64-bit integer";
        return false;
    }
    error = std::string("json: cannot read ") + kindName(member.kind) + " into an unsigned 64-bit integer";
    return false;
}

bool assignMember(std::string& field, const Member& member, std::string& error) {
    if (member.kind == Member::Kind::null) return true;
    if (member.kind == Member::Kind::string) {
        field = member.text;
        return true;
    }
    error = std::string("json: cannot read ") + kindName(member.kind) + " into a text";
    return false;
}

bool assignMember(bool& field, const Member& member, std::string& error) {
    if (member.kind == Member::Kind::null) return true;
    if (member.kind == Member::Kind::boolean) {
        field = member.flag;
        return true;
    }
    error = std::string("json: cannot read ") + kindName(member.kind) + " into a flag";
    return false;
}

}  // namespace api::json
