/*
 * Turns dated lessons into the text of an iCalendar file. calendarFeed picks a term, walks its
 * teaching days through a started DatedReader, keeps the lessons the filter picks and hands them
 * to calendarText, which needs no database. There each lesson becomes an event whose texts come
 * from the small helpers above it. The libical objects are raw pointers: a property belongs to its
 * component once added, and an event to the calendar, so freeing the calendar frees them all.
 */
#include "college/calendar_feed.hpp"

#include "model/records.hpp"

#include <libical/ical.h>

#include <cstdlib>
#include <memory>

namespace college {

namespace {

// 08:30 or 08:30:00 on `date` as a local time without a zone; false for
// another text.
bool localTime(Date date, const std::string& clock, icaltimetype& time) {
    // The hour needs two digits: 09:05 passes, 9:05 does not. Seconds are not read, so 08:30:59
    // gives 08:30.
    if (clock.size() < 5 || clock[2] != ':') return false;
    const int hour = std::atoi(clock.substr(0, 2).c_str());
    const int minute = std::atoi(clock.substr(3, 2).c_str());
    const std::chrono::year_month_day day(date);
    // The null time also clears the zone, which keeps the written time local, with neither a zone
    // name nor a UTC mark.
    time = icaltime_null_time();
    time.year = static_cast<int>(day.year());
    time.month = static_cast<int>(static_cast<unsigned>(day.month()));
    time.day = static_cast<int>(static_cast<unsigned>(day.day()));
    time.hour = hour;
    time.minute = minute;
    time.is_date = 0;
    return icaltime_is_valid_time(time) != 0;
}

// Built only from the lesson's ID and date, so a changed teacher or room keeps the UID and a
// calendar can update its entry instead of adding a second. Lesson 12 on 2024-09-02 gives
// lesson-12-20240902@timetable.
std::string uidOf(const DatedLesson& lesson) {
    std::string day = lesson.Date;
    std::erase(day, '-');
    return "lesson-" + std::to_string(lesson.ID) + "-" + day + "@timetable";
}

std::string summaryOf(const DatedLesson& lesson) {
    std::string summary = lesson.Subject + " — " + lesson.Group;
    if (!lesson.Half.empty()) summary += " (" + lesson.Half + ")";
    return summary;
}

// An unchanged lesson gives just the teacher. A change adds the text of its kind and then the
// reason in brackets, if there is one; a kind not listed here adds only the reason.
std::string descriptionOf(const DatedLesson& lesson) {
    std::string text = lesson.Teacher;
    if (!lesson.Change) return text;
    const ChangeMark& change = *lesson.Change;
    if (change.Kind == "substitute") text += "; замена: вместо " + change.Replaces.Teacher;
    if (change.Kind == "room") text += "; другая аудитория: вместо " + change.Replaces.Room;
    // Periods are stored from 0 and shown from 1, so a stored 2 reads as 3.
    if (change.Kind == "move") text += "; перенос с пары " + std::to_string(change.Replaces.Period + 1);
    if (change.Kind == "cancel") text += "; отменено";
    if (!change.Why.empty()) text += " (" + change.Why + ")";
    return text;
}

}  // namespace

// One pass is enough in any order of the terms: a term holding today, both ends included, returns
// at once, while next keeps the earliest later start and last the latest earlier end. Between a
// term ending on 30 June and one beginning on 1 September, 15 July gives the second.
std::optional<TermSpan> currentTerm(const std::vector<TermSpan>& terms, Date today) {
    const TermSpan* next = nullptr;
    const TermSpan* last = nullptr;
    for (const TermSpan& term : terms) {
        if (term.first <= today && today <= term.last) return term;
        if (term.first > today && (next == nullptr || term.first < next->first)) next = &term;
        if (term.last < today && (last == nullptr || term.last > last->last)) last = &term;
    }
    if (next != nullptr) return *next;
    if (last != nullptr) return *last;
    return std::nullopt;
}

std::string calendarText(const std::vector<DatedLesson>& lessons, const std::string& name) {
    // The property list has no count, so the null pointer must close it.
    const std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> calendar(
        icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                            icalproperty_new_prodid("-//college timetable//dated lessons//RU"),
                            icalproperty_new_calscale("GREGORIAN"), static_cast<void*>(nullptr)),
        &icalcomponent_free);
    // The constructor takes only the value of an X property; its name has to be set separately.
    icalproperty* calendarName = icalproperty_new_x(name.c_str());
    icalproperty_set_x_name(calendarName, "X-WR-CALNAME");
    icalcomponent_add_property(calendar.get(), calendarName);
    // One UTC stamp is taken for the whole text, so all events carry the same DTSTAMP.
    const icaltimetype stamp = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
    for (const DatedLesson& lesson : lessons) {
        const auto date = dateNamed(lesson.Date);
        icaltimetype start;
        icaltimetype end;
        // Tested before the event is created, so a lesson left out for a bad date or time leaves
        // nothing to free.
        if (!date || !localTime(*date, lesson.Timestart, start) || !localTime(*date, lesson.Timeend, end)) continue;
        icalcomponent* event = icalcomponent_new_vevent();
        icalcomponent_add_property(event, icalproperty_new_uid(uidOf(lesson).c_str()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
        icalcomponent_add_property(event, icalproperty_new_dtstart(start));
        icalcomponent_add_property(event, icalproperty_new_dtend(end));
        icalcomponent_add_property(event, icalproperty_new_summary(summaryOf(lesson).c_str()));
        if (!lesson.Room.empty()) icalcomponent_add_property(event, icalproperty_new_location(lesson.Room.c_str()));
        icalcomponent_add_property(event, icalproperty_new_description(descriptionOf(lesson).c_str()));
        // A cancelled lesson stays in the feed as an event, so a subscribed calendar can show it
        // as cancelled.
        const bool cancelled = lesson.Change && lesson.Change->Kind == "cancel";
        icalcomponent_add_property(event, icalproperty_new_status(cancelled ? ICAL_STATUS_CANCELLED : ICAL_STATUS_CONFIRMED));
        icalcomponent_add_component(calendar.get(), event);
    }
    // The _r form hands over a buffer the caller must free, so the text is copied into out before
    // the release.
    char* text = icalcomponent_as_ical_string_r(calendar.get());
    std::string out = text == nullptr ? "" : text;
    icalmemory_free_buffer(text);
    return out;
}

DateOutcome calendarFeed(storage::Database& db, const DatedFilter& filter, Date today, std::string& text) {
    DatedReader reader(db);
    if (const storage::Status status = reader.start(); !status) return DateOutcome::failure(status);
    std::vector<DatedLesson> lessons;
    const std::optional<TermSpan> term = currentTerm(reader.calendar(), today);
    // Without a term the list stays empty and the text is still a complete calendar.
    if (term) {
        for (Date date = term->first; date <= term->last; date += std::chrono::days(1)) {
            if (!reader.facts(date).teaching) continue;
            DatedDay day;
            // A day that cannot be read fails the whole feed, and text is left untouched, so no
            // partial term is given out.
            if (const storage::Status status = reader.day(date, day); !status) return DateOutcome::failure(status);
            for (DatedLesson& lesson : picked(day.lessons, filter)) lessons.push_back(std::move(lesson));
        }
    }
    // An id that matches no group leaves the name empty, and the title is then the bare word
    // without a colon.
    std::string name;
    if (filter.by == DatedFilter::By::group) {
        for (const api::Group& group : reader.references().college.groups) {
            if (group.ID == filter.id) name = group.Groupnumber;
        }
    } else {
        name = reader.teacherName(filter.id);
    }
    text = calendarText(lessons, name.empty() ? "Расписание" : "Расписание: " + name);
    return DateOutcome::done();
}

}  // namespace college
