#pragma once

// The timetable of a date: the stored weekly pattern of the date's weekday
// and parity (from the term's calendar) with the date's changes applied,
// and the checker's view of that day, in which the teachers absent on the
// date are unavailable all day. Every use case of the timetable by date
// reads through here.

#include "college/checker_view.hpp"
#include "college/date_outcome.hpp"
#include "college/date_records.hpp"
#include "college/generator_data.hpp"
#include "college/term_calendar.hpp"
#include "schedule/checker.hpp"
#include "storage/database.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace college {

// Which lessons of a date a view keeps: by what happens on the date (a
// substitute's view holds the lesson she takes over, the absent teacher's
// does not).
struct DatedFilter {
    enum class By : std::uint8_t { everything, group, teacher, room };
    By by = By::everything;
    std::uint64_t id = 0;
};

// One date's lessons with what the checker needs of them.
struct DatedDay {
    DayFacts facts;
    std::vector<DatedLesson> lessons;  // every lesson of the college on the date, in period order
    std::vector<DayChange> changes;
    std::uint64_t version = 0;         // the date's version
};

// Reads the timetable by date: the calendar and the college once, the
// pattern once per weekday and parity, the changes and absences per date.
// Each read gives the database's failure.
class DatedReader {
public:
    explicit DatedReader(storage::Database& db) : db_(db) {}

    // The calendar and the college's tables; the first read to make.
    storage::Status start();

    const References& references() const { return references_; }
    const std::vector<TermSpan>& calendar() const { return calendar_; }
    DayFacts facts(Date date) const { return dayFacts(calendar_, date); }

    // The date's lessons, changes and version (no lessons on a day without
    // teaching).
    storage::Status day(Date date, DatedDay& day);
    // The absences overlapping [first, last].
    storage::Status absences(Date first, Date last, std::vector<AbsenceRow>& rows);

    // A change applied to a lesson of the pattern: its fields as on the date.
    DatedLesson applied(const StoredLesson& pattern, const DayChange* change, const std::string& date,
                        const std::vector<AbsenceRow>& absences) const;
    std::string teacherName(std::uint64_t id) const;
    std::string roomName(std::uint64_t id) const;

private:
    storage::Database& db_;
    References references_;
    std::vector<TermSpan> calendar_;
    std::unordered_map<std::uint64_t, std::string> teachers_;
    std::unordered_map<std::uint64_t, std::string> rooms_;
    std::map<std::pair<std::uint64_t, Parity>, std::vector<StoredLesson>> patterns_;
};

// The lessons of `day` a view keeps, in period order.
std::vector<DatedLesson> picked(const std::vector<DatedLesson>& lessons, const DatedFilter& filter);

// The day's lessons as the lesson of the pattern with its resulting
// teacher, room and period.
StoredLesson asHeld(const DatedLesson& lesson);

// The checker's view of one date: the college with the teachers absent on
// the date unavailable all its day, and the day's lessons as they are held
// (cancelled ones left out), each under its slot's id.
class DayCheck {
public:
    DayCheck(const References& references, const DatedDay& day, const std::vector<AbsenceRow>& absences);

    // What putting `placed` in place of the lessons `removed` brings on the
    // date. A lesson in a room missing on the date is refused here too.
    schedule::ChangeCheck check(const std::vector<std::uint64_t>& removed, const std::vector<Placement>& placed) const;
    const CheckerView& view() const { return view_; }
    bool roomMissing(std::uint64_t room) const { return missingRooms_.contains(room); }
    bool teacherMissing(std::uint64_t teacher) const { return missingTeachers_.contains(teacher); }

private:
    static CollegeTables withAbsences(const CollegeTables& tables, const DatedDay& day,
                                      const std::vector<AbsenceRow>& absences);
    CheckerView view_;
    std::vector<schedule::WeekLesson> week_;
    // The lessons of week_ by slot, and those of each group, teacher and room.
    std::unordered_map<std::uint64_t, std::size_t> bySlot_;
    std::unordered_map<std::string, std::vector<std::size_t>> byGroup_;
    std::unordered_map<std::string, std::vector<std::size_t>> byTeacher_;
    std::unordered_map<std::string, std::vector<std::size_t>> byRoom_;
    std::set<std::uint64_t> missingRooms_;
    std::set<std::uint64_t> missingTeachers_;
};

// The absences of `absences` that cover `date`.
std::vector<AbsenceRow> absentOn(const std::vector<AbsenceRow>& absences, Date date);

// The lessons `filter` keeps on every date of [first, last] (at most
// MAX_VIEW_DAYS), in date then period order: 400 naming To for a longer or
// reversed range.
inline constexpr int MAX_VIEW_DAYS = 62;
DateOutcome readDatedLessons(storage::Database& db, Date first, Date last, const DatedFilter& filter,
                             std::vector<DatedLesson>& lessons);

}  // namespace college
