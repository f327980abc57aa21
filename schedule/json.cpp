// The decoder of the input files and of the generator's own JSON form,
// driven by the records' descriptions, and the operations built on it and
// on the describe-driven writer.

#include "schedule/generator.hpp"
#include "schedule/localdata.hpp"

#include "jsonio/writer.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {
namespace {

// --- Reading ---------------------------------------------------------------

// Key matching: exact first, else regardless of letter case. Besides ASCII
// letters, U+017F folds to s and U+212A (Kelvin sign) to k, the only other
// characters that fold onto ASCII letters.
std::string foldKey(std::string_view key) {
    std::string folded;
    folded.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            folded += static_cast<char>(c - 'A' + 'a');
        } else if (key.substr(i, 2) == "\xC5\xBF") {
            folded += 's';
            i += 1;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            folded += 'k';
            i += 2;
        } else {
            folded += c;
        }
    }
    return folded;
}

// Every byte that does not begin a valid UTF-8 sequence becomes U+FFFD, as
// texts read from the files are kept.
std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 0;
        const auto b0 = static_cast<unsigned char>(text[i]);
        const auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            if (i + k >= text.size()) return false;
            const auto b = static_cast<unsigned char>(text[i + k]);
            return b >= lo && b <= hi;
        };
        if (b0 < 0x80) {
            len = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = cont(1) ? 2 : 0;
        } else if (b0 == 0xE0) {
            len = cont(1, 0xA0, 0xBF) && cont(2) ? 3 : 0;
        } else if (b0 == 0xED) {
            len = cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
        } else if (b0 >= 0xE1 && b0 <= 0xEF) {
            len = cont(1) && cont(2) ? 3 : 0;
        } else if (b0 == 0xF0) {
            len = cont(1, 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
        } else if (b0 >= 0xF1 && b0 <= 0xF3) {
            len = cont(1) && cont(2) && cont(3) ? 4 : 0;
        } else if (b0 == 0xF4) {
            len = cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

// The groups file's records; their keys are the field names in lower snake
// case.
struct LessonsJSON {
    std::uint64_t Theory = 0;
    std::uint64_t Practice = 0;
    std::uint64_t Week = 0;
};
BOOST_DESCRIBE_STRUCT(LessonsJSON, (), (Theory, Practice, Week))
constexpr bool jsonKeysInSnakeCase(const LessonsJSON*) { return true; }

struct SubjectJSON {
    std::string Name;
    std::string Teacher;
    bool IsComputer = false;
    LessonsJSON Lessons;
};
BOOST_DESCRIBE_STRUCT(SubjectJSON, (), (Name, Teacher, IsComputer, Lessons))
constexpr bool jsonKeysInSnakeCase(const SubjectJSON*) { return true; }

struct GroupJSON {
    std::string Name;
    std::uint64_t Quantity = 0;
    std::vector<SubjectJSON> Subjects;
};
BOOST_DESCRIBE_STRUCT(GroupJSON, (), (Name, Quantity, Subjects))
constexpr bool jsonKeysInSnakeCase(const GroupJSON*) { return true; }

using JsonValue = boost::json::value;

// Decodes a JSON value into a destination of the expected kind. A value of
// the wrong kind marks the decoding failed and is skipped; decoding goes
// on with the rest. null leaves texts, numbers, booleans and records as
// they are and empties lists and maps. Keys that no field has are ignored.
class Reader {
public:
    bool failed = false;

    void read(const JsonValue& v, std::string& out) {
        if (v.is_null()) return;
        if (!v.is_string()) return fail();
        out = validUtf8(v.get_string());
    }
    void read(const JsonValue& v, bool& out) {
        if (v.is_null()) return;
        if (!v.is_bool()) return fail();
        out = v.get_bool();
    }
    void read(const JsonValue& v, std::uint64_t& out) {
        if (v.is_null()) return;
        if (!count(v, out)) fail();
    }
    // Enumerations are read as their numbers.
    template <class E>
        requires std::is_enum_v<E>
    void read(const JsonValue& v, E& out) {
        if (v.is_null()) return;
        std::uint64_t n = 0;
        if (!count(v, n) || n > std::numeric_limits<std::underlying_type_t<E>>::max()) return fail();
        out = static_cast<E>(n);
    }

    template <class T>
    void read(const JsonValue& v, std::vector<T>& out) {
        if (v.is_null()) return out.clear();
        if (!v.is_array()) return fail();
        const auto& array = v.get_array();
        // Elements already present are decoded into, new ones start empty.
        out.resize(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) read(array[i], out[i]);
    }
    template <class T, std::size_t N>
    void read(const JsonValue& v, std::array<T, N>& out) {
        if (v.is_null()) return;
        if (!v.is_array()) return fail();
        const auto& array = v.get_array();
        for (std::size_t i = 0; i < N; ++i) {
            if (i < array.size()) {
                read(array[i], out[i]);
            } else {
                out[i] = T{};
            }
        }
    }
    template <class T>
    void read(const JsonValue& v, std::map<std::string, T>& out) {
        if (v.is_null()) return out.clear();
        if (!v.is_object()) return fail();
        for (const auto& member : v.get_object()) {
            T element{};
            read(member.value(), element);
            out[validUtf8(member.key())] = std::move(element);
        }
    }
    template <class T>
    void read(const JsonValue& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        if (!out) out.emplace();
        read(v, *out);
    }

    // Each member goes to the field whose key it names exactly or, failing
    // that, regardless of letter case; members are taken in the object's
    // order, so the last of repeated keys wins.
    template <jsonio::Described T>
    void read(const JsonValue& v, T& out) {
        if (v.is_null()) return;
        if (!v.is_object()) return fail();
        for (const auto& member : v.get_object()) {
            const std::string_view key = member.key();
            const std::string folded = foldKey(key);
            bool found = false;
            for (const bool exact : {true, false}) {
                jsonio::forEachField<T>([&](std::string_view field, auto descriptor) {
                    if (found || (exact ? field != key : foldKey(field) != folded)) return;
                    found = true;
                    read(member.value(), out.*descriptor.pointer);
                });
            }
        }
    }

private:
    void fail() { failed = true; }

    // False for a negative, fractional or too large number and for any
    // other kind of value.
    static bool count(const JsonValue& v, std::uint64_t& out) {
        if (v.is_uint64()) {
            out = v.get_uint64();
        } else if (v.is_int64() && v.get_int64() >= 0) {
            out = static_cast<std::uint64_t>(v.get_int64());
        } else {
            return false;
        }
        return true;
    }
};

// The parser reads the integer -0 as 0 and refuses a UTF-16 surrogate
// escape without its other half. This copy of the text spells the integer
// -0 as -0.0, a fraction that no count takes, and each lone surrogate
// escape as \ufffd; all else is copied as is.
std::string withoutParserGaps(std::string_view text) {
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
        if (!inString && (c == '-' || (c >= '0' && c <= '9'))) {
            const std::size_t end = std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
            const std::string_view number = text.substr(i, end - i);
            out += number == "-0" ? "-0.0" : number;
            i = end;
        } else if (inString && c == '\\') {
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

// Parses the text and decodes it into `out`; false when the text is not
// JSON or a value has the wrong kind.
template <class T>
bool decode(std::string_view text, T& out) {
    boost::json::parse_options options;
    options.allow_invalid_utf8 = true;
    options.max_depth = 10000;
    boost::system::error_code ec;
    const JsonValue value = boost::json::parse(withoutParserGaps(text), ec, {}, options);
    if (ec) return false;
    Reader reader;
    reader.read(value, out);
    return !reader.failed;
}

}  // namespace

std::optional<GroupMap> ReadGroups(const std::string& fileName) {
    std::vector<GroupJSON> list;
    if (!decode(readFile(fileName), list)) return std::nullopt;
    GroupMap groups;
    for (const GroupJSON& entry : list) {
        // A group named again replaces the earlier one with its subjects.
        Group& group = groups[entry.Name];
        group = Group{entry.Name, entry.Quantity, {}};
        for (const SubjectJSON& s : entry.Subjects) {
            const auto [it, added] = group.Subjects.try_emplace(s.Name);
            Subject& subject = it->second;
            if (!added) {
                // A repeated subject names the second teacher; its counts
                // are not used.
                subject.Teacher2 = s.Teacher;
                continue;
            }
            subject.Name = s.Name;
            subject.Teacher = s.Teacher;
            subject.IsComputer = s.IsComputer;
            subject.Theory = s.Lessons.Theory;
            subject.Practice = {s.Lessons.Practice, s.Lessons.Practice};
            subject.WeekLessons = {s.Lessons.Week, s.Lessons.Week};
            subject.SaveWeek = s.Lessons.Week;
        }
    }
    return groups;
}

std::optional<TeacherMap> ReadTeachers(const std::string& fileName) {
    std::vector<Teacher> list;
    if (!decode(readFile(fileName), list)) return std::nullopt;
    TeacherMap teachers;
    for (Teacher& teacher : list) {
        const std::string name = teacher.Name;
        teachers[name] = std::move(teacher);
    }
    return teachers;
}

void appendDayJSON(std::string& out, const DayList& day) { appendJSON(out, day); }

std::string weekJSON(const std::vector<DayList>& week) {
    std::string out;
    appendJSON(out, week);
    out += '\n';
    return out;
}

void unpackJSON(std::string_view bytes, Generator& destination) { decode(bytes, destination); }

std::optional<std::string> writeJSON(const std::string& fileName, const Generator& value) {
    return writeFile(fileName, packJSON(value));
}

std::optional<std::string> Generator::Dump(const std::string& fileName) const { return writeJSON(fileName, *this); }

}  // namespace schedule
