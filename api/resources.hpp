#pragma once

#include "api/attestation.hpp"
#include "api/resource.hpp"
#include "http/mux.hpp"
#include "model/records.hpp"

// The JSON resources: their route records, for the route table, and their
// handlers by name. Each route is built from its resource's declaration, or
// its lookup's, whose path is the route's pattern; each handler is its
// route's.
namespace api {

// Calendar and curriculum (calendar.cpp).
extern resource::SharedList<Lesson> Lessons;
extern resource::SharedList<Semester> Semesters;
extern resource::SharedList<Scheduleofgroup> ScheduleOfGroups;
extern const http::Handler& BellScheduleRoute;
extern const http::Handler& SemesterRoute;
extern const http::Handler& SubjecttypeRoute;
extern const http::Handler& StudyplanRoute;
extern const http::Handler& SubjectofplanRoute;
extern const http::Handler& ScheduleOfGroupRoute;

// Teachers, groups and specialties (people.cpp).
extern resource::SharedList<Teacher> Teachers;
extern const http::Handler& TeacherRoute;
extern const http::Handler& GroupRoute;
extern const http::Handler& GetGroupBySpecialty;
extern const http::Handler& SpecialtyRoute;

// Subjects, modules and cycles (subjects.cpp).
extern const http::Handler& SubjectRoute;
extern const http::Handler& GetSubjectByModule;
extern const http::Handler& ModuleApi;
extern const http::Handler& CycleApi;

// The teaching load (load.cpp): the resource, and the load of one group or
// of one teacher.
extern const http::Handler& TeachingLoadRoute;
extern const http::Handler& GetTeachingLoadByGroup;
extern const http::Handler& GetTeachingLoadByTeacher;

// Classrooms and buildings (rooms.cpp). One handler serves the classrooms
// of both kinds.
extern const http::Handler& ClassroomRoute;
extern const http::Handler GetClassroomByComputer;
extern const http::Handler& ClassroomByNumber;
extern const http::Handler& GetBuilding;

namespace routes {

extern const http::Route bellSchedule, semester, subjecttype, studyplan, subjectofplan, groupSchedule;
extern const http::Route teacher, teacherShortName, group, groupsOfSpecialty, specialty;
extern const http::Route subject, subjectsOfModule, module, cycle;
extern const http::Route classroom, classroomsComputer, classroomsLecture, classroomByName, building;
extern const http::Route teachingLoad, teachingLoadOfGroup, teachingLoadOfTeacher;
// Our own creates and updates of semesters (calendar.cpp) and attestation
// forms (attestation.cpp), which the plain resources lack.
extern const http::Route semesters, attestations;

}  // namespace routes

}  // namespace api
