#include "molecule/colour_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "molecule/molecule_frg.h"

namespace brisendal {
namespace {

// Toluene (ring 1-6, methyl 7 on atom 1) with two atom colour fields and a
// bond colour field.
constexpr const char* kTolueneRecord = R"SDF(toluene
  fixture

  7  7  0  0  0  0  0  0  0  0999 V2000
    0.0000    1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000   -1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    2.8000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  4  0
  2  3  4  0
  3  4  4  0
  4  5  4  0
  5  6  4  0
  6  1  4  0
  1  7  1  0
M  END
>  <pKa>
  1 A 2 B;0.75  
 1 C;0.25

$$$$
>  <Bonds>
1, 2:x,3:y 7:chain 12:far 0:zero
$$$$
)SDF";

StringList record() { return StringList::from_text(kTolueneRecord); }

std::unique_ptr<TMoleculeFrg> toluene() {
  auto m = std::make_unique<TMoleculeFrg>();
  m->LOADSDF(record());
  return m;
}

std::string text_of(const TMoleculeFrg& m, int a, int b) { return m.FINDBOND(a, b)->S.str(); }
int ring_of(const TMoleculeFrg& m, int a, int b) { return m.FINDBOND(a, b)->I[m.FOFFCIRCUITBD]; }

TEST(ColourFields, DefaultNeedsNoField) {
  StringList keys{"old"};
  StringTable table;
  table.add("old", "x");
  toluene()->LOADSDFFIELD(record(), StringList{"Default"}, keys, table);
  EXPECT_EQ(keys, StringList{"Default"});
  EXPECT_EQ(table.size(), 0u);
}

TEST(ColourFields, OneKeyPerValueLineOfEachField) {
  StringList keys;
  StringTable table;
  toluene()->LOADSDFFIELD(record(), StringList{"PKA", "Default"}, keys, table);
  EXPECT_EQ(keys, (StringList{"PKA_1", "PKA_2", "Default"}));
  EXPECT_EQ(table.get("PKA_1"), "1 A 2 B;0.75");
  EXPECT_EQ(table.get("PKA_2"), "1 C;0.25");
  // A term named twice gives the same keys twice.
  try {
    toluene()->LOADSDFFIELD(record(), StringList{"pKa", "pKa"}, keys, table);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "An item with key pKa_1 already exists");
  }
}

// Regression: a missing colour field ended the whole process (exit code 0);
// now the request fails with an exception after the same console line.
TEST(ColourFields, MissingAtomColourFieldRaisesInsteadOfEndingTheProcess) {
  StringList keys;
  StringTable table;
  // After a term that gave keys, a missing field adds nothing.
  toluene()->LOADSDFFIELD(record(), StringList{"Default", "charges"}, keys, table);
  EXPECT_EQ(keys, StringList{"Default"});
  ::testing::internal::CaptureStdout();
  try {
    toluene()->LOADSDFFIELD(record(), StringList{"charges", "Default"}, keys, table);
    ADD_FAILURE();
  } catch (const EColourField& e) {
    EXPECT_STREQ(e.what(), "ERROR - atom colour indicated could not be found as an SDF field (\"charges\")");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ERROR - atom colour indicated could not be found as an SDF field\n");
}

TEST(RingBonds, RingBondsOfTolueneUnderBothArguments) {
  for (bool reset : {true, false}) {
    auto m = toluene();
    m->ANNOTATECYCLEBND(reset);
    for (int a = 1; a <= 6; ++a) {
      const int b = a % 6 + 1;
      EXPECT_EQ(ring_of(*m, a, b), 1);
      EXPECT_EQ(text_of(*m, a, b), reset ? "*" : "*.");
    }
    EXPECT_EQ(ring_of(*m, 1, 7), 0);
    EXPECT_EQ(text_of(*m, 1, 7), "-");
    // The first call after loading decides the ring texts.
    m->ANNOTATECYCLEBND(!reset);
    EXPECT_EQ(text_of(*m, 3, 4), reset ? "*" : "*.");
    EXPECT_EQ(text_of(*m, 1, 7), "-");
  }
}

TEST(RingBonds, NaphthaleneSharedBondIsARingBond) {
  // Atoms 1-10, rings 1-2-3-4-5-6 and 5-6-7-8-9-10 sharing 5-6; a ring text
  // already at six characters stays at six.
  StringList lines{"naphthalene", "", "", " 10 11  0  0  0  0  0  0  0  0999 V2000"};
  for (int i = 0; i < 10; ++i) lines.add("    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0");
  const int bonds[11][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 5}};
  for (auto& b : bonds) {
    lines.add((b[0] < 10 ? "  " : " ") + std::to_string(b[0]) + (b[1] < 10 ? "  " : " ") + std::to_string(b[1]) + "  2  0");
  }
  lines.add("M  END");
  for (bool reset : {true, false}) {
    TMoleculeFrg m;
    m.LOADSDF(lines);
    m.FINDBOND(1, 2)->S = "abcdef";
    m.ANNOTATECYCLEBND(reset);
    for (auto& b : bonds) EXPECT_EQ(ring_of(m, b[0], b[1]), 1) << b[0] << "-" << b[1];
    EXPECT_EQ(text_of(m, 5, 6), reset ? "=" : "=.");
    EXPECT_EQ(text_of(m, 1, 2), reset ? "=" : "abcdef");
  }
}

TEST(BondColours, ItemsAfterTheFirstRelabelTheirBonds) {
  auto m = toluene();
  m->ANNOTATECYCLEBND(false);
  m->LOADSDFFIELDBDCOLOR(record(), "bonds");
  EXPECT_EQ(text_of(*m, 1, 2), "*.");  // item 1 is never read as a bond
  EXPECT_EQ(text_of(*m, 2, 3), "x");
  EXPECT_EQ(text_of(*m, 3, 4), "y");
  EXPECT_EQ(text_of(*m, 1, 7), "chain");
}

// Regression: an item whose number is outside the bond count read a line
// beyond the bond block; such items are skipped.
TEST(BondColours, ItemOutsideTheBondCountIsSkipped) {
  StringList lines = record();
  const int key = lines.index_of(">  <Bonds>");
  lines[key + 1] = "1 8:eight 2:x";
  auto m = toluene();
  m->LOADSDFFIELDBDCOLOR(lines, "Bonds");
  EXPECT_EQ(text_of(*m, 2, 3), "x");
  EXPECT_EQ(text_of(*m, 1, 7), "-");
}

TEST(BondColours, ItemWhoseBondLineNamesNoBondIsSkipped) {
  StringList lines = record();
  lines[4 + 7 + 6] = "  1  9  1  0";  // bond 7 now names atom 9: the reader drops it
  const int key = lines.index_of(">  <Bonds>");
  lines[key + 1] = "1 7:lost 2:x";
  TMoleculeFrg m;
  m.LOADSDF(lines);
  m.LOADSDFFIELDBDCOLOR(lines, "Bonds");
  EXPECT_EQ(text_of(m, 2, 3), "x");
}

TEST(BondColours, DefaultOrEmptyReadsNothing) {
  auto m = toluene();
  const StringList nothing;  // not even a counts line
  m->LOADSDFFIELDBDCOLOR(nothing, "Default");
  m->LOADSDFFIELDBDCOLOR(nothing, "");
  EXPECT_EQ(text_of(*m, 1, 2), "*");
}

TEST(BondColours, BadItemsAndMissingField) {
  auto m = toluene();
  StringList lines = record();
  const int key = lines.index_of(">  <Bonds>");
  lines[key + 1] = "1 two:x";
  try {
    m->LOADSDFFIELDBDCOLOR(lines, "Bonds");
    ADD_FAILURE();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "\"two\" is an invalid integer");
  }
  lines[key + 1] = "1 2";
  EXPECT_THROW(m->LOADSDFFIELDBDCOLOR(lines, "Bonds"), ListError);

  // Regression: a missing bond colour field ended the process (exit code 0).
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(m->LOADSDFFIELDBDCOLOR(record(), "colours"), EColourField);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ERROR - bond colour indicated could not be found as an SDF field\n");
}

}  // namespace
}  // namespace brisendal
