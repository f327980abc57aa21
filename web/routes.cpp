#include "web/routes.hpp"

#include "api/generation.hpp"
#include "api/resources.hpp"
#include "api/token.hpp"
#include "api/unavailability.hpp"
#include "web/files.hpp"
#include "web/webPage.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace web {

namespace {

// The JSON routes under /api/ whose requests other than reads may create
// or change rows (or, for the inputs refresh, files). The API page, the
// token test and the download are not JSON routes; the lookups, the
// generation endpoints and the exports answer every method by reading
// only, so a POST there is a read and stays open.
bool mayWrite(std::string_view pattern) {
    static constexpr std::string_view readOnly[] = {
        "/api/",
        "/api/logs",
        "/api/modelsDownload",
        "/api/classroom/computer",
        "/api/classroom/lecture",
        "/api/classroom/name/",
        "/api/group/specialty/",
        "/api/subject/module/",
        "/api/building/",
        "/api/schedule/generate",
        "/api/schedule/workbook",
        "/api/getteachers",
        "/api/getgroups/",
    };
    return pattern.starts_with("/api/") && std::ranges::find(readOnly, pattern) == std::end(readOnly);
}

}  // namespace

std::vector<Route> routeTable(const Settings& settings) {
    // Handlers that later work replaces; each is one object, so routes that
    // share a handler share it here too.
    std::vector<Route> routes = {
        {"/static/", stripPrefix("/static/", handleFileServer("static/"))},
        {"/api/teacher/", api::TeacherRoute},
        {"/api/classroom/", api::ClassroomRoute},
        {"/api/classroom/computer", api::GetClassroomByComputer},
        {"/api/classroom/lecture", api::GetClassroomByComputer},
        {"/api/classroom/name/", api::ClassroomByNumber},
        {"/api/group/", api::GroupRoute},
        {"/api/group/specialty/", api::GetGroupBySpecialty},
        {"/api/schedule/generate", api::Generate},
        {"/api/schedule/workbook", api::GetWorkbook},
        {"/api/schedule/inputs", api::RefreshInputs},
        {"/api/unavailability/teacher/", api::UnavailabilityRoute},
        {"/api/subject/module/", api::GetSubjectByModule},
        {"/api/subject/", api::SubjectRoute},
        {"/api/module/", api::ModuleApi},
        {"/api/cycle/", api::CycleApi},
        {"/api/specialty/", api::SpecialtyRoute},
        {"/api/building/", api::GetBuilding},
        {"/api/groupschedule/", api::ScheduleOfGroupRoute},
        {"/api/bellschedule/", api::BellScheduleRoute},
        {"/api/attestation/", api::AttestationRoute},
        {"/api/semester/", api::SemesterRoute},
        {"/api/studyplan/", api::StudyplanRoute},
        {"/api/subjectofplan/", api::SubjectofplanRoute},
        {"/api/subjecttype/", api::SubjecttypeRoute},
        {"/api/logs", testPage},
        {"/api/getteachers", api::GetDataTeachers},
        {"/api/getgroups/", api::GetDataGroups},
        {"/", indexPage},
        {"/plan/", planPage},
        {"/teacher/", teacherPage},
        {"/classroom/", classroomPage},
        {"/groupcard/", groupCardPage},
        {"/schedule/", schedulePage},
        {"/teachercard/", teacherCardPage},
        {"/group/", groupPage},
        {"/cycle/", cyclePage},
        {"/subject/", subjectPage},
        {"/specialty/", specialtyPage},
        {"/bellschedule/", bellPage},
        {"/api/", apiPage},
        {"/auth/", loginPage},
        {"/api/modelsDownload", downloadModels},
        {"/wekan", wekanRedirect(settings.taskboard)},
        {"/test/", testPage},
    };
    if (settings.protectWrites) {
        for (Route& route : routes) {
            if (mayWrite(route.pattern)) route.handler = api::writesNeedToken(std::move(route.handler));
        }
    }
    return routes;
}

}  // namespace web
