#pragma once

// The routes of the service and what their answers look like.
//
// Route table, registered in this order; every route takes every method
// token:
//   "/time"            TIMEENDPOINT      also answers every path no route matches
//   "/veskacgr"        VESKA_CGR         the grading route (grading/grading.h)
//   "/greeting/:name"  GREETINGENDPOINT  ":name" is one path segment
// The time and the greeting do no work: the server answers them on its I/O
// threads, so they never wait behind grading; the grading route runs on the
// handler threads.

#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.h"
#include "http/routes.h"

namespace brisendal {

// The service's route table.
std::vector<Route> route_table();

void TIMEENDPOINT(const HttpRequest& REQ, HttpResponse& RES);
void GREETINGENDPOINT(const HttpRequest& REQ, HttpResponse& RES);
// The grading route: the call taken from the request, graded by
// grade_request, the answer handed back through the reply routine.
void VESKA_CGR(const HttpRequest& REQ, HttpResponse& RES);

// Answer texts of the two small routes.
std::string time_answer(std::string_view time_text);
std::string greeting_answer(std::string_view name);
// The current local time as text: HH:MM:SS, 24-hour clock.
std::string local_time_text();

}  // namespace brisendal
