#pragma once

#include "api/attestation.hpp"
#include "api/resource.hpp"
#include "http/message.hpp"
#include "model/records.hpp"

// The route handlers of the JSON resources, grouped as the route table uses
// them. Each is built from its resource's declaration.
namespace api {

// Calendar and curriculum (calendar.cpp).
extern resource::SharedList<Lesson> Lessons;
extern resource::SharedList<Semester> Semesters;
extern resource::SharedList<Scheduleofgroup> ScheduleOfGroups;
extern const http::Handler BellScheduleRoute;
extern const http::Handler SemesterRoute;
extern const http::Handler SubjecttypeRoute;
extern const http::Handler StudyplanRoute;
extern const http::Handler SubjectofplanRoute;
extern const http::Handler ScheduleOfGroupRoute;

// Teachers, groups and specialties (people.cpp).
extern resource::SharedList<Teacher> Teachers;
extern const http::Handler TeacherRoute;
extern const http::Handler GroupRoute;
extern const http::Handler GetGroupBySpecialty;
extern const http::Handler SpecialtyRoute;

// Subjects, modules and cycles (subjects.cpp).
extern const http::Handler SubjectRoute;
extern const http::Handler GetSubjectByModule;
extern const http::Handler ModuleApi;
extern const http::Handler CycleApi;

// The teaching load (load.cpp): the resource, and the load of one group or
// of one teacher.
extern const http::Handler TeachingLoadRoute;
extern const http::Handler GetTeachingLoadByGroup;
extern const http::Handler GetTeachingLoadByTeacher;

// Classrooms and buildings (rooms.cpp).
extern const http::Handler ClassroomRoute;
extern const http::Handler GetClassroomByComputer;
extern const http::Handler ClassroomByNumber;
extern const http::Handler GetBuilding;

}  // namespace api
