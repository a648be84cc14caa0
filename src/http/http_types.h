#pragma once

// The request and response objects the HTTP server hands to route handlers.
// Plain values: no socket or library type shows here, so handlers and tests
// build them directly.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisendal {

struct HttpRequest {
  std::string method;  // the method token as sent, any token ("GET", "TRACE", "BREW")
  std::string target;  // the request target as sent
  std::string path;    // the path of the target (see target_path)
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;         // as sent: no content coding is decoded
  std::string remote_addr;  // the caller's address, e.g. "127.0.0.1"
  // The path, then the route parameters of the route that matched, in order.
  std::vector<std::string> matches;
  // When its last byte arrived: the request's work budget counts from there.
  // The epoch (the default) for a request built elsewhere.
  std::chrono::steady_clock::time_point received{};

  // The value of the first header of that name (letter case ignored); "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct HttpResponse {
  int status = -1;  // -1 until a handler answers
  std::string content_type;
  std::string body;
  bool answered() const { return status != -1; }
};

// Letter case ignored, ASCII only (header names are ASCII tokens).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The path of a request target: the query ("?" onwards) cut off, each "%"
// followed by two hexadecimal digits decoded; any other "%" kept as it is.
// A target in absolute form ("http://host:80/veskacgr") gives the path after
// its authority ("/veskacgr"), "/" when it has none.
std::string target_path(std::string_view target);

}  // namespace brisendal
