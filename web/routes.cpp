#include "web/routes.hpp"

#include "api/resources.hpp"
#include "web/webPage.hpp"

namespace web {

std::vector<Route> routeTable(const Settings& settings) {
    // Handlers that later work replaces; each is one object, so routes that
    // share a handler share it here too.
    const auto handleFileServer = notBuilt("handleFileServer");
    const auto GetClassroomByComputer = notBuilt("GetClassroomByComputer");
    const auto testPage = notBuilt("testPage");
    const auto downloadModels = notBuilt("downloadModels");

    return {
        {"/static/", stripPrefix("/static/", handleFileServer)},
        {"/api/teacher/", notBuilt("TeacherRoute")},
        {"/api/classroom/", notBuilt("ClassroomRoute")},
        {"/api/classroom/computer", GetClassroomByComputer},
        {"/api/classroom/lecture", GetClassroomByComputer},
        {"/api/classroom/name/", notBuilt("ClassroomByNumber")},
        {"/api/group/", notBuilt("GroupRoute")},
        {"/api/group/specialty/", notBuilt("GetGroupBySpecialty")},
        {"/api/schedule/generate", notBuilt("Generate")},
        {"/api/subject/module/", notBuilt("GetSubjectByModule")},
        {"/api/subject/", notBuilt("SubjectRoute")},
        {"/api/module/", notBuilt("ModuleApi")},
        {"/api/cycle/", notBuilt("CycleApi")},
        {"/api/specialty/", notBuilt("SpecialtyRoute")},
        {"/api/building/", notBuilt("GetBuilding")},
        {"/api/groupschedule/", notBuilt("ScheduleOfGroupRoute")},
        {"/api/bellschedule/", notBuilt("BellScheduleRoute")},
        {"/api/attestation/", api::AttestationRoute},
        {"/api/semester/", notBuilt("SemesterRoute")},
        {"/api/studyplan/", notBuilt("StudyplanRoute")},
        {"/api/subjectofplan/", notBuilt("SubjectofplanRoute")},
        {"/api/subjecttype/", notBuilt("SubjecttypeRoute")},
        {"/api/logs", testPage},
        {"/api/getteachers", notBuilt("GetDataTeachers")},
        {"/api/getgroups/", notBuilt("GetDataGroups")},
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
}

}  // namespace web
