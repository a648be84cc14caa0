/*
 * Tests the reaction code tables against worked values. MODIFYBONDORDER turns a before/after bond
 * code pair into one dynamic code from 23 to 97, returns the code itself when the pair is equal,
 * and gives 99 for any pair it does not list. The tests check single rows, an exhaustive sweep
 * over every pair, and agreement with the BONDSYMBOL texts. CHARGEUNCODING turns molfile charge
 * codes into signed charges, and COMPAREPROPERTY turns a signed change into one byte or throws
 * RangeError.
 */
#include "molecule/cgr_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "molecule/code_tables.h"

namespace brisendal {
namespace {

// Rows with 98 before are formed bonds and rows with 98 after are broken ones; equal pairs such as
// 37,37 come back unchanged, so 99,99 gives 99 as a plain code and not as the fallback.
TEST(BondTransition, TableRowsAndFallbacks) {
  struct Case {
    int before, after, code;
  };
  const Case cases[] = {
      {98, 1, 23}, {98, 13, 28}, {1, 98, 29}, {2, 98, 30}, {13, 98, 34},  // formed, broken
      {1, 2, 35},  {1, 4, 37},   {2, 1, 40},  {3, 14, 47}, {4, 3, 50},    // order changes
      {18, 1, 51}, {18, 4, 54},  {13, 1, 55}, {14, 15, 68}, {14, 22, 73}, // "c" and "h" rows
      {15, 16, 56}, {16, 15, 62}, {19, 15, 74}, {20, 22, 85}, {22, 15, 92}, {22, 21, 97},
      {1, 1, 1},   {4, 4, 4},    {98, 98, 98}, {99, 99, 99}, {37, 37, 37}, // unchanged
      {1, 8, 99},  {8, 1, 99},   {14, 1, 99},  {18, 98, 99}, {4, 14, 99},  // not listed
      {13, 2, 99}, {15, 18, 99}, {18, 15, 99}, {2, 13, 99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MODIFYBONDORDER(static_cast<std::uint8_t>(c.before), static_cast<std::uint8_t>(c.after)),
              c.code)
        << c.before << " -> " << c.after;
  }
}

TEST(BondTransition, EveryDynamicCodeComesFromExactlyOnePair) {
  // Indexed by the code itself, so only slots 23 to 97 are ever counted.
  int seen[100] = {};
  for (int before = 1; before <= 99; ++before) {
    for (int after = 1; after <= 99; ++after) {
      // Equal pairs return their own code, which can fall inside 23..97 (37,37 gives 37) and would
      // count as a second source of that code.
      if (before == after) continue;
      const int code = MODIFYBONDORDER(static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after));
      if (code != 99) {
        ASSERT_GE(code, 23);
        ASSERT_LE(code, 97);
        ++seen[code];
      }
    }
  }
  // With the range asserts above, each of the 75 dynamic codes having exactly one source makes the
  // listed pairs a one-to-one map onto 23..97.
  for (int code = 23; code <= 97; ++code) EXPECT_EQ(seen[code], 1) << code;
}

// Every dynamic code spells its change as before>after in the bond symbol
// table, the digits 1 to 4 standing for the bond orders (codes 1 to 4), "0" for
// no bond (98) and a letter for the bond codes of that text (both 14 and 18
// for "c"): exactly one of those pairs gives the code.
TEST(BondTransition, AgreesWithTheBondSymbolTexts) {
  for (int code = 23; code <= 97; ++code) {
    const std::string text(BONDSYMBOL[code]);
    ASSERT_EQ(text.size(), 3u);
    ASSERT_EQ(text[1], '>');
    // A digit or "0" stands for one bond code, but a letter stands for every static code (outside
    // 23..97) whose whole symbol text is that letter, so one letter can yield several candidates.
    auto codes_of = [](char c) {
      std::vector<int> found;
      if (c >= '1' && c <= '4') return std::vector<int>{c - '0'};
      if (c == '0') return std::vector<int>{98};
      for (int b = 1; b <= 98; ++b) {
        if (b >= 23 && b <= 97) continue;
        if (BONDSYMBOL[b] == std::string(1, c)) found.push_back(b);
      }
      return found;
    };
    // Every before/after candidate combination is tried, so a letter matching two codes must still
    // let only one pair reach the code.
    int matches = 0;
    for (int before : codes_of(text[0])) {
      for (int after : codes_of(text[2])) {
        if (MODIFYBONDORDER(static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after)) == code) ++matches;
      }
    }
    EXPECT_EQ(matches, 1) << code << " " << text;
  }
}

TEST(ChargeUncoding, MolfileCodesToSignedCharges) {
  // Code 4 is the doublet code and gives 0, like 0, 8 and 9; codes 1..3 give +3..+1 and 5..7 give
  // -1..-3.
  const int expected[10] = {0, 3, 2, 1, 0, -1, -2, -3, 0, 0};
  for (int code = 0; code <= 9; ++code) EXPECT_EQ(CHARGEUNCODING(static_cast<std::uint8_t>(code)), expected[code]);
  EXPECT_EQ(CHARGEUNCODING(255), 0);
}

// A rise of d gives 2d-1 and a fall of d gives 2d: 12 to 14 rises 2 and gives 3, and 14 to 12
// gives 4.
TEST(CompareProperty, ZigZagCodeOfTheChange) {
  EXPECT_EQ(COMPAREPROPERTY(0, 0), 0);
  EXPECT_EQ(COMPAREPROPERTY(5, 5), 0);
  EXPECT_EQ(COMPAREPROPERTY(0, 1), 1);
  EXPECT_EQ(COMPAREPROPERTY(-1, 0), 1);
  EXPECT_EQ(COMPAREPROPERTY(0, -1), 2);
  EXPECT_EQ(COMPAREPROPERTY(12, 14), 3);
  EXPECT_EQ(COMPAREPROPERTY(14, 12), 4);
  // A rise of 128 gives 255, the largest value that still fits a byte; a fall of 127 gives 254.
  EXPECT_EQ(COMPAREPROPERTY(0, 128), 255);
  EXPECT_EQ(COMPAREPROPERTY(127, 0), 254);
}

TEST(CompareProperty, ChangeBeyondAByteIsARangeError) {
  // 0 to 129 would give 257 and 128 to 0 would give 256; the last pair's difference does not fit
  // in an int, and it must still throw rather than wrap.
  for (auto [before, after] : {std::pair{0, 129}, std::pair{128, 0}, std::pair{-2147483647 - 1, 2147483647}}) {
    try {
      COMPAREPROPERTY(before, after);
      ADD_FAILURE() << before << " -> " << after;
    } catch (const RangeError& e) {
      // rfind from position 0 equal to 0 checks that the message starts with this prefix.
      EXPECT_EQ(std::string(e.what()).rfind("Range check error (property change", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace brisendal
