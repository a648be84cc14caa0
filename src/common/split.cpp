/*
 * Splits a text into pieces at one delimiter character; strict_split and loose_split both run
 * split, and loose mode also skips bytes up to 32 around pieces and ends an unquoted piece at one.
 * Quoted pieces are read by quoted_piece, which leaves the position just past the closing quote.
 */
#include "common/split.h"

namespace brisendal {
namespace {

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Reads a quoted piece starting at text[pos] == '"'; advances pos past the
// closing quote (or to the end when it never closes).
std::string quoted_piece(std::string_view text, std::size_t& pos) {
  std::string out;
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == '"') {
      // A doubled quote inside a quoted piece stands for one quote: "a""b" gives a"b.
      if (pos + 1 < text.size() && text[pos + 1] == '"') {
        out += '"';
        pos += 2;
        continue;
      }
      ++pos;
      return out;
    }
    out += text[pos++];
  }
  return out;
}

std::vector<std::string> split(std::string_view text, char delimiter, bool strict) {
  std::vector<std::string> out;
  std::size_t p = 0;
  const std::size_t n = text.size();
  if (!strict) {
    while (p < n && is_blank(text[p])) ++p;
  }
  while (p < n) {
    if (text[p] == '"') {
      // Text right after a closing quote that is not a delimiter starts a new piece: "ab"c gives
      // ab and c.
      out.push_back(quoted_piece(text, p));
    } else {
      const std::size_t start = p;
      while (p < n && text[p] != delimiter && (strict || !is_blank(text[p]))) ++p;
      out.emplace_back(text.substr(start, p - start));
    }
    if (!strict) {
      while (p < n && is_blank(text[p])) ++p;
    }
    if (p < n && text[p] == delimiter) {
      // A delimiter that is the very last byte adds the empty piece the loop would never reach:
      // "a,b," gives a, b and an empty piece.
      if (p + 1 == n) out.emplace_back();
      ++p;
      if (!strict) {
        while (p < n && is_blank(text[p])) ++p;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> strict_split(std::string_view text, char delimiter) {
  return split(text, delimiter, true);
}

std::vector<std::string> loose_split(std::string_view text, char delimiter) {
  return split(text, delimiter, false);
}

}  // namespace brisendal
