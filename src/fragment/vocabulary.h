#pragma once

// The fragment vocabulary: the fragment strings met by the generators of one
// driver, case-sensitive, in order of first appearance, each owning a signed
// 32-bit count cell. Positions never change while the vocabulary lives;
// position + 1 is a fragment's descriptor index. A hash index beside the list
// makes every lookup constant time. The vocabulary also remembers which
// entries were counted since the last reset, so a reset and the walk over a
// structure's non-zero counts cost what that structure has, not what the
// whole vocabulary has grown to.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brisendal {

class FragmentVocabulary {
 public:
  FragmentVocabulary() = default;
  FragmentVocabulary(const FragmentVocabulary&) = delete;
  FragmentVocabulary& operator=(const FragmentVocabulary&) = delete;

  int count() const noexcept { return static_cast<int>(names_.size()); }
  bool empty() const noexcept { return names_.empty(); }

  // The fragment string at `index`; an index outside 0..count-1 raises
  // ListError "List index (%d) out of bounds".
  const std::string& operator[](long long index) const;
  // The count cell of the entry at `index` (same check).
  std::int32_t COUNT(long long index) const;
  // A writable count cell; the entry counts as touched from then on.
  std::int32_t& cell(long long index);

  // Position of a fragment string (whole string, case-sensitive), -1 when absent.
  int index_of(std::string_view frg) const;

  // Appends a new fragment string with its count cell; returns its position.
  // The string must not be in the vocabulary yet.
  int append(std::string_view frg, std::int32_t count);

  // Adds `weight` to the count of the entry at `index`; a result outside the
  // signed 32-bit range raises IntOverflowError and leaves the count as it was.
  void add_to(int index, std::int32_t weight);

  // Every count := 0; names and positions stay. Costs the entries touched
  // since the last reset.
  void reset_counts() noexcept;
  // The positions whose count is not 0, ascending.
  std::vector<int> nonzero_positions() const;
  // Forgets every entry.
  void clear() noexcept;

  const std::vector<std::string>& names() const noexcept { return names_; }
  const std::vector<std::int32_t>& counts() const noexcept { return counts_; }

 private:
  void check(long long index) const;
  void touch(std::size_t index);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::vector<std::string> names_;
  std::vector<std::int32_t> counts_;
  // Entries counted since the last reset: every non-zero count is among them.
  std::vector<bool> touched_flag_;
  std::vector<int> touched_;
  std::unordered_map<std::string, int, Hash, std::equal_to<>> index_;
};

}  // namespace brisendal
