#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jsonio/quote.hpp"
#include "storage/record.hpp"

// The JSON form of the resources. Writing: one value with no spaces, keys in
// field order, strings escaped by jsonio::appendQuoted; the *Text functions
// add the one line feed that ends every answer. Reading: the rules of the
// request bodies (see readRecord).
namespace api::json {

template <class F>
void appendValue(std::string& out, const F& value) {
    if constexpr (std::is_same_v<F, std::string>) {
        jsonio::appendQuoted(out, value);
    } else if constexpr (std::is_same_v<F, bool>) {
        out += value ? "true" : "false";
    } else {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    }
}

// What precedes each value of a T in its object: the quoted key and a
// colon, after a comma for every member but the first. Built once, since
// list answers write them for every row.
template <storage::StoredRecord T>
const std::vector<std::string>& memberPrefixes() {
    static const std::vector<std::string> prefixes = [] {
        std::vector<std::string> all;
        storage::forEachField<T>([&](auto descriptor) {
            std::string prefix = all.empty() ? "" : ",";
            jsonio::appendQuoted(prefix, descriptor.name);
            prefix.push_back(':');
            all.push_back(std::move(prefix));
        });
        return all;
    }();
    return prefixes;
}

template <storage::StoredRecord T>
void appendRecord(std::string& out, const T& record) {
    const std::vector<std::string>& prefixes = memberPrefixes<T>();
    out.push_back('{');
    std::size_t index = 0;
    storage::forEachField<T>([&](auto descriptor) {
        out.append(prefixes[index++]);
        appendValue(out, record.*descriptor.pointer);
    });
    out.push_back('}');
}

template <storage::StoredRecord T>
std::string recordText(const T& record) {
    std::string out;
    appendRecord(out, record);
    out.push_back('\n');
    return out;
}

// A JSON array of the records; "[]" when there are none.
template <storage::StoredRecord T>
std::string listText(const std::vector<T>& records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendRecord(out, records[i]);
    }
    out += "]\n";
    return out;
}

// {"Error":message} and {"Result":message}, each with its line feed.
std::string errorText(std::string_view message);
std::string resultText(std::string_view message);
// The literal null with its line feed.
inline constexpr std::string_view nullText = "null\n";

// One member of the top-level object of a body, as the parser saw it.
struct Member {
    enum class Kind { null, string, number, boolean, composite };
    std::string key;
    Kind kind = Kind::null;
    std::string text;  // a string's value or a number's literal text
    bool flag = false;
};

// Parses the first JSON value of `body` (anything after it is ignored) into
// the members of its top-level object, in order of appearance. A JSON null
// gives no members. Fails, with a message in `error`, when the body is empty
// or white space, malformed, or its first value is an array, a string, a
// number or a boolean. Invalid UTF-8 inside strings becomes U+FFFD.
bool parseMembers(std::string_view body, std::vector<Member>& members, std::string& error);

// True when `key` names `field` exactly or without regard to letter case.
bool keyMatches(std::string_view key, std::string_view field, bool exact);

// Fills `field` from `member`; false with `error` set when the kinds differ:
// an unsigned field takes only a non-negative integer literal that fits in
// 64 bits (no sign, fraction or exponent), a text only a string, a flag only
// true or false. A null member leaves the field as it is.
bool assignMember(std::uint64_t& field, const Member& member, std::string& error);
bool assignMember(std::string& field, const Member& member, std::string& error);
bool assignMember(bool& field, const Member& member, std::string& error);

// Reads a request body into `record`: keys match field names exactly or,
// failing that, without regard to letter case; unknown keys are ignored;
// the last of repeated keys wins; null values leave their field. Returns
// false with a readable `error` when the body breaks any rule; `record` may
// then be partly filled.
template <storage::StoredRecord T>
bool readRecord(std::string_view body, T& record, std::string& error) {
    std::vector<Member> members;
    if (!parseMembers(body, members, error)) return false;
    for (const Member& member : members) {
        bool done = false;
        bool ok = true;
        for (const bool exact : {true, false}) {
            storage::forEachField<T>([&](auto descriptor) {
                if (done || !keyMatches(member.key, descriptor.name, exact)) return;
                done = true;
                ok = assignMember(record.*descriptor.pointer, member, error);
                if (!ok) error += " (field " + std::string(descriptor.name) + ")";
            });
            if (done) break;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace api::json
