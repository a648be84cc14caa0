/*
 * Splits route patterns into literal characters and ":name" parameters with one walker shared by
 * match_route, route_regex and route_parameter_group, so the matching, the regular expression and
 * the group numbers agree. Also builds the JSON answers, the HTML-escaped error page and the
 * refusal object.
 */
#include "http/routes.h"

#include <algorithm>
#include <utility>

#include "common/json_writer.h"

namespace brisendal {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls `literal` for each run of plain text and `parameter` for each ":name".
template <typename Literal, typename Parameter>
void walk_pattern(std::string_view pattern, Literal literal, Parameter parameter) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    // A parameter needs a name character right after ':'; a ':' at the end or before '/' stays a
    // literal colon.
    if (pattern[i] == ':' && i + 1 < pattern.size() && is_name_char(pattern[i + 1])) {
      std::size_t end = i + 1;
      while (end < pattern.size() && is_name_char(pattern[end])) ++end;
      parameter(pattern.substr(i + 1, end - i - 1));
      i = end;
    } else {
      literal(pattern[i]);
      ++i;
    }
  }
}

}  // namespace

bool match_route(std::string_view pattern, std::string_view path,
                 std::vector<std::string>& parameters) {
  parameters.clear();
  std::size_t at = 0;  // position in path
  bool matched = true;
  walk_pattern(
      pattern,
      [&](char c) {
        if (!matched) return;
        if (at < path.size() && path[at] == c) {
          ++at;
        } else {
          matched = false;
        }
      },
      [&](std::string_view) {
        if (!matched) return;
        // find gives npos when no '/' follows, which min turns into the path's end; the segment
        // runs to the next '/', so "/a/:id" against "/a/42" captures "42".
        const std::size_t end = std::min(path.find('/', at), path.size());
        // An empty segment, such as "/a/" against "/a/:id", fails the match.
        if (end == at) {
          matched = false;
          return;
        }
        parameters.emplace_back(path.substr(at, end - at));
        at = end;
      });
  // The pattern must consume the whole path; a failed match leaves `parameters` empty.
  matched = matched && at == path.size();
  if (!matched) parameters.clear();
  return matched;
}

void JSONRESPONSE(HttpResponse& RES, const std::string& DATA, std::int32_t HTTPCODE) {
  RES.body = DATA;
  RES.status = HTTPCODE;
  RES.content_type = "application/json";
}

void JSONRESPONSE(HttpResponse& RES, std::string&& DATA, std::int32_t HTTPCODE) {
  RES.body = std::move(DATA);
  RES.status = HTTPCODE;
  RES.content_type = "application/json";
}

std::string route_parameter(const HttpRequest& REQ, std::string_view pattern,
                            std::string_view name) {
  const int group = route_parameter_group(pattern, name);
  // Group 0 is the whole path, so an absent name (0) or a group past the captured ones gives an
  // empty string.
  if (group <= 0 || static_cast<std::size_t>(group) >= REQ.matches.size()) return {};
  return REQ.matches[static_cast<std::size_t>(group)];
}

std::string route_regex(std::string_view pattern) {
  std::string regex;
  walk_pattern(
      pattern,
      [&](char c) {
        // Each regular-expression metacharacter gets a backslash so literal text matches itself.
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) regex += '\\';
        regex += c;
      },
      [&](std::string_view) { regex += "([^/]+)"; });
  return regex;
}

int route_parameter_group(std::string_view pattern, std::string_view name) {
  int group = 0;
  int found = 0;
  walk_pattern(
      pattern, [](char) {},
      [&](std::string_view parameter) {
        ++group;
        // Only the first parameter of that name counts; later ones still advance the group number.
        if (found == 0 && parameter == name) found = group;
      });
  return found;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

ErrorPage error_page(std::string_view class_name, std::string_view message, int http_status) {
  ErrorPage page;
  // A status outside 100 to 599, including the 0 error_response passes for a non-Error exception,
  // becomes 500.
  page.status = (http_status >= 100 && http_status <= 599) ? http_status : 500;
  const std::string cls = html_escape(class_name);
  page.html =
      "<html><head><title>Brisendal: Module Error</title></head>\n"
      "<body>\n"
      "<h1>Application error " + cls + "</h1>\n"
      "<p>The application encountered the following error:</p>\n"
      "<ul><li>Error: <b>" + html_escape(message) + "</b></li></ul>\n"
      "</body></html>\n";
  return page;
}

std::string refusal_answer(std::string_view reason) {
  return JsonObjectWriter().add_string("success", "False").add_string("reason", reason).render();
}

}  // namespace brisendal
