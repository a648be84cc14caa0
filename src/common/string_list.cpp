/*
 * Implements the checked line list and ASCII text helpers. from_text cuts a text into lines, check
 * raises ListError for every indexed read, write and erase outside 0..count-1, and text joins the
 * lines with a line end after each. The helpers fold only A-Z and a-z, so index_of, iequals and
 * icompare, which all go through ascii_lower, compare every other byte as it is.
 */
#include "common/string_list.h"

#include "common/error.h"

namespace brisendal {

StringList StringList::from_text(std::string_view text) {
  StringList out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out.lines_.emplace_back(text.substr(start, i - start));
      // A CR directly followed by LF is one break: "a\r\nb" gives a and b, while "a\r\rb" gives a,
      // an empty line and b.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      start = i;
    } else {
      ++i;
    }
  }
  // Text after the last break is the final line; a text ending in a break leaves start equal to
  // the size, so no empty line is added, and an empty text gives no line.
  if (start < text.size()) out.lines_.emplace_back(text.substr(start));
  return out;
}

void StringList::check(long long index) const {
  if (index < 0 || index >= static_cast<long long>(lines_.size())) {
    throw ListError("List index (" + std::to_string(index) + ") out of bounds");
  }
}

const std::string& StringList::operator[](long long index) const {
  check(index);
  return lines_[static_cast<std::size_t>(index)];
}

std::string& StringList::operator[](long long index) {
  check(index);
  return lines_[static_cast<std::size_t>(index)];
}

void StringList::insert(long long index, std::string line) {
  // Insert also accepts count, which appends: with 3 lines, index 3 is allowed and 4 raises
  // ListError.
  if (index < 0 || index > static_cast<long long>(lines_.size())) {
    throw ListError("List index (" + std::to_string(index) + ") out of bounds");
  }
  lines_.insert(lines_.begin() + index, std::move(line));
}

void StringList::erase(long long index) {
  check(index);
  lines_.erase(lines_.begin() + index);
}

int StringList::index_of(std::string_view line) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The first match wins, so among duplicate lines the lowest index is returned.
    if (iequals(lines_[i], line)) return static_cast<int>(i);
  }
  return -1;
}

int StringList::index_of_exact(std::string_view line) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i] == line) return static_cast<int>(i);
  }
  return -1;
}

// text() always ends with CR LF after the last line; an empty list gives the empty text.
std::string StringList::text() const { return text("\r\n"); }

std::string StringList::text(std::string_view eol) const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += eol;
  }
  return out;
}

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_uppercase(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_upper(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

int icompare(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
    const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
    // Comparing as unsigned puts bytes from 0x80 after all ASCII; "abc" against "ABD" decides at c
    // and d and gives -1.
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
  return a.size() < b.size() ? -1 : 1;
}

int byte_compare(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace brisendal
