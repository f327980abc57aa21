#include "web/routes.hpp"

#include "api/date_routes.hpp"
#include "api/generation.hpp"
#include "api/week_jobs.hpp"
#include "api/resources.hpp"
#include "api/token.hpp"
#include "api/unavailability.hpp"
#include "api/record_deletes.hpp"
#include "http/files.hpp"
#include "api/timetable_routes.hpp"
#include "web/webPage.hpp"

namespace web {

std::vector<http::Route> routeTable(const Settings& settings) {
    using http::Head;
    using http::Reads;
    using http::Runs;
    using http::Writes;
    // The JSON resources and lookups come built from their declarations
    // (api/), pages from `page`, the static files from `http::files`; the rest
    // are records as they stand. A record's defaults: it runs here, reads
    // only, answers small reads and gives its handler a HEAD as it came;
    // the newer routes take a HEAD as a GET.
    std::vector<http::Route> routes = {
        http::files("/static/", "static/"),
        api::routes::teacher,
        api::routes::teacherShortName,
        api::routes::classroom,
        api::routes::classroomsComputer,
        api::routes::classroomsLecture,
        api::routes::classroomByName,
        api::routes::group,
        api::routes::groupsOfSpecialty,
        // The generation endpoints hold their thread long; only the inputs
        // refresh writes (files).
        {"/api/schedule/generate", api::Generate, Runs::onThread},
        {"/api/schedule/workbook", api::GetWorkbook, Runs::onThread},
        {"/api/schedule/inputs", api::RefreshInputs, Runs::onThread, Writes::mayWrite},
        {"/api/unavailability/teacher/", api::UnavailabilityRoute, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        // The pages' «Удалить» of a teacher, group, room or subject.
        {"/api/records/", api::RecordsRoute, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        {"/api/schedule/week", api::GetWeek, Runs::onThread, Writes::readOnly, Reads::small, Head::asGet},
        // A week built in the background: started, followed and cancelled
        // here, built on the jobs' own threads.
        {"/api/schedule/week/workbook", api::ShownWeekWorkbook, Runs::onThread, Writes::readOnly, Reads::small,
         Head::asGet},
        {"/api/schedule/week/jobs/", api::WeekJobsRoute, Runs::here, Writes::readOnly, Reads::small, Head::asGet},
        {"/api/schedule/shape", api::GetWeekShape, Runs::onFiber, Writes::readOnly, Reads::small, Head::asGet},
        // Publishing waits on the database only, in one transaction.
        {"/api/schedule/publish", api::PublishWeek, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        // The stored timetable's views read; its workbook is built on a
        // thread of its own, like the generated week's.
        {"/api/timetable/", api::TimetableRoute, Runs::onFiber, Writes::readOnly, Reads::small, Head::asGet},
        {"/api/timetable/workbook", api::TimetableWorkbook, Runs::onThread, Writes::readOnly, Reads::small,
         Head::asGet},
        // The hand edits of the stored timetable.
        {"/api/timetable/move", api::MoveLesson, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        {"/api/timetable/swap", api::SwapLessons, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        {"/api/timetable/add", api::AddLesson, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        {"/api/timetable/lesson/", api::LessonRoute, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        // The timetable by date: the terms' calendar.
        {"/api/terms/", api::TermsRoute, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        // Absences with their proposals, and the changes of a date.
        {"/api/absences/", api::AbsencesRoute, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        {"/api/timetable/changes", api::DayChangesRoute, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        {"/api/timetable/changes/", api::DayChangesRoute, Runs::onFiber, Writes::mayWrite, Reads::small, Head::asGet},
        // The calendar feeds read a whole term.
        {"/api/calendar/", api::CalendarFeedRoute, Runs::onFiber, Writes::readOnly, Reads::small, Head::asGet},
        api::routes::teachingLoad,
        api::routes::teachingLoadOfGroup,
        api::routes::teachingLoadOfTeacher,
        api::routes::subjectsOfModule,
        api::routes::subject,
        api::routes::module,
        api::routes::cycle,
        api::routes::specialty,
        api::routes::building,
        api::routes::groupSchedule,
        api::routes::bellSchedule,
        api::routes::attestation,
        api::routes::semester,
        api::routes::semesters,
        api::routes::attestations,
        api::routes::studyplan,
        api::routes::subjectofplan,
        api::routes::subjecttype,
        // The token test: no database, so it stays quick while that stalls.
        {"/api/logs", testPage},
        // Whether writes need a key and the request's key is one: the pages ask.
        {"/api/access", api::accessAnswer(settings.protectWrites)},
        // The exports read every table; every method only reads.
        {"/api/getteachers", api::GetDataTeachers, Runs::onThread},
        {"/api/getgroups/", api::GetDataGroups, Runs::onThread},
        {"/", indexPage},
        page("/plan/", {"html/index.html", "html/nav.html", "html/head.html"}),
        page("/teacher/", {"html/teacher.html", "html/nav.html", "html/head.html"}, OtherPaths::emptyAnswer),
        page("/classroom/", {"html/classroom.html", "html/nav.html", "html/head.html"}, OtherPaths::emptyAnswer),
        page("/groupcard/", {"html/groupcard.html", "html/nav.html", "html/head.html"}),
        page("/schedule/", {"html/schedule.html", "html/nav.html", "html/head.html"}),
        // The template's name has "teachers" with an s, unlike the route.
        page("/teachercard/", {"html/teacherscard.html", "html/nav.html", "html/head.html"}),
        page("/group/", {"html/group.html", "html/nav.html", "html/head.html"}),
        page("/cycle/", {"html/cycle.html", "html/nav.html", "html/head.html"}),
        page("/subject/", {"html/subject.html", "html/nav.html", "html/head.html"}),
        page("/specialty/", {"html/specialty.html", "html/nav.html", "html/head.html"}),
        page("/bellschedule/", {"html/bellschedule.html", "html/nav.html", "html/head.html"}),
        page("/load/", {"html/load.html", "html/nav.html", "html/head.html"}),
        page("/timetable/", {"html/timetable.html", "html/nav.html", "html/head.html"}),
        page("/changes/", {"html/changes.html", "html/nav.html", "html/head.html"}),
        page("/terms/", {"html/terms.html", "html/nav.html", "html/head.html"}),
        page("/api/", {"html/api.html"}),
        page("/auth/", {"html/login.html", "html/head.html"}),
        {"/api/modelsDownload", downloadModels},
        {"/wekan", wekanRedirect(settings.taskboard)},
        {"/test/", testPage},
    };
    if (settings.protectWrites) {
        for (http::Route& route : routes) {
            if (route.writes == Writes::mayWrite) route.handler = api::writesNeedToken(std::move(route.handler));
        }
    }
    return routes;
}

}  // namespace web
