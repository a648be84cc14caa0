/*
 * Finds headers by name regardless of letter case and turns a request target into its path.
 * target_path first cuts the query, then uses scheme_prefix to drop an absolute-form scheme and
 * authority, and then percent-decodes what is left.
 */
#include "http/http_types.h"

namespace brisendal {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a byte that is not a hex digit, so target_path keeps that "%" as it is.
  return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the scheme and "://" that an absolute-form target begins
// with ("http://host/p"), 0 for any other target.
std::size_t scheme_prefix(std::string_view target) {
  if (target.empty() || !is_letter(target[0])) return 0;
  std::size_t i = 1;
  while (i < target.size() && (is_letter(target[i]) || (target[i] >= '0' && target[i] <= '9') ||
                               target[i] == '+' || target[i] == '-' || target[i] == '.')) {
    ++i;
  }
  return target.substr(i, 3) == "://" ? i + 3 : 0;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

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
  // The query is cut before decoding, so an encoded "%3F" stays in the path as '?' rather than
  // starting a query.
  if (query != std::string_view::npos) target = target.substr(0, query);
  if (const std::size_t scheme = scheme_prefix(target); scheme != 0) {
    // Absolute form: the path follows the authority; none is the root.
    const std::size_t slash = target.find('/', scheme);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      const int high = hex_value(target[i + 1]);
      const int low = hex_value(target[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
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
