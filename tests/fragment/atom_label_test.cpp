/*
 * These tests check the formal-charge code conversions and the TAtomSymbol label store. They cover
 * the default label SECTION for unset atoms, parsing of microspecies lines ("weight n:label ..."),
 * the error raised for each kind of bad token, the size limits and the element symbol table. Every
 * case uses a fresh TAtomSymbol, except where a test reuses one to show that a failed parse leaves
 * it usable.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "fragment/atom_labels.h"
#include "fragment/charge_code.h"

namespace brisendal {
namespace {

const std::string SECTION = "\xC2\xA7";

TEST(ChargeCode, ChargeToCode) {
  // Codes: +1, +2, +3 map to 3, 2, 1; -1, -2, -3 map to 5, 6, 7; 4..15 map to 8; -15..-4 map to 9.
  // Everything else, including 0, ±16 and the extremes below, maps to 0.
  for (int chg = -16; chg <= 16; ++chg) {
    int expected = 0;
    switch (chg) {
      case 1: expected = 3; break;
      case 2: expected = 2; break;
      case 3: expected = 1; break;
      case -1: expected = 5; break;
      case -2: expected = 6; break;
      case -3: expected = 7; break;
      default:
        if (chg >= 4 && chg <= 15) expected = 8;
        if (chg >= -15 && chg <= -4) expected = 9;
    }
    EXPECT_EQ(UNCONVERTFORMALCHARGE(chg), expected) << chg;
  }
  EXPECT_EQ(UNCONVERTFORMALCHARGE(1000), 0);
  EXPECT_EQ(UNCONVERTFORMALCHARGE(INT32_MIN), 0);
}

TEST(ChargeCode, CodeToText) {
  // Code 4 gives "R". Codes 0 and 8 to 10, and negative codes, give an empty text.
  const char* texts[] = {"", "+3", "+2", "+1", "R", "-1", "-2", "-3", "", "", ""};
  for (int code = 0; code <= 10; ++code) EXPECT_EQ(CONVERTFORMALCHARGEP(code), texts[code]) << code;
  EXPECT_EQ(CONVERTFORMALCHARGEP(-1), "");
  TAtomSymbol rep;
  // The member conversion agrees with the free function.
  EXPECT_EQ(rep.CONVERTFORMALCHARGE(5), "-1");
}

TEST(AtomLabels, EmptyRepresentationGivesTheDefaultLabel) {
  TAtomSymbol rep;
  // Reading an unset atom, even one far past the current count, returns SECTION.
  for (int i : {0, 1, 5, 334, 1000}) EXPECT_EQ(rep.GETATOMSTRING(i), SECTION) << i;
  EXPECT_EQ(rep.GETSYMBOL(2), SECTION);
  rep.SETATOMSTRING(3, "C");
  // Setting atom 3 grows the store to four entries (atoms 0 to 3), and atoms 0 to 2 keep the
  // default.
  EXPECT_EQ(rep.ATOMSTRINGCOUNT(), 4);
  for (int i : {0, 1, 2}) EXPECT_EQ(rep.GETATOMSTRING(i), SECTION);
  EXPECT_EQ(rep.GETATOMSTRING(3), "C");
  // A negative index throws ListError for both reading and writing.
  EXPECT_THROW(rep.GETATOMSTRING(-1), ListError);
  EXPECT_THROW(rep.SETATOMSTRING(-1, "C"), ListError);
}

TEST(AtomLabels, MicrospeciesLines) {
  struct Case {
    const char* line;
    int weight;
    std::vector<std::string> labels;  // atoms 0.. as read back
  };
  // "?" reads as weight 1, and so does an empty line. A later token for the same atom replaces the
  // earlier one. "2:" stores an empty label rather than the default. Text after a second colon is
  // dropped. Atom 334 is still accepted.
  const Case cases[] = {
      {"2 1:C 3:N/O", 2, {SECTION, "C", SECTION, "N/O", SECTION}},
      {"? 1:C", 1, {SECTION, "C", SECTION}},
      {"-2 1:C", -2, {SECTION, "C"}},
      {"0", 0, {SECTION, SECTION}},
      {"", 1, {SECTION}},
      {"1 1:C 1:N", 1, {SECTION, "N"}},
      {"1 2:", 1, {SECTION, SECTION, ""}},
      {"1 2:C:x", 1, {SECTION, SECTION, "C"}},
      {"1 334:C", 1, {SECTION}},
  };
  for (const auto& c : cases) {
    TAtomSymbol rep;
    // The stale label must disappear in every case, which shows that parsing first discards the
    // labels held before.
    rep.SETATOMSTRING(1, "stale");
    EXPECT_EQ(rep.INITATOMSTRINGWEIGHT(c.line), c.weight) << c.line;
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(rep.GETATOMSTRING(static_cast<int>(i)), c.labels[i]) << c.line << " atom " << i;
    }
  }
  TAtomSymbol rep;
  rep.INITATOMSTRINGWEIGHT("1 334:C");
  // Atom 334 is the highest number the parser stores.
  EXPECT_EQ(rep.GETATOMSTRING(334), "C");
}

TEST(AtomLabels, BadWeightPrintsItsLineThenRaises) {
  TAtomSymbol rep;
  // A non-integer first token, an empty first token (from the leading blank) or a decimal all
  // print the same message to stdout and then throw ConvertError.
  for (const char* line : {"x 1:C", " 1:C", "1.5"}) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(rep.INITATOMSTRINGWEIGHT(line), ConvertError) << line;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error - could not recognise weight format of microspecies: should be either \"?\" "
              "or an integer\n")
        << line;
  }
}

TEST(AtomLabels, BadAtomTokensRaise) {
  TAtomSymbol rep;
  // Not a number: the conversion error.
  try {
    rep.INITATOMSTRINGWEIGHT("1 a:C");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'a' is not a valid integer value");
  }
  // No ":" in the token, or an empty token: the list's index error.
  for (const char* line : {"1 3", "1  1:C", "1 1:C "}) {
    EXPECT_THROW(rep.INITATOMSTRINGWEIGHT(line), ListError) << line;
  }
  EXPECT_THROW(rep.INITATOMSTRINGWEIGHT("1 -1:C"), ListError);
}

TEST(AtomLabels, MicrospeciesAtomNumberAboveTheLimitRaises) {
  TAtomSymbol rep;
  try {
    rep.INITATOMSTRINGWEIGHT("1 335:C");
    FAIL();
  } catch (const RangeError& e) {
    // The message names both the atom number and the whole line.
    EXPECT_STREQ(e.what(), "Range check error (microspecies atom number 335 in '1 335:C')");
  }
  EXPECT_THROW(rep.INITATOMSTRINGWEIGHT("1 2000000000:C"), RangeError);
  // A huge atom number is refused before the store grows to reach it.
  EXPECT_LT(rep.ATOMSTRINGCOUNT(), 400);
}

TEST(AtomLabels, SymbolTable) {
  TAtomSymbol rep;
  // The table is indexed from 1 to 118. Indices 113 to 118 hold empty symbols, and indices outside
  // 1..118 throw RangeError.
  EXPECT_EQ(rep.ATOMSTABLE_SIZE, 118);
  EXPECT_EQ(rep.ATOMSTABLE(1), "H");
  EXPECT_EQ(rep.ATOMSTABLE(103), "Lr");
  EXPECT_EQ(rep.ATOMSTABLE(104), "CD");
  EXPECT_EQ(rep.ATOMSTABLE(112), "LP");
  EXPECT_EQ(rep.ATOMSTABLE(113), "");
  EXPECT_EQ(rep.ATOMSTABLE(118), "");
  EXPECT_THROW(rep.ATOMSTABLE(0), RangeError);
  EXPECT_THROW(rep.ATOMSTABLE(119), RangeError);
  EXPECT_FALSE(rep.USEMARKATOM());
  EXPECT_FALSE(rep.USESTEREO());
  EXPECT_EQ(rep.STEREOPARITY(), 0);
  rep.USEMARKATOM(true);
  rep.STEREOPARITY(3);
  rep.SETATOMSTRING(1, "C");
  // CLEAR resets the flags and the parity, empties the symbol table (so ATOMSTABLE(1) becomes "")
  // and returns every label to the default.
  rep.CLEAR();
  EXPECT_FALSE(rep.USEMARKATOM());
  EXPECT_EQ(rep.STEREOPARITY(), 0);
  EXPECT_EQ(rep.ATOMSTABLE(1), "");
  EXPECT_EQ(rep.GETATOMSTRING(1), SECTION);
}

}  // namespace
}  // namespace brisendal
