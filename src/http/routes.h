#pragma once

// Routes as the HTTP server knows them: a table of path patterns and their
// handlers, given to the server by whoever assembles it, matched in order;
// every route takes every method token. Also the reply routine the handlers
// answer through, and the pages the server answers with when a handler
// fails or a request is refused.
//
// The handlers take the server's plain request and response values
// (http/http_types.h), so everything here is tested without a socket.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.h"

namespace brisendal {

using RouteHandler = void (*)(const HttpRequest&, HttpResponse&);

struct Route {
  std::string pattern;  // literal segments and ":name" parameters
  RouteHandler handler;
  bool is_default;  // also answers every request that matches no pattern
  // Answered on the I/O thread that read the request, never queued for a
  // handler thread: only for a handler that does no work (no file, no
  // process, no wait), since the connections of that thread wait meanwhile.
  bool on_io_thread = false;
};

// The regular expression a pattern stands for: literal text escaped, each
// ":name" one non-empty segment captured as a group.
std::string route_regex(std::string_view pattern);
// Matches a request path against a pattern as its regular expression would,
// without running one (a long hostile path must not cost a deep recursion):
// literal text matches itself, a ":name" one non-empty run of characters
// other than "/". On a match, `parameters` holds the captured segments in order.
bool match_route(std::string_view pattern, std::string_view path,
                 std::vector<std::string>& parameters);
// The capture group (1-based) of the parameter `name` in `pattern`; 0 when absent.
int route_parameter_group(std::string_view pattern, std::string_view name);

// Sets the answer: content DATA, status HTTPCODE, Content-Type
// "application/json" (Content-Length follows from the content). Every route
// answers through it.
void JSONRESPONSE(HttpResponse& RES, const std::string& DATA, std::int32_t HTTPCODE);
// The same, taking the content over (a large answer is not copied).
void JSONRESPONSE(HttpResponse& RES, std::string&& DATA, std::int32_t HTTPCODE);

// The parameter `name` of the route `pattern` that matched the request.
std::string route_parameter(const HttpRequest& REQ, std::string_view pattern,
                            std::string_view name);

// The error page of a handler that failed: status, and an HTML page that
// names the error's class and gives its message in bold, both HTML-escaped.
// No stack trace.
struct ErrorPage {
  int status;
  std::string html;
};
ErrorPage error_page(std::string_view class_name, std::string_view message, int http_status);
// The answer of a request the server refuses before any route sees it (a
// head or body beyond its limit, a deadline passed, every handler thread
// busy): the flat JSON object { "success" : "False", "reason" : <reason> }.
std::string refusal_answer(std::string_view reason);
std::string html_escape(std::string_view text);

}  // namespace brisendal
