/*
 * Checks the fixed code tables and their text lookups. It covers direct reads at boundary indexes
 * and the range error for indexes outside each table. It covers text-to-code lookups that fall
 * back to the table's last code with a console warning, and round trips between bond codes and
 * texts. It also covers data field names, the six-character symbol text and index-checked property
 * arrays. Each lookup runs inside console_of, so the returned code and any warning are checked
 * together.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "molecule/code_tables.h"
#include "molecule/test_helpers.h"

namespace brisendal {
namespace {

using testing_helpers::console_of;


// The last two atom entries differ in both symbol and weight: 104 is "*" with weight -1 and 105 is
// "XX" with weight -10.
TEST(CodeTables, TableContents) {
  EXPECT_EQ(ATOMSYMBOL[1], "H");
  EXPECT_EQ(ATOMSYMBOL[6], "C");
  EXPECT_EQ(ATOMSYMBOL[17], "Cl");
  EXPECT_EQ(ATOMSYMBOL[103], "Lr");
  EXPECT_EQ(ATOMSYMBOL[104], "*");
  EXPECT_EQ(ATOMSYMBOL[105], "XX");
  EXPECT_DOUBLE_EQ(ATOMWEIGHT[8], 15.9994);
  EXPECT_DOUBLE_EQ(ATOMWEIGHT[92], 238.0289);
  EXPECT_DOUBLE_EQ(ATOMWEIGHT[103], 260.0);
  EXPECT_DOUBLE_EQ(ATOMWEIGHT[104], -1.0);
  EXPECT_DOUBLE_EQ(ATOMWEIGHT[105], -10.0);

  // STEREOSYMBOL and DYNATOMSYMBOL start at index 0 with an empty text, while ATOMSYMBOL starts at
  // 1.
  EXPECT_EQ(STEREOSYMBOL[0], "");
  EXPECT_EQ(STEREOSYMBOL[3], "m");
  EXPECT_EQ(STEREOSYMBOL[9], "n>u");
  EXPECT_EQ(STEREOSYMBOL[15], "u>n");
  EXPECT_EQ(STEREOSYMBOL[16], "u>c");
  EXPECT_EQ(STEREOSYMBOL[49], "a>z");
  EXPECT_EQ(STEREOSYMBOL[50], "a>s");
  EXPECT_EQ(STEREOSYMBOL[51], "ss");

  EXPECT_EQ(DYNATOMSYMBOL[0], "");
  EXPECT_EQ(DYNATOMSYMBOL[8], "r-2");
  EXPECT_EQ(DYNATOMSYMBOL[14], "i-3");
  EXPECT_EQ(DYNATOMSYMBOL[15], "dXX");

  // Rows of the bond table at their boundaries.
  const std::pair<int, const char*> bonds[] = {
      {1, "-"},    {8, "?"},    {9, "_"},    {10, "."},   {13, "h"},   {14, "c"},
      {18, "c"},   {22, "a"},   {23, "0>1"}, {34, "h>0"}, {35, "1>2"}, {45, "3>2"},
      {46, "3>4"}, {55, "h>1"}, {56, "n>u"}, {62, "u>n"}, {97, "a>s"}, {98, "0"},
      {99, "YY"}};
  // Each row is checked on its own, so a wrong row is reported with its code. The next loop then
  // requires the 42 rows 56..97 to equal stereo entries 9..50 one for one, e.g. 56 and stereo 9
  // are both "n>u", and 97 and stereo 50 are both "a>s".
  for (const auto& [code, text] : bonds) EXPECT_EQ(BONDSYMBOL[code], text) << code;
  // The stereo pairs repeat in the dynamic bond rows 56..97.
  for (int k = 0; k < 42; ++k) EXPECT_EQ(BONDSYMBOL[56 + k], STEREOSYMBOL[9 + k]) << k;
}

// The bounds differ per table: ATOMSYMBOL rejects 0 and 106, BONDSYMBOL rejects 0 and 100,
// STEREOSYMBOL rejects -1 and DYNATOMSYMBOL rejects 16.
TEST(CodeTables, IndexOutsideATableRaises) {
  EXPECT_THROW(ATOMSYMBOL[0], RangeError);
  EXPECT_THROW(ATOMSYMBOL[106], RangeError);
  EXPECT_THROW(BONDSYMBOL[100], RangeError);
  EXPECT_THROW(STEREOSYMBOL[-1], RangeError);
  EXPECT_THROW(DYNATOMSYMBOL[16], RangeError);
  // FAIL is reached only if the read returned; the message must name the table and the index
  // exactly.
  try {
    BONDSYMBOL[0];
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_STREQ(e.what(), "Range check error (BONDSYMBOL index 0)");
  }
}

// A miss returns the table's last code (105 for atoms, 51 for stereo words, 99 for bonds) and
// prints the matching warning. Matching is exact: "CL", " C" and the empty text all miss for
// atoms, while the empty stereo word is the valid code 0. Looking up the catch-all texts
// themselves ("XX", "ss", "YY") also warns.
TEST(CodeTables, TextLookupsAndTheirWarnings) {
  const std::string atom = "WARNING: unable to parse atom ";
  const std::string stereo = "WARNING: unable to parse stereo key word ";
  const std::string bond = "WARNING: impossible to parse bond ";
  struct Case {
    std::uint8_t (*lookup)(std::string_view);
    const std::string* warning;
    const char* text;
    int code;
    bool warns;
  };
  const Case cases[] = {
      {ATOMSYMBOLTOINT, &atom, "C", 6, false},       {ATOMSYMBOLTOINT, &atom, "Cl", 17, false},
      {ATOMSYMBOLTOINT, &atom, "*", 104, false},     {ATOMSYMBOLTOINT, &atom, "Lr", 103, false},
      {ATOMSYMBOLTOINT, &atom, "CL", 105, true},     {ATOMSYMBOLTOINT, &atom, "LP", 105, true},
      {ATOMSYMBOLTOINT, &atom, "", 105, true},       {ATOMSYMBOLTOINT, &atom, "XX", 105, true},
      {ATOMSYMBOLTOINT, &atom, " C", 105, true},     {ATOMSTEREOTOINT, &stereo, "", 0, false},
      {ATOMSTEREOTOINT, &stereo, "c", 4, false},     {ATOMSTEREOTOINT, &stereo, "a>s", 50, false},
      {ATOMSTEREOTOINT, &stereo, "n>u", 9, false},   {ATOMSTEREOTOINT, &stereo, "ss", 51, true},
      {ATOMSTEREOTOINT, &stereo, "m>n", 51, true},   {ATOMSTEREOTOINT, &stereo, "C", 51, true},
      {BONDSYMBOLTOINT, &bond, "c", 14, false},      {BONDSYMBOLTOINT, &bond, "1>2", 35, false},
      {BONDSYMBOLTOINT, &bond, "0", 98, false},      {BONDSYMBOLTOINT, &bond, "YY", 99, true},
      {BONDSYMBOLTOINT, &bond, "1>1", 99, true},     {BONDSYMBOLTOINT, &bond, "", 99, true},
  };
  for (const auto& c : cases) {
    int code = 0;
    const std::string out = console_of([&] { code = c.lookup(c.text); });
    EXPECT_EQ(code, c.code) << c.text;
    // A hit prints nothing; a miss prints the prefix, the text and ".\n", e.g. "WARNING: unable to
    // parse atom CL.\n".
    EXPECT_EQ(out, c.warns ? *c.warning + c.text + ".\n" : "") << c.text;
  }
}

// An unknown symbol prints the same warning as ATOMSYMBOLTOINT and yields -10, the weight of entry
// 105. "*" is a real entry and returns -1 without a warning.
TEST(CodeTables, AtomWeightLookup) {
  EXPECT_DOUBLE_EQ(ATOMSYMBOLTOWEIGHT("C"), 12.011);
  EXPECT_DOUBLE_EQ(ATOMSYMBOLTOWEIGHT("*"), -1.0);
  double w = 0;
  EXPECT_EQ(console_of([&] { w = ATOMSYMBOLTOWEIGHT("Qq"); }),
            "WARNING: unable to parse atom Qq.\n");
  EXPECT_DOUBLE_EQ(w, -10.0);
}

TEST(CodeTables, BondSymbolRoundTrip) {
  // Every code reads back from its own text, except 18, whose text "c" is
  // found first at 14.
  for (int b = BMIN; b <= BMAX; ++b) {
    std::string text;
    int back = 0;
    const std::string out = console_of([&] {
      text = INTTOBONDSYMBOL(static_cast<TB>(b));
      back = BONDSYMBOLTOINT(text);
    });
    if (b == 18) {
      EXPECT_EQ(back, 14);
    } else {
      EXPECT_EQ(back, b) << text;
    }
    // Code 99 is the only one with output: INTTOBONDSYMBOL(99) prints its own warning, and reading
    // "YY" back warns again, yet still returns 99.
    if (b == 99) {
      EXPECT_EQ(out, "WARNING: an unknown bond was found\nWARNING: impossible to parse bond YY.\n");
    } else {
      EXPECT_EQ(out, "") << b;
    }
  }
}

// INTTOBONDSYMBOL shares BONDSYMBOL's range: 98 gives "0" silently, while 0 and 100 raise.
TEST(CodeTables, BondCodeToText) {
  std::string text;
  EXPECT_EQ(console_of([&] { text = INTTOBONDSYMBOL(98); }), "");
  EXPECT_EQ(text, "0");
  EXPECT_THROW(INTTOBONDSYMBOL(0), RangeError);
  EXPECT_THROW(INTTOBONDSYMBOL(100), RangeError);
}

// DYNATOMSYMBOLTOINT never prints. Every unmatched word returns 15, including "C+1" with a changed
// case, a trailing space, or "c+3", which is not in the table. 15 is also the code of the table's
// own text "dXX".
TEST(CodeTables, DynamicAtomWords) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {{"", 0},    {"c+1", 1}, {"c-2", 4}, {"r+1", 5},  {"i-3", 14},
                        {"C+1", 15}, {"dXX", 15}, {"c+3", 15}, {"c+1 ", 15}};
  for (const auto& c : cases) {
    int code = 0;
    EXPECT_EQ(console_of([&] { code = DYNATOMSYMBOLTOINT(c.text); }), "") << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
  for (int dz = DZMIN; dz <= DZMAX; ++dz) {
    EXPECT_EQ(INTTODYNATOMSYMBOL(static_cast<TDZ>(dz)), DYNATOMSYMBOL[dz]);
  }
  EXPECT_THROW(INTTODYNATOMSYMBOL(16), RangeError);
}

// Matching ignores letter case but needs the whole word, so "dynatoms" gives UNK, as do "" and
// "UNK". The loop round-trips members 0..11 through EDYNWRDTOSTRING, and the last two checks pin
// dynisotope at 10 and UNK at 12.
TEST(CodeTables, DataFieldNames) {
  EXPECT_EQ(STRINGTOEDYNWRD("dynatom"), EDynWrd::dynatom);
  EXPECT_EQ(STRINGTOEDYNWRD("DynAtom"), EDynWrd::dynatom);
  EXPECT_EQ(STRINGTOEDYNWRD("DYNATOM"), EDynWrd::dynatom);
  EXPECT_EQ(STRINGTOEDYNWRD("extrabond"), EDynWrd::extrabond);
  EXPECT_EQ(STRINGTOEDYNWRD("dynbond"), EDynWrd::dynbond);
  EXPECT_EQ(STRINGTOEDYNWRD("dynatoms"), EDynWrd::UNK);
  EXPECT_EQ(STRINGTOEDYNWRD(""), EDynWrd::UNK);
  EXPECT_EQ(STRINGTOEDYNWRD("UNK"), EDynWrd::UNK);
  for (int e = 0; e < 12; ++e) {
    const auto member = static_cast<EDynWrd>(e);
    EXPECT_EQ(STRINGTOEDYNWRD(EDYNWRDTOSTRING(member)), member) << e;
  }
  EXPECT_EQ(static_cast<int>(EDynWrd::dynisotope), 10);
  EXPECT_EQ(static_cast<int>(EDynWrd::UNK), 12);
}

// TS cuts its text to the first six characters whenever it is built, so "Ci+1c+1" becomes
// "Ci+1c+". Concatenation works with std::string on either side, and only storing the result in a
// TS cuts it again.
TEST(CodeTables, SymbolTextKeepsSixCharacters) {
  TS s("Ci+1c+1");
  EXPECT_EQ(s, "Ci+1c+");
  EXPECT_EQ(s.size(), 6u);
  s = "C";
  EXPECT_EQ(s + "c+1", "Cc+1");
  EXPECT_EQ(std::string("x") + s, "xC");
  TS longer(s + "c+1i+2");
  EXPECT_EQ(longer, "Cc+1i+");
}

// AByt checks each index against its length; a length of 4 allows 0..3.
TEST(CodeTables, PropertyArrayChecksEveryIndex) {
  AByt bytes(4);
  bytes[3] = 7;
  EXPECT_EQ(bytes[3], 7);
  EXPECT_THROW(bytes[4], RangeError);
  EXPECT_THROW(bytes[-1], RangeError);
  // Records copy their arrays.
  RAtom a;
  a.I = AByt(2);
  RAtom b = a;
  b.I[0] = 9;
  // a.I[0] still reads 0, because a fresh AByt starts zero-filled and b wrote into its own array.
  EXPECT_EQ(a.I[0], 0);
}

}  // namespace
}  // namespace brisendal
