// The exports join the tables in memory: each table is indexed once by ID,
// and the subject-of-group rows once by group, so that the answers match a
// walk that reads every related row by its ID, at one read per table.

#include "college/generator_data.hpp"

#include "jsonio/writer.hpp"
#include "storage/operations.hpp"

#include <boost/describe/class.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace college {
namespace {

// The first record with each ID, as a read of the first row "id = ?" finds it.
template <class T>
std::unordered_map<std::uint64_t, const T*> byId(const std::vector<T>& rows) {
    // The index points into `rows` and copies nothing, so the vector must outlive the index and
    // must not grow or be reassigned while the index is in use.
    std::unordered_map<std::uint64_t, const T*> index;
    index.reserve(rows.size());
    // `try_emplace` leaves an entry that is already there untouched, so of several rows with one
    // ID the earliest stays.
    for (const T& row : rows) index.try_emplace(row.ID, &row);
    return index;
}

// Gives a reference either into the indexed rows or to `zero` itself, so the caller keeps `zero`
// in a variable that lives as long as the result; a temporary passed here would dangle.
template <class T>
const T& findOr(const std::unordered_map<std::uint64_t, const T*>& index, std::uint64_t id, const T& zero) {
    const auto found = index.find(id);
    return found == index.end() ? zero : *found->second;
}

// The result is a view into `text` and is valid only while that string lives unchanged. A start of
// 0 is in range even for an empty string, which gives an empty view.
std::string_view firstTwoBytes(const std::string& text) { return std::string_view(text).substr(0, 2); }

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes `text` to a new file beside `path` and renames it over `path`.
std::optional<std::string> replaceFile(const std::filesystem::path& path, std::string_view text) {
    // `mkstemp` needs the six X at the end and writes the real name over them, hence a modifiable
    // string. Staying in the directory of `path` keeps both names on one file system, which
    // `rename` requires.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "cannot create a file beside " + path.string() + ": " + errnoText(errno);
    const auto fail = [&](const std::string& what) -> std::optional<std::string> {
        // The reason is built before `close` and `unlink`, since either may overwrite `errno`.
        const std::string reason = what + " " + path.string() + ": " + errnoText(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return reason;
    };
    // mkstemp makes the file readable by its owner only; an input file is
    // as readable as one written by hand.
    if (::fchmod(fd, 0644) != 0) return fail("cannot write");
    // `write` may take only part of the text, so the loop goes on from `done`. A call interrupted
    // by a signal is repeated, and a result of 0 counts as failure so that the loop cannot spin
    // forever. An empty text skips the loop and leaves an empty file.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    // The content is forced to disk before the rename, otherwise a crash could leave the final
    // name on a file whose data was not yet written.
    if (::fsync(fd) != 0) return fail("cannot write");
    // A failed `close` does not go through `fail`, which would close the same descriptor a second
    // time.
    if (::close(fd) != 0) {
        const std::string reason = "cannot write " + path.string() + ": " + errnoText(errno);
        ::unlink(temporary.c_str());
        return reason;
    }
    // Until this call succeeds the old file is untouched; on failure only the temporary one is
    // removed.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = "cannot replace " + path.string() + ": " + errnoText(errno);
        ::unlink(temporary.c_str());
        return reason;
    }
    return std::nullopt;
}

// The teacher export with each teacher's unavailable periods, in day and
// period order; periods that name no teaching day or period are left out.
std::vector<schedule::InputTeacher> inputTeachers(const CollegeTables& tables) {
    // Day comes first in the pair, so the plain sort below orders by day and then by period.
    std::unordered_map<std::uint64_t, std::vector<std::pair<schedule::DayType, std::uint64_t>>> periods;
    for (const Unavailableperiod& row : tables.unavailable) {
        const auto day = schedule::weekdayNamed(row.Weekday);
        // The entry is created only after both checks pass, so a teacher whose rows are all
        // invalid has no entry and is treated like one without rows.
        if (day && row.Period < schedule::NUM_TABLES) periods[row.IDTeacher].emplace_back(*day, row.Period);
    }
    std::vector<schedule::InputTeacher> teachers;
    const auto exported = exportTeachers(tables);
    if (!exported) return teachers;
    teachers.reserve(exported->size());
    for (std::size_t t = 0; t < exported->size(); ++t) {
        schedule::InputTeacher& teacher = teachers.emplace_back();
        teacher.Name = (*exported)[t].Name;
        teacher.Cabinets = (*exported)[t].Cabinets;
        // `exportTeachers` gives one entry per teacher row in the same order, so `t` indexes both
        // lists. The ID is taken from the table because the exported record is built from name and
        // rooms only.
        const auto found = periods.find(tables.teachers[t].ID);
        if (found == periods.end()) continue;
        std::sort(found->second.begin(), found->second.end());
        // The list is created only here, so a teacher without valid periods keeps it absent rather
        // than empty.
        teacher.Unavailable.emplace();
        for (const auto& [day, period] : found->second) {
            teacher.Unavailable->push_back({std::string(schedule::weekdayName(day)), period});
        }
    }
    return teachers;
}

}  // namespace

storage::Status readCollegeTables(storage::Database& db, TableChoice choice, CollegeTables& tables) {
    storage::Status first;
    const auto read = [&](bool chosen, auto& rows) {
        // Once the database is out of reach every later read is skipped; after a mere refusal the
        // other tables are still read.
        if (!chosen || first.kind() == storage::Status::unreachable) return;
        const storage::Status status = storage::readAll(db, rows);
        if (first && !status) first = status;
        // Out of reach replaces an earlier refusal: if the groups are refused and the semesters
        // then find the database unreachable, the caller gets `unreachable`.
        if (status.kind() == storage::Status::unreachable) first = status;
    };
    read(choice.teachers, tables.teachers);
    read(choice.classrooms, tables.classrooms);
    read(choice.subjects, tables.groups);
    read(choice.subjects, tables.subjectsOfGroups);
    read(choice.subjects, tables.subjects);
    read(choice.subjects, tables.semesters);
    if (choice.unavailable && first.kind() != storage::Status::unreachable) {
        // The table is optional, so its existence is asked first; reading it blindly would turn
        // its absence into a failed read.
        bool exists = false;
        const storage::Status asked = storage::tableExists<Unavailableperiod>(db, exists);
        if (!asked) {
            // A failed question follows the same precedence as a failed read: an earlier refusal
            // stays unless the database is now out of reach.
            if (first || asked.kind() == storage::Status::unreachable) first = asked;
        } else {
            read(exists, tables.unavailable);
        }
    }
    return first;
}

storage::Status readReferences(storage::Database& db, References& references) {
    const storage::Status status = readCollegeTables(db, INPUT_FILES, references.college);
    // An unreachable database ends the work here, without another attempt for the bells.
    if (status.kind() == storage::Status::unreachable) return status;
    const storage::Status bells = storage::readAll(db, references.bells);
    return status ? bells : status;
}

// Empty fields still leave the separators: a record with no name, surname or patronymic gives "
// ..", which `exportSubjects` uses for a missing teacher. Two bytes are one Cyrillic letter in
// UTF-8 but two Latin ones.
std::string teacherShortName(const Teacher& teacher) {
    std::string name = teacher.Name;
    name += ' ';
    name += firstTwoBytes(teacher.Surname);
    name += '.';
    name += firstTwoBytes(teacher.Patronymic);
    name += '.';
    return name;
}

std::vector<std::string> uniqueTeacherNames(const std::vector<Teacher>& teachers) {
    std::vector<std::string> names;
    names.reserve(teachers.size());
    for (const Teacher& teacher : teachers) names.push_back(teacherShortName(teacher));
    // Counted afresh for each step, because the step before may have made some names unique or
    // made new ones coincide.
    const auto counts = [&] {
        std::unordered_map<std::string, std::size_t> count;
        for (const std::string& name : names) ++count[name];
        return count;
    };
    // Each step qualifies only the names still shared after the one before,
    // so a name that is a teacher's own never changes.
    const auto qualify = [&](auto&& qualifier) {
        const auto count = counts();
        // The step writes into a copy, so each qualifier still reads the names as they stood when
        // the step began, whatever the order of the teachers.
        std::vector<std::string> next = names;
        for (std::size_t i = 0; i < teachers.size(); ++i) {
            if (count.at(names[i]) > 1) next[i] = qualifier(i);
        }
        names = std::move(next);
    };
    // Kept apart because the second step builds again from the short name; starting from `names`
    // would add a second pair of brackets to the first.
    std::vector<std::string> shortNames = names;
    // Three teachers sharing a short name, with surnames Иванов, Иванов, Ивлев and IDs 3, 5, 9,
    // first get "(Иванов)", "(Иванов)", "(Ивлев)". The next step changes only the first two, to
    // "(Иванов, №3)" and "(Иванов, №5)". An empty surname gets its number already here.
    qualify([&](std::size_t i) {
        const Teacher& t = teachers[i];
        return shortNames[i] + " (" + (t.Surname.empty() ? "№" + std::to_string(t.ID) : t.Surname) + ")";
    });
    qualify([&](std::size_t i) {
        const Teacher& t = teachers[i];
        return shortNames[i] + " (" + (t.Surname.empty() ? "" : t.Surname + ", ") + "№" + std::to_string(t.ID) + ")";
    });
    // Only a teacher named like another's qualified name, or two rows of one
    // ID, are left; their position in the list tells them apart.
    qualify([&](std::size_t i) { return names[i] + " [" + std::to_string(i + 1) + "]"; });
    return names;
}

std::unordered_map<std::uint64_t, std::string> teacherNamesById(const std::vector<Teacher>& teachers) {
    // Names are made unique over the whole list, repeated IDs included, before any row is dropped.
    // That keeps them equal to the names `exportTeachers` gives, by which a subject refers to its
    // teacher.
    std::vector<std::string> names = uniqueTeacherNames(teachers);
    std::unordered_map<std::uint64_t, std::string> byTeacher;
    byTeacher.reserve(teachers.size());
    for (std::size_t i = 0; i < teachers.size(); ++i) byTeacher.try_emplace(teachers[i].ID, std::move(names[i]));
    return byTeacher;
}

std::uint64_t weeklyLessons(std::uint64_t hours, std::uint64_t weeks) {
    // Both divisions drop the remainder: 100 hours in 16 weeks give 6, then 3, while 30 hours in
    // 16 weeks give 1, then 0. The test for no weeks comes first to avoid dividing by zero.
    return weeks == 0 ? 0 : hours / weeks / 2;
}

std::optional<std::vector<schedule::Teacher>> exportTeachers(const CollegeTables& tables) {
    if (tables.teachers.empty()) return std::nullopt;
    const auto rooms = byId(tables.classrooms);
    std::vector<std::string> names = uniqueTeacherNames(tables.teachers);
    std::vector<schedule::Teacher> list;
    list.reserve(tables.teachers.size());
    for (std::size_t i = 0; i < tables.teachers.size(); ++i) {
        const Teacher& teacher = tables.teachers[i];
        schedule::Teacher exported{std::move(names[i]), std::nullopt};
        if (const auto room = rooms.find(teacher.IDClassroom); room != rooms.end()) {
            // The arguments are a count and a value: a list of one room is built in place. Without
            // a matching classroom the optional stays empty.
            exported.Cabinets.emplace(1, schedule::Cabinet{room->second->Name, room->second->Iscomputer});
        }
        list.push_back(std::move(exported));
    }
    return list;
}

std::vector<ExportedSubject> exportSubjects(const CollegeTables& tables) {
    const auto subjects = byId(tables.subjects);
    const auto teacherNames = teacherNamesById(tables.teachers);
    const auto semesters = byId(tables.semesters);
    std::unordered_map<std::uint64_t, std::vector<const Subjectofgroup*>> rowsOfGroup;
    // Appending in table order keeps each group's rows in the order read. A row whose group is not
    // in the table is collected but not exported, since the loop below goes by groups.
    for (const Subjectofgroup& row : tables.subjectsOfGroups) rowsOfGroup[row.IDGroup].push_back(&row);

    const Subject noSubject{};
    const std::string noTeacher = teacherShortName(Teacher{});
    const Semester noSemester{};
    std::vector<ExportedSubject> exported;
    exported.reserve(tables.subjectsOfGroups.size());
    for (std::size_t g = 0; g < tables.groups.size(); ++g) {
        // Looked up by ID but exported under the position `g`, so two group rows with one ID each
        // get the full set of subjects.
        const auto rows = rowsOfGroup.find(tables.groups[g].ID);
        if (rows == rowsOfGroup.end()) continue;
        for (const Subjectofgroup* row : rows->second) {
            const Subject& subject = findOr(subjects, row->IDSubject, noSubject);
            const auto teacher = teacherNames.find(row->IDTeacher);
            const Semester& semester = findOr(semesters, row->IDSemester, noSemester);
            const std::uint64_t hours = row->Hoursquantity;
            // Rounded down: 35 hours give 17.
            const std::uint64_t half = hours >> 1U;

            ExportedSubject& out = exported.emplace_back();
            out.group = g;
            out.semester = semester;
            schedule::Subject& s = out.subject;
            s.Name = subject.Shortname;
            s.Teacher = teacher == teacherNames.end() ? noTeacher : teacher->second;
            s.Teacher2 = s.Teacher;
            if (subject.IDStype == 1) {
                s.Practice = {half, half};
            } else if (subject.IDStype == 0) {
                s.IsComputer = true;
                s.Theory = half;
            }
            // Taken from the full hours, not from `half`, as `weeklyLessons` already divides by
            // two. For 68 hours in 17 weeks `half` is 34 and `weekly` is 2.
            const std::uint64_t weekly = weeklyLessons(hours, semester.Weeksquantity);
            s.WeekLessons = {weekly, weekly};
        }
    }
    return exported;
}

std::optional<std::vector<schedule::Subject>> subjectList(const std::vector<ExportedSubject>& exported) {
    if (exported.empty()) return std::nullopt;
    std::vector<schedule::Subject> list;
    list.reserve(exported.size());
    for (const ExportedSubject& e : exported) list.push_back(e.subject);
    return list;
}

std::string semesterLines(const std::vector<ExportedSubject>& exported) {
    std::string lines;
    lines.reserve(exported.size() * 8);
    // A 64-bit number needs at most 20 characters, so `to_chars` cannot run out of room and its
    // end pointer can be used unchecked. No terminator is written, hence the append by range.
    char digits[24];
    for (const ExportedSubject& e : exported) {
        lines += '{';
        lines.append(digits, std::to_chars(digits, digits + sizeof digits, e.semester.ID).ptr);
        lines += ' ';
        lines.append(digits, std::to_chars(digits, digits + sizeof digits, e.semester.Weeksquantity).ptr);
        lines += "}\n";
    }
    return lines;
}

InputRecords inputRecords(const CollegeTables& tables) {
    InputRecords records;
    std::vector<schedule::InputGroup>& groups = records.groups;
    groups.reserve(tables.groups.size());
    // One entry per group row, in table order, even for a group without subjects:
    // `ExportedSubject::group` is a position in that table and indexes this list directly.
    for (const Group& group : tables.groups) groups.push_back({group.Groupnumber, group.Studentsquantity, {}});
    for (const ExportedSubject& e : exportSubjects(tables)) {
        const schedule::Subject& s = e.subject;
        // The A half stands for both, since `exportSubjects` sets the two halves of `Practice` and
        // of `WeekLessons` equal. A practical subject of 68 hours in 17 weeks is written with
        // practice 34 and week 2.
        groups[e.group].Subjects.push_back({s.Name, s.Teacher, s.IsComputer, {s.Theory, s.Practice.A, s.WeekLessons.A}});
    }
    records.teachers = inputTeachers(tables);
    return records;
}

InputFiles inputFiles(const CollegeTables& tables) {
    const InputRecords records = inputRecords(tables);
    InputFiles files;
    files.groupCount = records.groups.size();
    files.teacherCount = records.teachers.size();
    files.groups = jsonio::indented(records.groups) + "\n";
    files.teachers = jsonio::indented(records.teachers) + "\n";
    return files;
}

std::optional<std::string> writeInputFiles(const InputFiles& files, const std::string& dir) {
    const std::filesystem::path directory(dir);
    std::error_code error;
    // A directory that already exists is no error here, and the overload with an error code
    // reports failure without throwing.
    std::filesystem::create_directories(directory, error);
    if (error) return "cannot create the directory " + dir + ": " + error.message();
    // When the groups file cannot be written, the teachers file is not touched.
    if (auto failed = replaceFile(directory / "groups.json", files.groups)) return failed;
    return replaceFile(directory / "teachers.json", files.teachers);
}

}  // namespace college
