/*
 * Reads stored lessons from the database and merges what several tables know of each into one
 * StoredLesson. The filter kind and the optional parity choose one of ten SQL texts, built once
 * and kept, and the parameters are bound in the order in which that text holds its placeholders.
 * The joined rows are completed in memory from the teacher and bell tables, rows that cannot be
 * placed in the week are dropped, and the rest are sorted. The parity and weekday lookups also
 * serve the publishing code, so names and numbers must agree on both sides.
 */
#include "college/lesson_reads.hpp"

#include "college/generator_data.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"

#include <boost/describe.hpp>

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>

namespace college {

// The comparison is exact, so a name in other letter case than parityName writes gives none.
std::optional<Parity> parityNamed(std::string_view name) {
    for (const Parity parity : PARITIES) {
        if (parityName(parity) == name) return parity;
    }
    return std::nullopt;
}

// The number is the value of the DayType itself. storeParity compares it with planned weekdays,
// which count from 1 for Monday, so the two numberings must stay equal.
std::optional<std::uint64_t> weekdayNumbered(std::string_view name) {
    const std::optional<schedule::DayType> day = schedule::weekdayNamed(name);
    if (!day) return std::nullopt;
    return static_cast<std::uint64_t>(*day);
}

namespace {

// One row of the lesson query: a slot, its day header, the names of its
// group, subject and room, and its own row where it has one (Slot 0 when
// not).
struct LessonRow {
    std::uint64_t ID = 0;
    std::string Weekday;
    bool IsEvenWeek = false;
    std::uint64_t IDLessonnumber = 0;
    std::uint64_t IDGroup = 0;
    std::string Groupnumber;
    std::uint64_t IDSubject = 0;
    std::string Shortname;
    std::uint64_t IDClassroom = 0;
    std::string Room;
    std::uint64_t Slot = 0;
    std::uint64_t Period = 0;
    std::string Half;
    std::uint64_t IDTeacher = 0;
    bool IsPractice = false;
    std::uint64_t Version = 0;
};
// Boost.Describe knows only the members listed here, so a new field needs an entry in this list as
// well as a column in the select list of lessonQuery.
BOOST_DESCRIBE_STRUCT(LessonRow, (),
                      (ID, Weekday, IsEvenWeek, IDLessonnumber, IDGroup, Groupnumber, IDSubject, Shortname,
                       IDClassroom, Room, Slot, Period, Half, IDTeacher, IsPractice, Version))

template <class M>
std::string as(const std::string& expression, M LessonRow::*field) {
    // Several of the joined tables have a column for ID, so each result column is renamed after
    // the LessonRow field it fills.
    return expression + " AS " + storage::quoteIdentifier(storage::columnOf(field));
}

// The query for a filter kind, with or without the parity condition.
std::string lessonQuery(Filter::By by, bool withParity) {
    using storage::qualifiedColumn;
    using storage::tableOf;
    using api::Scheduleofgroup;
    using api::Schedule;
    const std::string select = "SELECT " + as(qualifiedColumn(&Scheduleofgroup::ID), &LessonRow::ID) + ", " +
                               as(qualifiedColumn(&Schedule::Weekday), &LessonRow::Weekday) + ", " +
                               as(qualifiedColumn(&Schedule::IsEvenWeek), &LessonRow::IsEvenWeek) + ", " +
                               as(qualifiedColumn(&Scheduleofgroup::IDLessonnumber), &LessonRow::IDLessonnumber) +
                               ", " + as(qualifiedColumn(&Scheduleofgroup::IDGroup), &LessonRow::IDGroup) + ", " +
                               as(qualifiedColumn(&api::Group::Groupnumber), &LessonRow::Groupnumber) + ", " +
                               as(qualifiedColumn(&Scheduleofgroup::IDSubject), &LessonRow::IDSubject) + ", " +
                               as(qualifiedColumn(&api::Subject::Shortname), &LessonRow::Shortname) + ", " +
                               as(qualifiedColumn(&Scheduleofgroup::IDClassroom), &LessonRow::IDClassroom) + ", " +
                               as(qualifiedColumn(&api::Classroom::Name), &LessonRow::Room) + ", " +
                               as(qualifiedColumn(&TimetableSlot::ID), &LessonRow::Slot) + ", " +
                               as(qualifiedColumn(&TimetableSlot::Period), &LessonRow::Period) + ", " +
                               as(qualifiedColumn(&TimetableSlot::Half), &LessonRow::Half) + ", " +
                               as(qualifiedColumn(&TimetableSlot::IDTeacher), &LessonRow::IDTeacher) + ", " +
                               as(qualifiedColumn(&TimetableSlot::IsPractice), &LessonRow::IsPractice) + ", " +
                               as(qualifiedColumn(&TimetableVersion::Version), &LessonRow::Version);
    // Only the day header is a plain JOIN, so a slot without a header drops out, while a missing
    // own row, group, subject, room or version still leaves the lesson in the result. The own row
    // shares its ID with the slot. The version is joined by group alone, so a lesson comes back
    // once only while a group has a single version row.
    const std::string from =
        " FROM " + tableOf<Scheduleofgroup>() + " JOIN " + tableOf<Schedule>() + " ON " +
        qualifiedColumn(&Schedule::ID) + " = " + qualifiedColumn(&Scheduleofgroup::IDSchedule) + " LEFT JOIN " +
        tableOf<TimetableSlot>() + " ON " + qualifiedColumn(&TimetableSlot::ID) + " = " +
        qualifiedColumn(&Scheduleofgroup::ID) + " LEFT JOIN " + tableOf<api::Group>() + " ON " +
        qualifiedColumn(&api::Group::ID) + " = " + qualifiedColumn(&Scheduleofgroup::IDGroup) + " LEFT JOIN " +
        tableOf<api::Subject>() + " ON " + qualifiedColumn(&api::Subject::ID) + " = " +
        qualifiedColumn(&Scheduleofgroup::IDSubject) + " LEFT JOIN " + tableOf<api::Classroom>() + " ON " +
        qualifiedColumn(&api::Classroom::ID) + " = " + qualifiedColumn(&Scheduleofgroup::IDClassroom) +
        " LEFT JOIN " + tableOf<TimetableVersion>() + " ON " + qualifiedColumn(&TimetableVersion::IDGroup) + " = " +
        qualifiedColumn(&Scheduleofgroup::IDGroup);
    std::string where;
    switch (by) {
        case Filter::By::everything: break;
        case Filter::By::group: where = qualifiedColumn(&Scheduleofgroup::IDGroup) + " = ?"; break;
        // This tests a column of a LEFT JOIN: a slot without its own row has NULL there, which
        // equals no value, so a read by teacher leaves such lessons out.
        case Filter::By::teacher: where = qualifiedColumn(&TimetableSlot::IDTeacher) + " = ?"; break;
        case Filter::By::room: where = qualifiedColumn(&Scheduleofgroup::IDClassroom) + " = ?"; break;
        case Filter::By::weekday: where = qualifiedColumn(&Schedule::Weekday) + " = ?"; break;
    }
    // The parity placeholder comes last, and readLessons binds its parameters in the same order. A
    // room with a parity gives "WHERE room = ? AND parity = ?"; everything with a parity gives the
    // parity condition alone.
    if (withParity) where += (where.empty() ? "" : " AND ") + qualifiedColumn(&Schedule::IsEvenWeek) + " = ?";
    return select + from + (where.empty() ? "" : " WHERE " + where);
}

const std::string& lessonQueryText(Filter::By by, bool withParity) {
    // The enum value is the index, so the array must have one entry for each kind of Filter::By,
    // numbered from 0 without gaps. A sixth kind needs a larger array here and a case in
    // lessonQuery.
    static const std::array<std::array<std::string, 2>, 5> texts = [] {
        std::array<std::array<std::string, 2>, 5> all;
        for (std::size_t kind = 0; kind < all.size(); ++kind) {
            for (std::size_t parity = 0; parity < 2; ++parity) {
                all[kind][parity] = lessonQuery(static_cast<Filter::By>(kind), parity == 1);
            }
        }
        return all;
    }();
    return texts[static_cast<std::size_t>(by)][withParity ? 1 : 0];
}

}  // namespace

template <class Session>
storage::Status readLessons(Session& db, const Filter& filter, std::vector<StoredLesson>& lessons) {
    // Emptied before the first query, so a failed read leaves no lessons of an earlier call
    // behind.
    lessons.clear();
    std::vector<storage::Value> params;
    // Group, teacher and room all bind the numeric id; a weekday is bound as text, and everything
    // binds nothing.
    switch (filter.by) {
        case Filter::By::everything: break;
        case Filter::By::weekday: params.emplace_back(filter.weekday); break;
        default: params.emplace_back(filter.id); break;
    }
    if (filter.parity) params.emplace_back(*filter.parity == Parity::even);
    std::vector<LessonRow> rows;
    storage::Status status =
        storage::readQuery(db, lessonQueryText(filter.by, filter.parity.has_value()), params, rows);
    if (!status) return status;
    std::vector<api::Teacher> teachers;
    std::vector<api::Lesson> bells;
    if (status = storage::readAll(db, teachers); !status) return status;
    if (status = storage::readAll(db, bells); !status) return status;

    const auto teacherNames = college::teacherNamesById(teachers);
    // A period is the position of its row in the bell table as read: with bell IDs 11, 12 and 13,
    // ID 12 stands for period 1. Should an ID repeat, try_emplace keeps the first position.
    std::unordered_map<std::uint64_t, std::size_t> periodOfBell;
    for (std::size_t i = 0; i < bells.size(); ++i) periodOfBell.try_emplace(bells[i].ID, i);

    lessons.reserve(rows.size());
    for (LessonRow& row : rows) {
        const std::optional<std::uint64_t> weekday = weekdayNumbered(row.Weekday);
        if (!weekday) continue;
        const auto bell = periodOfBell.find(row.IDLessonnumber);
        std::uint64_t period = row.Period;
        // Without its own row a slot has only its bell to tell the period. With one, the stored
        // period counts, even when the bell it points to no longer exists.
        if (row.Slot == 0) {
            if (bell == periodOfBell.end()) continue;
            period = bell->second;
        }
        StoredLesson& lesson = lessons.emplace_back();
        lesson.ID = row.ID;
        lesson.Weekday = std::move(row.Weekday);
        lesson.Period = period;
        // A stored period beyond the last bell keeps its lesson but gets no start and end times.
        if (period < bells.size()) {
            lesson.Timestart = bells[period].Timestart;
            lesson.Timeend = bells[period].Timeend;
        }
        // A slot without its own row is shown as a lesson of the whole group, and further down as
        // no practice.
        lesson.Half = row.Slot == 0 ? "" : std::move(row.Half);
        lesson.Parity = parityName(row.IsEvenWeek ? Parity::even : Parity::odd);
        lesson.IDGroup = row.IDGroup;
        lesson.Group = std::move(row.Groupnumber);
        lesson.IDSubject = row.IDSubject;
        lesson.Subject = std::move(row.Shortname);
        lesson.IDTeacher = row.IDTeacher;
        // Teacher 0 means that none is known, so it gets no name even if the map should hold that
        // key.
        if (const auto name = teacherNames.find(row.IDTeacher); row.IDTeacher != 0 && name != teacherNames.end()) {
            lesson.Teacher = name->second;
        }
        lesson.IDClassroom = row.IDClassroom;
        lesson.Room = std::move(row.Room);
        lesson.Version = row.Version;
        lesson.IsPractice = row.Slot != 0 && row.IsPractice;
    }
    // The tuple refers to the lesson's strings instead of copying them for each comparison. The
    // weekday can be dereferenced because the loop above skipped each row whose weekday has no
    // number. False sorts before true, so odd weeks come before even ones, and the ID settles what
    // is otherwise equal.
    const auto order = [](const StoredLesson& l) {
        return std::tuple<std::uint64_t, std::uint64_t, const std::string&, const std::string&, bool, std::uint64_t>(
            *weekdayNumbered(l.Weekday), l.Period, l.Group, l.Half, l.Parity == parityName(Parity::even), l.ID);
    };
    std::sort(lessons.begin(), lessons.end(),
              [&](const StoredLesson& a, const StoredLesson& b) { return order(a) < order(b); });
    return storage::Status::ok;
}

// The template's body is in this source file, so other sources can link only to the session types
// instantiated here; a further type needs its own line.
template storage::Status readLessons(storage::Database&, const Filter&, std::vector<StoredLesson>&);
template storage::Status readLessons(storage::Transaction&, const Filter&, std::vector<StoredLesson>&);

std::optional<std::string> missingTable(storage::Database& db) {
    for (const std::string_view table : OWN_TABLES) {
        bool exists = true;
        // The tables are asked in the order of OWN_TABLES, and the first failed question ends the
        // search, leaving the later tables unasked.
        if (!storage::tableExists(db, table, exists)) return std::nullopt;
        if (!exists) return std::string(table);
    }
    return std::nullopt;
}

}  // namespace college
