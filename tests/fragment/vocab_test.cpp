/*
 * Checks FragmentVocabulary: names get positions in order of first append, lookup by exact
 * (case-sensitive) text, counts change through append, add_to and cell, and index faults and int32
 * overflow raise errors with fixed messages. reset_counts zeroes the counts but keeps names, while
 * clear drops both. Two seeded random runs compare the vocabulary with a linear scan over a plain
 * list of names and with a plain array of counts.
 */
#include "fragment/vocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/checked_int.h"
#include "common/error.h"

namespace brisendal {
namespace {

TEST(Vocabulary, AppendsInOrderOfFirstAppearanceAndIsCaseSensitive) {
  FragmentVocabulary v;
  EXPECT_EQ(v.append("C", 1), 0);
  EXPECT_EQ(v.append("c", 2), 1);
  // An entry appended with count 0 still takes the next position.
  EXPECT_EQ(v.append("CC", 0), 2);
  EXPECT_EQ(v.count(), 3);
  EXPECT_EQ(v.index_of("C"), 0);
  EXPECT_EQ(v.index_of("c"), 1);
  // Absent names give -1; "cc" differs from the stored "CC" only in case.
  EXPECT_EQ(v.index_of("cc"), -1);
  EXPECT_EQ(v[1], "c");
  EXPECT_EQ(v.COUNT(1), 2);
  EXPECT_EQ(v.names(), (std::vector<std::string>{"C", "c", "CC"}));
}

TEST(Vocabulary, IndexOutOfRangeRaisesTheListError) {
  FragmentVocabulary v;
  v.append("C", 1);
  try {
    (void)v[1];
    FAIL();
  } catch (const ListError& e) {
    // The message carries the index that was asked for.
    EXPECT_STREQ(e.what(), "List index (1) out of bounds");
  }
  EXPECT_THROW((void)v.COUNT(-1), ListError);
}

TEST(Vocabulary, CountOverflowRaisesAndKeepsTheCount) {
  FragmentVocabulary v;
  // Starting one below the maximum lets the first add land exactly on it and the second overflow.
  v.append("C", std::numeric_limits<std::int32_t>::max() - 1);
  v.add_to(0, 1);
  EXPECT_EQ(v.COUNT(0), std::numeric_limits<std::int32_t>::max());
  try {
    v.add_to(0, 1);
    FAIL();
  } catch (const IntOverflowError& e) {
    EXPECT_STREQ(e.what(), "Arithmetic overflow");
    EXPECT_EQ(e.class_name(), "EIntOverflow");
  }
  // The failed addition leaves the count at the maximum rather than wrapping it.
  EXPECT_EQ(v.COUNT(0), std::numeric_limits<std::int32_t>::max());
  v.append("N", std::numeric_limits<std::int32_t>::min());
  EXPECT_THROW(v.add_to(1, -1), IntOverflowError);
  // Adding -0 is adding 0, so it is accepted at the minimum where -1 was not.
  v.add_to(1, -0);
  EXPECT_EQ(v.COUNT(1), std::numeric_limits<std::int32_t>::min());
}

TEST(Vocabulary, ResetKeepsNamesAndPositions) {
  FragmentVocabulary v;
  v.append("A", 3);
  v.append("B", -2);
  // Every count goes to 0, the negative one included.
  v.reset_counts();
  EXPECT_EQ(v.counts(), (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(v.index_of("B"), 1);
  v.clear();
  EXPECT_EQ(v.count(), 0);
  EXPECT_EQ(v.index_of("A"), -1);
}

TEST(Vocabulary, AppendingAKnownStringIsRefused) {
  FragmentVocabulary v;
  v.append("A", 1);
  // The refused duplicate adds no second entry.
  EXPECT_THROW(v.append("A", 1), Error);
  EXPECT_EQ(v.count(), 1);
}

// The hash index answers exactly as a linear scan of the list does.
TEST(Vocabulary, HashLookupMatchesLinearScan) {
  std::mt19937 rng(7);
  const std::string alphabet = "CcNO-=\xC2\xA7";
  FragmentVocabulary v;
  std::vector<std::string> literal;
  for (int step = 0; step < 3000; ++step) {
    std::string s;
    // Strings of 1 to 4 characters from an eight-character alphabet repeat often, so both hits and
    // misses are looked up many times.
    const int len = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
    int linear = -1;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (literal[i] == s) {
        linear = static_cast<int>(i);
        break;
      }
    }
    // The lookup runs before the append, so absent strings are checked too.
    ASSERT_EQ(v.index_of(s), linear) << s;
    if (linear < 0) {
      literal.push_back(s);
      v.append(s, 1);
    }
  }
  EXPECT_EQ(v.names(), literal);
}

// The reset and the non-zero walk only visit the entries counted since the
// last reset; a random run of appends, additions (some cancelling to 0) and
// resets must still agree with a plain array of counts.
TEST(Vocabulary, ResetAndNonZeroPositionsAgreeWithAPlainArray) {
  std::mt19937 rng(151);
  FragmentVocabulary v;
  std::vector<std::int32_t> plain;
  for (int step = 0; step < 4000; ++step) {
    const int what = static_cast<int>(rng() % 10);
    // An empty array forces an append, so add_to always has an entry to pick.
    if (what == 0 || plain.empty()) {
      // Zero-count appends check that a new entry at 0 is not reported as non-zero.
      const std::int32_t count = static_cast<std::int32_t>(rng() % 3);  // 0 included
      v.append("F" + std::to_string(plain.size()), count);
      plain.push_back(count);
    } else if (what == 1) {
      v.reset_counts();
      for (auto& c : plain) c = 0;
    } else {
      const int at = static_cast<int>(rng() % plain.size());
      // Steps of +1 and -1 can bring a count back to 0, which nonzero_positions must then leave
      // out.
      const std::int32_t weight = (rng() % 2) ? 1 : -1;
      v.add_to(at, weight);
      plain[static_cast<std::size_t>(at)] += weight;
    }
    // Checked every 97 steps and right after every reset.
    if (step % 97 == 0 || what == 1) {
      std::vector<int> expected;
      for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] != 0) expected.push_back(static_cast<int>(i));
      }
      ASSERT_EQ(v.nonzero_positions(), expected) << "step " << step;
      ASSERT_EQ(v.counts(), plain) << "step " << step;
    }
  }
  // Writing through a cell counts as touching it: the reset clears it.
  v.reset_counts();
  v.cell(0) = 5;
  EXPECT_EQ(v.nonzero_positions(), std::vector<int>{0});
  v.reset_counts();
  // The reset clears the value written through cell.
  EXPECT_EQ(v.COUNT(0), 0);
  EXPECT_TRUE(v.nonzero_positions().empty());
}

}  // namespace
}  // namespace brisendal
