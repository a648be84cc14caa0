/*
 * Matches header names without regard to ASCII case and looks request headers up that way; it also
 * turns a request target into its path by cutting off the query and turning each valid %XX escape
 * into its byte.
 */
#include "service/http_types.h"

namespace brisendal {
namespace {

// Returns -1 for a non-hex character, so target_path keeps that '%' literally.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first matching header wins, and an absent header gives an empty string just as an empty
// value does; has_header tells the two apart.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return {};
}

bool HttpRequest::has_header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (equal_ignoring_case(entry.first, name)) return true;
  }
  return false;
}

std::string target_path(std::string_view target) {
  const std::size_t query = target.find('?');
  // The query is cut before decoding, so an escaped "%3F" stays in the path.
  if (query != std::string_view::npos) target = target.substr(0, query);
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Both digits must follow the '%'. For example, "/a%41" becomes "/aA", while "/a%4" and
    // "/a%zz" keep their '%' as is.
    if (target[i] == '%' && i + 2 < target.size()) {
      const int high = hex_value(target[i + 1]);
      const int low = hex_value(target[i + 2]);
      if (high >= 0 && low >= 0) {
        path += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    path += target[i];
  }
  return path;
}

}  // namespace brisendal
