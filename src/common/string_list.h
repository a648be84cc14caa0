#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisendal {

// A list of text lines with checked access. Reading an index beyond the end
// raises ListError "List index (%d) out of bounds".
class StringList {
 public:
  StringList() = default;
  StringList(std::initializer_list<std::string> lines) : lines_(lines) {}
  explicit StringList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // Splits a text into lines at CR LF, LF or CR; a final line break gives no
  // empty last line.
  static StringList from_text(std::string_view text);

  std::size_t size() const noexcept { return lines_.size(); }
  int count() const noexcept { return static_cast<int>(lines_.size()); }
  bool empty() const noexcept { return lines_.empty(); }

  const std::string& operator[](long long index) const;
  std::string& operator[](long long index);

  void add(std::string line) { lines_.push_back(std::move(line)); }
  void insert(long long index, std::string line);  // 0..count
  void erase(long long index);
  void clear() noexcept { lines_.clear(); }

  // Whole-line lookup ignoring ASCII letter case; -1 when absent.
  int index_of(std::string_view line) const;
  // Whole-line lookup, case-sensitive; -1 when absent.
  int index_of_exact(std::string_view line) const;

  // The lines joined, each followed by CR LF.
  std::string text() const;
  // The lines joined with `eol` after each.
  std::string text(std::string_view eol) const;

  const std::vector<std::string>& lines() const noexcept { return lines_; }
  std::vector<std::string>& lines() noexcept { return lines_; }
  auto begin() const noexcept { return lines_.begin(); }
  auto end() const noexcept { return lines_.end(); }
  auto begin() noexcept { return lines_.begin(); }
  auto end() noexcept { return lines_.end(); }

  bool operator==(const StringList&) const = default;

 private:
  void check(long long index) const;
  std::vector<std::string> lines_;
};

// ASCII-only case folding and comparison (never the locale).
char ascii_lower(char c) noexcept;
char ascii_upper(char c) noexcept;
std::string ascii_lowercase(std::string_view s);
std::string ascii_uppercase(std::string_view s);
bool iequals(std::string_view a, std::string_view b) noexcept;
// <0, 0, >0 comparing ASCII-lower-cased bytes as unsigned.
int icompare(std::string_view a, std::string_view b) noexcept;
// Byte-wise comparison as unsigned chars.
int byte_compare(std::string_view a, std::string_view b) noexcept;

}  // namespace brisendal
