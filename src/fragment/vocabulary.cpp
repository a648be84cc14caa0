/*
 * Keeps each fragment string once, in order of first appearance, beside a parallel count cell and
 * a hash map from string to position. The map makes index_of and the duplicate check in append
 * constant time. Every write path (cell, add_to, a non-zero append) records its position once in
 * touched_. reset_counts and nonzero_positions walk only that list, so clearing and reading one
 * structure's counts cost only the entries it touched.
 */
#include "fragment/vocabulary.h"

#include <algorithm>
#include <string>

#include "common/checked_int.h"
#include "common/convert.h"
#include "common/error.h"

namespace brisendal {

void FragmentVocabulary::check(long long index) const {
  // The single bounds check shared by operator[], COUNT and cell; count() is widened to long long
  // before the comparison.
  if (index < 0 || index >= count()) {
    throw ListError("List index (" + format_int(index) + ") out of bounds");
  }
}

const std::string& FragmentVocabulary::operator[](long long index) const {
  check(index);
  return names_[static_cast<std::size_t>(index)];
}

std::int32_t FragmentVocabulary::COUNT(long long index) const {
  check(index);
  return counts_[static_cast<std::size_t>(index)];
}

void FragmentVocabulary::touch(std::size_t index) {
  // The flag keeps each position in touched_ at most once, so repeated add_to calls on one entry
  // do not grow the list.
  if (touched_flag_[index]) return;
  touched_flag_[index] = true;
  touched_.push_back(static_cast<int>(index));
}

std::int32_t& FragmentVocabulary::cell(long long index) {
  check(index);
  // The entry is marked touched even when the caller only reads through the returned reference.
  touch(static_cast<std::size_t>(index));
  return counts_[static_cast<std::size_t>(index)];
}

int FragmentVocabulary::index_of(std::string_view frg) const {
  const auto it = index_.find(frg);
  return it == index_.end() ? -1 : it->second;
}

int FragmentVocabulary::append(std::string_view frg, std::int32_t count) {
  const int pos = this->count();
  // emplace does both the lookup and the insert; on a duplicate, nothing has been pushed to the
  // vectors yet, so they stay the same length.
  const auto [it, inserted] = index_.emplace(std::string(frg), pos);
  if (!inserted) {
    throw Error("Fragment vocabulary: the string \"" + std::string(frg) +
                "\" is already at position " + format_int(it->second));
  }
  names_.emplace_back(frg);
  counts_.push_back(count);
  touched_flag_.push_back(false);
  // A zero count is already what reset_counts would leave, so it needs no tracking.
  if (count != 0) touch(static_cast<std::size_t>(pos));
  return pos;
}

void FragmentVocabulary::add_to(int index, std::int32_t weight) {
  std::int32_t& c = cell(index);
  c = checked_add(c, weight);
}

void FragmentVocabulary::reset_counts() noexcept {
  // Flags are cleared along with the counts, so the next touch records the entry again.
  for (const int i : touched_) {
    counts_[static_cast<std::size_t>(i)] = 0;
    touched_flag_[static_cast<std::size_t>(i)] = false;
  }
  touched_.clear();
}

std::vector<int> FragmentVocabulary::nonzero_positions() const {
  std::vector<int> positions;
  positions.reserve(touched_.size());
  for (const int i : touched_) {
    // A touched entry can be back at 0 (for example, after adding a negative weight), so it is
    // filtered out. The sort is needed because touched_ is in order of first touch.
    if (counts_[static_cast<std::size_t>(i)] != 0) positions.push_back(i);
  }
  std::sort(positions.begin(), positions.end());
  return positions;
}

void FragmentVocabulary::clear() noexcept {
  names_.clear();
  counts_.clear();
  touched_flag_.clear();
  touched_.clear();
  index_.clear();
}

}  // namespace brisendal
