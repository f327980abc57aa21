// JSON forms of the generator's records: the writer (compact and tab
// indented), the decoder of the input files and of the generator's own
// form, and the operations built on them.

#include "schedule/generator.hpp"
#include "schedule/localdata.hpp"

#include "jsonio/quote.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {
namespace {

// --- Writing ---------------------------------------------------------------

// Writes compact JSON, or JSON indented with one tab per level and ": "
// after keys; empty objects and arrays stay on one line as {} and [].
class Writer {
public:
    Writer(std::string& out, bool indent) : out_(out), indent_(indent) {}

    void openObject() { open('{'); }
    void closeObject() { close('}'); }
    void openArray() { open('['); }
    void closeArray() { close(']'); }

    void key(std::string_view name) {
        element();
        jsonio::appendQuoted(out_, name);
        out_ += indent_ ? ": " : ":";
    }
    // Starts an array element.
    void element() {
        if (hasItems_.back()) out_ += ',';
        hasItems_.back() = true;
        newline();
    }

    void text(std::string_view value) { jsonio::appendQuoted(out_, value); }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void number(std::uint64_t value) { out_ += std::to_string(value); }
    void null() { out_ += "null"; }

private:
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

void write(Writer& w, const std::string& value) { w.text(value); }
void write(Writer& w, bool value) { w.boolean(value); }
void write(Writer& w, std::uint64_t value) { w.number(value); }
void write(Writer& w, DayType value) { w.number(static_cast<std::uint64_t>(value)); }

template <class T>
void writeArray(Writer& w, std::span<const T> items) {
    w.openArray();
    for (const T& item : items) {
        w.element();
        write(w, item);
    }
    w.closeArray();
}

template <class T, std::size_t N>
void write(Writer& w, const std::array<T, N>& items) {
    writeArray(w, std::span<const T>(items));
}

template <class T>
void write(Writer& w, const std::vector<T>& items) {
    writeArray(w, std::span<const T>(items));
}

// std::string orders keys as unsigned bytes, the order the keys are written in.
template <class T>
void write(Writer& w, const std::map<std::string, T>& map) {
    w.openObject();
    for (const auto& [name, value] : map) {
        w.key(name);
        write(w, value);
    }
    w.closeObject();
}

template <class T>
void write(Writer& w, const std::optional<T>& value) {
    if (value) {
        write(w, *value);
    } else {
        w.null();
    }
}

template <class T>
void field(Writer& w, std::string_view name, const T& value) {
    w.key(name);
    write(w, value);
}

void write(Writer& w, const Cabinet& cabinet) {
    w.openObject();
    field(w, "name", cabinet.Name);
    field(w, "is_computer", cabinet.IsComputer);
    w.closeObject();
}

void write(Writer& w, const Teacher& teacher) {
    w.openObject();
    field(w, "name", teacher.Name);
    field(w, "cabinets", teacher.Cabinets);
    w.closeObject();
}

void write(Writer& w, const Subgroup& subgroup) {
    w.openObject();
    field(w, "A", subgroup.A);
    field(w, "B", subgroup.B);
    w.closeObject();
}

void write(Writer& w, const Subject& subject) {
    w.openObject();
    field(w, "Name", subject.Name);
    field(w, "Teacher", subject.Teacher);
    field(w, "Teacher2", subject.Teacher2);
    field(w, "IsComputer", subject.IsComputer);
    field(w, "SaveWeek", subject.SaveWeek);
    field(w, "Theory", subject.Theory);
    field(w, "Practice", subject.Practice);
    field(w, "WeekLessons", subject.WeekLessons);
    w.closeObject();
}

void write(Writer& w, const Group& group) {
    w.openObject();
    field(w, "Name", group.Name);
    field(w, "Quantity", group.Quantity);
    field(w, "Subjects", group.Subjects);
    w.closeObject();
}

void write(Writer& w, const Reserved& reserved) {
    w.openObject();
    field(w, "Teachers", reserved.Teachers);
    field(w, "Cabinets", reserved.Cabinets);
    w.closeObject();
}

void write(Writer& w, const Row& row) {
    w.openObject();
    field(w, "Subject", row.Subject);
    field(w, "Teacher", row.Teacher);
    field(w, "Cabinet", row.Cabinet);
    w.closeObject();
}

void write(Writer& w, const Schedule& schedule) {
    w.openObject();
    field(w, "Day", schedule.Day);
    field(w, "Group", schedule.Group);
    field(w, "Table", schedule.Table);
    w.closeObject();
}

void write(Writer& w, const Generator& gen) {
    w.openObject();
    field(w, "Day", gen.Day);
    field(w, "Debug", gen.Debug);
    field(w, "Groups", gen.Groups);
    field(w, "Teachers", gen.Teachers);
    field(w, "Blocked", gen.Blocked);
    field(w, "Reserved", gen.Reserved);
    w.closeObject();
}

template <class T>
std::string indented(const T& value) {
    std::string out;
    Writer w(out, true);
    write(w, value);
    return out;
}

template <class T>
void compact(std::string& out, const T& value) {
    Writer w(out, false);
    write(w, value);
}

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

struct LessonsJSON {
    std::uint64_t Theory = 0;
    std::uint64_t Practice = 0;
    std::uint64_t Week = 0;
};

struct SubjectJSON {
    std::string Name;
    std::string Teacher;
    bool IsComputer = false;
    LessonsJSON Lessons;
};

struct GroupJSON {
    std::string Name;
    std::uint64_t Quantity = 0;
    std::vector<SubjectJSON> Subjects;
};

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
        if (v.is_uint64()) {
            out = v.get_uint64();
        } else if (v.is_int64() && v.get_int64() >= 0) {
            out = static_cast<std::uint64_t>(v.get_int64());
        } else {
            fail();  // negative, fractional, too large, or not a number
        }
    }
    void read(const JsonValue& v, DayType& out) {
        if (v.is_null()) return;
        std::uint64_t n = 0;
        if (v.is_uint64()) {
            n = v.get_uint64();
        } else if (v.is_int64() && v.get_int64() >= 0) {
            n = static_cast<std::uint64_t>(v.get_int64());
        } else {
            return fail();
        }
        if (n > std::numeric_limits<std::uint8_t>::max()) return fail();
        out = static_cast<DayType>(n);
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

    void read(const JsonValue& v, LessonsJSON& out) {
        readRecord(v, {"theory", "practice", "week"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.Theory);
            if (field == 1) read(x, out.Practice);
            if (field == 2) read(x, out.Week);
        });
    }
    void read(const JsonValue& v, SubjectJSON& out) {
        readRecord(v, {"name", "teacher", "is_computer", "lessons"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.Name);
            if (field == 1) read(x, out.Teacher);
            if (field == 2) read(x, out.IsComputer);
            if (field == 3) read(x, out.Lessons);
        });
    }
    void read(const JsonValue& v, GroupJSON& out) {
        readRecord(v, {"name", "quantity", "subjects"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.Name);
            if (field == 1) read(x, out.Quantity);
            if (field == 2) read(x, out.Subjects);
        });
    }
    void read(const JsonValue& v, Cabinet& out) {
        readRecord(v, {"name", "is_computer"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.Name);
            if (field == 1) read(x, out.IsComputer);
        });
    }
    void read(const JsonValue& v, Teacher& out) {
        readRecord(v, {"name", "cabinets"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.Name);
            if (field == 1) read(x, out.Cabinets);
        });
    }
    void read(const JsonValue& v, Subgroup& out) {
        readRecord(v, {"A", "B"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.A);
            if (field == 1) read(x, out.B);
        });
    }
    void read(const JsonValue& v, Subject& out) {
        readRecord(v, {"Name", "Teacher", "Teacher2", "IsComputer", "SaveWeek", "Theory", "Practice", "WeekLessons"},
                   [&](std::size_t field, const JsonValue& x) {
                       if (field == 0) read(x, out.Name);
                       if (field == 1) read(x, out.Teacher);
                       if (field == 2) read(x, out.Teacher2);
                       if (field == 3) read(x, out.IsComputer);
                       if (field == 4) read(x, out.SaveWeek);
                       if (field == 5) read(x, out.Theory);
                       if (field == 6) read(x, out.Practice);
                       if (field == 7) read(x, out.WeekLessons);
                   });
    }
    void read(const JsonValue& v, Group& out) {
        readRecord(v, {"Name", "Quantity", "Subjects"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.Name);
            if (field == 1) read(x, out.Quantity);
            if (field == 2) read(x, out.Subjects);
        });
    }
    void read(const JsonValue& v, Reserved& out) {
        readRecord(v, {"Teachers", "Cabinets"}, [&](std::size_t field, const JsonValue& x) {
            if (field == 0) read(x, out.Teachers);
            if (field == 1) read(x, out.Cabinets);
        });
    }
    void read(const JsonValue& v, Generator& out) {
        readRecord(v, {"Day", "Debug", "Groups", "Teachers", "Blocked", "Reserved"},
                   [&](std::size_t field, const JsonValue& x) {
                       if (field == 0) read(x, out.Day);
                       if (field == 1) read(x, out.Debug);
                       if (field == 2) read(x, out.Groups);
                       if (field == 3) read(x, out.Teachers);
                       if (field == 4) read(x, out.Blocked);
                       if (field == 5) read(x, out.Reserved);
                   });
    }

private:
    void fail() { failed = true; }

    // Calls `decode` with the index of the matching key for each member of
    // the object, in the object's order.
    template <class Decode>
    void readRecord(const JsonValue& v, std::initializer_list<std::string_view> keys, Decode decode) {
        if (v.is_null()) return;
        if (!v.is_object()) return fail();
        for (const auto& member : v.get_object()) {
            if (const auto field = matchKey(keys, member.key())) decode(*field, member.value());
        }
    }

    static std::optional<std::size_t> matchKey(std::initializer_list<std::string_view> keys, std::string_view key) {
        std::size_t index = 0;
        for (const std::string_view k : keys) {
            if (k == key) return index;
            ++index;
        }
        const std::string folded = foldKey(key);
        index = 0;
        for (const std::string_view k : keys) {
            if (foldKey(k) == folded) return index;
            ++index;
        }
        return std::nullopt;
    }
};

// Parses the text and decodes it into `out`; false when the text is not
// JSON or a value has the wrong kind.
template <class T>
bool decode(std::string_view text, T& out) {
    boost::json::parse_options options;
    options.allow_invalid_utf8 = true;
    options.max_depth = 10000;
    boost::system::error_code ec;
    const JsonValue value = boost::json::parse(text, ec, {}, options);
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

void appendDayJSON(std::string& out, const DayList& day) { compact(out, day); }

std::string weekJSON(const std::vector<DayList>& week) {
    std::string out;
    compact(out, week);
    out += '\n';
    return out;
}

std::string packJSON(const Generator& value) { return indented(value); }
std::string packJSON(const GroupMap& value) { return indented(value); }
std::string packJSON(const TeacherMap& value) { return indented(value); }
std::string packJSON(const Teacher& value) { return indented(value); }
std::string packJSON(const Subject& value) { return indented(value); }
std::string packJSON(const Schedule& value) { return indented(value); }
std::string packJSON(const DayList& value) { return indented(value); }
std::string packJSON(const std::vector<DayList>& value) { return indented(value); }

void appendJSON(std::string& out, const Teacher& value) { compact(out, value); }
void appendJSON(std::string& out, const Subject& value) { compact(out, value); }
void appendJSON(std::string& out, const Schedule& value) { compact(out, value); }

void unpackJSON(std::string_view bytes, Generator& destination) { decode(bytes, destination); }

std::optional<std::string> writeJSON(const std::string& fileName, const Generator& value) {
    return writeFile(fileName, packJSON(value));
}

std::optional<std::string> Generator::Dump(const std::string& fileName) const { return writeJSON(fileName, *this); }

}  // namespace schedule
