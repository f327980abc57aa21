// The input files and the generator's own JSON form, read and written by
// the jsonio layer from the records' descriptions.

#include "schedule/generator.hpp"
#include "schedule/inputfile.hpp"
#include "schedule/localdata.hpp"

#include "jsonio/reader.hpp"
#include "jsonio/writer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {
namespace {

// Decodes the text by the input-file rules into `out`; false when the text
// is not JSON or a value has the wrong kind.
template <class T>
bool decode(std::string_view text, T& out) {
    std::string error;
    return jsonio::read(text, out, jsonio::inputFile, error);
}

}  // namespace

std::optional<GroupMap> ReadGroups(const std::string& fileName) { return parseGroups(readFile(fileName)); }

std::optional<TeacherMap> ReadTeachers(const std::string& fileName) { return parseTeachers(readFile(fileName)); }

std::optional<GroupMap> parseGroups(std::string_view text) {
    std::vector<InputGroup> list;
    if (!decode(text, list)) return std::nullopt;
    return groupMap(list);
}

GroupMap groupMap(const std::vector<InputGroup>& list) {
    GroupMap groups;
    for (const InputGroup& entry : list) {
        // A group named again replaces the earlier one with its subjects.
        Group& group = groups[entry.Name];
        group = Group{entry.Name, entry.Quantity, {}};
        for (const InputSubject& s : entry.Subjects) {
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

std::optional<TeacherMap> parseTeachers(std::string_view text) {
    std::vector<InputTeacher> list;
    if (!decode(text, list)) return std::nullopt;
    return teacherMap(std::move(list));
}

TeacherMap teacherMap(std::vector<InputTeacher> list) {
    TeacherMap teachers;
    for (InputTeacher& entry : list) {
        Teacher teacher{entry.Name, std::move(entry.Cabinets)};
        // A period that names no teaching day or lies past the day is
        // passed over.
        for (const InputPeriod& period : entry.Unavailable.value_or(std::vector<InputPeriod>{})) {
            const std::optional<DayType> day = weekdayNamed(period.Weekday);
            if (day && period.Period < NUM_TABLES) teacher.Unavailable[static_cast<std::size_t>(*day)][period.Period] = true;
        }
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

}  // namespace schedule
