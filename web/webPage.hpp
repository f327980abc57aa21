#pragma once

#include <string>

#include "http/message.hpp"

// The page handlers of the browser front end.
namespace web {

// Each page handler serves exactly its route's path; it parses its template
// files afresh (an unreadable or malformed one aborts the request with
// "can't load hmtl files"), logs the request with showRequest and renders
// the page without data. Other paths under the route get the not-found
// answer, except under /teacher/ and /classroom/, which answer an empty 200.
void planPage(const http::Request& request, http::Response& response);
void loginPage(const http::Request& request, http::Response& response);
void specialtyPage(const http::Request& request, http::Response& response);
void bellPage(const http::Request& request, http::Response& response);
void schedulePage(const http::Request& request, http::Response& response);
void apiPage(const http::Request& request, http::Response& response);
void subjectPage(const http::Request& request, http::Response& response);
void groupPage(const http::Request& request, http::Response& response);
void groupCardPage(const http::Request& request, http::Response& response);
void teacherCardPage(const http::Request& request, http::Response& response);
void teacherPage(const http::Request& request, http::Response& response);
void classroomPage(const http::Request& request, http::Response& response);
void cyclePage(const http::Request& request, http::Response& response);

// The catch-all: 302 to "/plan/" for every path and method.
void indexPage(const http::Request& request, http::Response& response);

// 301 to the task board address; the not-found answer when it is not set.
http::Handler wekanRedirect(std::string taskboardAddress);

// The token test route: prints "Access granted" or "Access denied" as a
// bare console line, by the request's access token; the answer is empty.
void testPage(const http::Request& request, http::Response& response);

// Serves "models.txt" of the working directory as an attachment: the
// Content-Disposition header stays on every answer, errors included.
void downloadModels(const http::Request& request, http::Response& response);

// Stands in for a handler that is not built yet: 501 with a short text
// naming it and the path it received.
http::Handler notBuilt(std::string handlerName);

// Removes `prefix` from the request path before `next` sees it; a path
// without it gets a plain 404.
http::Handler stripPrefix(std::string prefix, http::Handler next);

}  // namespace web
