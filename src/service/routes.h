#pragma once

// The routes of the service and what their answers look like.
//
// Route table, registered in this order; every route takes every method the
// HTTP server knows:
//   "/time"            TIMEENDPOINT      also answers every path no route matches
//   "/veskacgr"        VESKA_CGR         the grading route (service/grading.h)
//   "/greeting/:name"  GREETINGENDPOINT  ":name" is one path segment
//
// The handlers take the HTTP server's request and response objects; they are
// defined in http_server.cpp and grading.cpp, the only files that see the
// server's header. Everything here that needs no server object (the table,
// the answer texts, the error page) lives in routes.cpp and is tested alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/http_types.h"

namespace brisendal {

using RouteHandler = void (*)(const httplib::Request&, httplib::Response&);

struct Route {
  std::string pattern;  // literal segments and ":name" parameters
  RouteHandler handler;
  bool is_default;  // also answers every request that matches no pattern
};

// The service's route table.
std::vector<Route> route_table();

// The regular expression a pattern matches request paths with: literal text
// escaped, each ":name" one non-empty segment captured as a group.
std::string route_regex(std::string_view pattern);
// The capture group (1-based) of the parameter `name` in `pattern`; 0 when absent.
int route_parameter_group(std::string_view pattern, std::string_view name);

// Sets the answer: content DATA, status HTTPCODE, Content-Type
// "application/json" (Content-Length follows from the content). Every route
// answers through it.
void JSONRESPONSE(httplib::Response& RES, const std::string& DATA, std::int32_t HTTPCODE);
void TIMEENDPOINT(const httplib::Request& REQ, httplib::Response& RES);
void GREETINGENDPOINT(const httplib::Request& REQ, httplib::Response& RES);

// The parameter `name` of the route `pattern` that matched the request.
std::string route_parameter(const httplib::Request& REQ, std::string_view pattern,
                            std::string_view name);

// Answer texts of the two small routes.
std::string time_answer(std::string_view time_text);
std::string greeting_answer(std::string_view name);
// The current local time as text: HH:MM:SS, 24-hour clock.
std::string local_time_text();

// The error page of a handler that failed: status, and an HTML page that
// names the error's class and gives its message in bold, both HTML-escaped.
// No stack trace.
struct ErrorPage {
  int status;
  std::string html;
};
ErrorPage error_page(std::string_view class_name, std::string_view message, int http_status);
std::string html_escape(std::string_view text);

}  // namespace brisendal
