/*
 * Tests the molfile reader of TMoleculeFrg and TMoleculeRXN. The reader turns V2000 text into
 * forward-star arc arrays, where HEAD[x] is atom x's first arc, SUCC[a] is the target of arc a and
 * each bond line gives two arcs that share one bond record. The tests cover atom and bond columns,
 * bond codes, the CHG, RAD and ISO property lines, fixed-column number parsing, and the exact
 * errors that failing, truncated or out-of-range input raises. A randomized test checks the arcs
 * against a plain atom-pair table scan. A molecule is reused only after CLEAR or after a failed
 * read, which leaves it cleared.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/string_list.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"
#include "molecule/molfile_fixtures.h"
#include "molecule/test_helpers.h"

namespace brisendal {
namespace {

using testing_helpers::console_of;
using testing_helpers::expect_error;

using fixtures::AtomSpec;
using fixtures::BondSpec;

// In list indexes: 0 to 2 are the header, 3 is the counts line, 4 to 6 are the atoms, 7 and 8 are
// the bonds and 9 is "M  END". Later tests edit indexes 3, 5, 6 and 8, and the error messages give
// these positions as 1-based line numbers.
const char* const ETHANOL = R"MOL(ethanol
  handmade

  3  2  0  0  0  0  0  0  0  0999 V2000
   -1.2990   -0.2500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    0.5000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990   -0.2500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
M  END
)MOL";



TEST(Reader, EthanolArcsAndSharedBondRecords) {
  TMoleculeFrg m;
  m.LOADSDFSTRING(ETHANOL);
  EXPECT_EQ(m.MOLNAME(), "ethanol");
  EXPECT_EQ(m.NX, 3);
  // M counts arcs, not bonds: two bond lines give four arcs.
  EXPECT_EQ(m.M, 4u);
  // Atom 1: arc 1 to 2; atom 2: arcs 2, 3 to 1 then 3; atom 3: arc 4 to 2.
  const int head[] = {1, 2, 4, 5};
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(m.HEAD[x], static_cast<ARCNUM>(head[x - 1])) << x;
  const int succ[] = {2, 1, 3, 2};
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(m.SUCC[a], succ[a - 1]) << a;
  // Both directions of one bond point to the same record, so a change made through either arc is
  // seen from the other.
  EXPECT_EQ(m.GETBOND(1), m.GETBOND(2));
  EXPECT_EQ(m.GETBOND(3), m.GETBOND(4));
  EXPECT_NE(m.GETBOND(1), m.GETBOND(3));
  // T and H are the tail and head atoms in the order the bond line gives them.
  const RBond* b = m.GETBOND(1);
  EXPECT_EQ(b->B, 1);
  EXPECT_EQ(b->S, "-");
  EXPECT_EQ(b->T, 1);
  EXPECT_EQ(b->H, 2);
  EXPECT_EQ(b->I.size(), 4u);
  EXPECT_TRUE(b->P.empty());
  const RAtom* o = m.GETATOM(3);
  EXPECT_EQ(o->S, "O");
  EXPECT_EQ(o->Z, 8);
  EXPECT_EQ(o->P.size(), 3u);
  EXPECT_EQ(o->I.size(), 11u);
  EXPECT_DOUBLE_EQ(m.GETX(1), -1.299);
  EXPECT_DOUBLE_EQ(m.GETY(2), 0.5);
  // The property and byte sizes of the records above agree with the per-molecule sizes the class
  // reports.
  EXPECT_EQ(m.APRPSZE(), 3);
  EXPECT_EQ(m.ABYTSZE(), 11);
  EXPECT_EQ(m.BPRPSZE(), 0);
  EXPECT_EQ(m.BBYTSZE(), 4);
  EXPECT_EQ(m.GRAPHLOOPS(), 0);
}

TEST(Reader, EmptyMolecule) {
  TMoleculeRXN m;
  m.LOADSDF(fixtures::molfile({}, {}, {}, "  untrimmed name "));
  // The name line is kept exactly, leading and trailing spaces included.
  EXPECT_EQ(m.MOLNAME(), "  untrimmed name ");
  EXPECT_EQ(m.NX, 0);
  EXPECT_EQ(m.M, 0u);
  // With no atoms, HEAD[NX + 1] still equals M + 1, so the arc range of atom 1 is empty rather
  // than undefined.
  EXPECT_EQ(m.HEAD[1], 1u);
}

TEST(Reader, AtomColumns) {
  TMoleculeFrg m;
  // The fifth to eighth AtomSpec values land in the formal charge, stereo, mark and atom map
  // bytes, and the reader stores them unchanged.
  m.LOADSDF(fixtures::molfile({{"Cl", 0, 0, 0, 7, 3, 1, 12}, {"C", 0, 0, 0, 0, 0, 0, 105}}, {}));
  const RAtom* a = m.GETATOM(1);
  EXPECT_EQ(a->S, "Cl");
  EXPECT_EQ(a->Z, 17);
  EXPECT_EQ(a->I[m.FOFFFORMALCHARGE], 7);
  EXPECT_EQ(a->I[m.FOFFSETSTEREOAT], 3);
  EXPECT_EQ(a->I[m.FOFFSETMARKAT], 1);
  EXPECT_EQ(a->I[m.FOFFATOMMAP], 12);
  EXPECT_EQ(m.GETATOM(2)->I[m.FOFFATOMMAP], 105);
  // An unknown symbol reads as "XX"'s code after a warning; the text stays.
  TMoleculeFrg q;
  EXPECT_EQ(console_of([&] { q.LOADSDF(fixtures::molfile({{"Qq"}}, {})); }),
            "WARNING: unable to parse atom Qq.\n");
  EXPECT_EQ(q.GETATOM(1)->Z, 105);
  EXPECT_EQ(q.GETATOM(1)->S, "Qq");
}

// The later line for the same atom pair replaces the earlier one: still one arc pair, and T
// becomes 2 because the later line names atom 2 first.
TEST(Reader, RepeatedBondLineWins) {
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {{1, 2, 1}, {2, 1, 2}}));
  EXPECT_EQ(m.M, 2u);
  EXPECT_EQ(m.GETBOND(1), m.GETBOND(2));
  EXPECT_EQ(m.GETBOND(1)->B, 2);
  EXPECT_EQ(m.GETBOND(1)->T, 2);
}

// Each case pairs a bond type column and a reacting-centre column with the expected code B and
// text S. The stereo, mark and topology columns (1, 1, 2) must read back the same in every case.
TEST(Reader, BondColumnsAndCodes) {
  struct Case {
    int type, rc, code;
    const char* text;
  };
  const Case cases[] = {{2, 8, 22, "a"},  {1, 0, 1, "-"},   {50, 0, 10, "."}, {80, 0, 13, "h"},
                        {9, 4, 99, "YY"}, {1, -1, 18, "c"}, {4, 1, 17, "m"},  {3, 12, 16, "u"},
                        {2, 2, 2, "="},   {4, 13, 4, "*"},  {8, 0, 8, "?"}};
  for (const auto& c : cases) {
    TMoleculeFrg m;
    m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {{1, 2, c.type, 1, 1, 2, c.rc}}));
    const RBond* b = m.FINDBOND(1, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->B, c.code) << c.type << "/" << c.rc;
    EXPECT_EQ(b->S, c.text) << c.type << "/" << c.rc;
    EXPECT_EQ(m.BDSTEREO(b), 1);
    EXPECT_EQ(b->I[m.FOFFSETMARKBD], 1);
    EXPECT_EQ(m.BDTOPOL(b), 2);
  }
}

// INTTOTB(type, rc) gives the bond code. Rows are types 1 to 4 and columns are the reacting-centre
// values in rcs. For example, type 2 with rc 8 gives 22.
TEST(Reader, BondCodeTable) {
  const int rcs[] = {-1, 1, 4, 8, 12};
  const int table[4][5] = {{18, 31, 14, 25, 28},
                           {19, 32, 15, 22, 29},
                           {20, 33, 26, 23, 16},
                           {21, 17, 27, 24, 30}};
  for (int t = 1; t <= 4; ++t) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(TMoleculeBase::INTTOTB(t, rcs[c]), table[t - 1][c]);
    // Reacting-centre values without their own code leave the plain bond type.
    for (int rc : {2, 3, 5, 9, 13, -2, 100}) EXPECT_EQ(TMoleculeBase::INTTOTB(t, rc), t) << rc;
  }
  // With a reacting centre of 0, types 1 to 99 map to themselves, except 50, 60, 70 and 80, which
  // become 10 to 13.
  for (int t = 1; t <= 99; ++t) {
    const int expected = t == 50 ? 10 : t == 60 ? 11 : t == 70 ? 12 : t == 80 ? 13 : t;
    EXPECT_EQ(TMoleculeBase::INTTOTB(t, 0), expected) << t;
  }
  // A reacting centre of 4 with a type outside 1 to 4 gives 99, even for 0 or a negative type,
  // which otherwise raise a range error.
  for (int t : {0, 5, 9, 50, -3}) EXPECT_EQ(TMoleculeBase::INTTOTB(t, 4), 99) << t;
  EXPECT_THROW(TMoleculeBase::INTTOTB(0, 0), RangeError);
  EXPECT_THROW(TMoleculeBase::INTTOTB(100, 0), RangeError);
}

TEST(Reader, ChargeLineOverridesTheAtomBlock) {
  TMoleculeFrg m;
  // The CHG line holds a count of 3, then atom/value pairs.
  m.LOADSDF(fixtures::molfile({{"C", 0, 0, 0, 3}, {"O", 0, 0, 0, 0}, {"N"}}, {{1, 2, 1}},
                              {"M  CHG  3   1  -1   2   5   3  -9"}));
  // Atom 1's atom-block value 3 is replaced. The stored numbers are codes the reader derives from
  // -1, 5 and -9, not the values as written.
  EXPECT_EQ(m.GETFORMALCHARGE(1), 5);
  EXPECT_EQ(m.GETFORMALCHARGE(2), 8);
  EXPECT_EQ(m.GETFORMALCHARGE(3), 9);
}

TEST(Reader, RadicalAndIsotopeLines) {
  TMoleculeRXN m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(3), {},
                              {"M  RAD  2   1   2   3   3", "M  ISO  2   2  13   3 300"}));
  EXPECT_EQ(m.GETRADICALAT(m.GETATOM(1)), 2);
  EXPECT_EQ(m.GETRADICALAT(m.GETATOM(3)), 3);
  EXPECT_EQ(m.GETISOTOPEAT(m.GETATOM(2)), 13);
  // Only the low byte of the isotope is kept: 300 reads as 44.
  EXPECT_EQ(m.GETISOTOPEAT(m.GETATOM(3)), 300 & 0xFF);
}

TEST(Reader, PropertyLinesStopAtTheEndLine) {
  StringList lines = fixtures::molfile(fixtures::carbons(1), {});
  lines.add("M  CHG  1   1   1");  // after "M  END": data, not a property line
  lines.add("$$$$");
  TMoleculeFrg m;
  m.LOADSDF(lines);
  EXPECT_EQ(m.GETFORMALCHARGE(1), 0);
  // A tag in the name line switches every property line off.
  TMoleculeFrg n;
  n.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}, {"M  CHG  1   1   1"}, "M  ISO name"));
  EXPECT_EQ(n.GETFORMALCHARGE(1), 0);
}

// Every malformed CHG, RAD or ISO line raises Error with the fixed prefix followed by the whole
// line.
TEST(Reader, BadPropertyLines) {
  const std::string prefix = "ERROR LoadSDFAGroup/ParseGeneric: improperly formated line in the SDF: ";
  // A count larger than the entries the line holds reads atom 0.
  for (const std::string line : {"M  CHG  2   1   1", "M  CHG  1   3   1", "M  RAD  1   0   1",
                                 "M  ISO  1 400  13"}) {
    TMoleculeFrg m;
    expect_error<Error>([&] { m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {}, {line})); },
                        prefix + line);
    EXPECT_EQ(m.NX, 0);  // a failed read leaves the molecule cleared
  }
  // The reaction molecule: the same message for an atom it lacks, the range
  // error above 334.
  for (const std::string line : {"M  CHG  2   1   1", "M  CHG  1   3   1"}) {
    TMoleculeRXN m;
    expect_error<Error>([&] { m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {}, {line})); },
                        prefix + line);
  }
  TMoleculeRXN r;
  expect_error<RangeError>(
      [&] { r.LOADSDF(fixtures::molfile(fixtures::carbons(2), {}, {"M  ISO  1 400  13"})); },
      "Range check error (property atom 400 on line 7)");
  // An unreadable number is named, not replaced.
  TMoleculeFrg m;
  expect_error<EMolfileRead>(
      [&] { m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {}, {"M  CHG  1   1  +x"})); },
      "Cannot read '+x' as an integer (columns 15-17) on line 7");
  // A property line last in the list, without "M  END" after it.
  StringList lines = fixtures::molfile(fixtures::carbons(1), {}, {"M  CHG  1   1   1"});
  // Dropping "M  END" leaves indexes 0 to 5, so the search for more property lines reads index 6
  // and fails with a list error.
  lines.erase(lines.count() - 1);
  expect_error<ListError>([&] { m.LOADSDF(lines); }, "List index (6) out of bounds");
}

TEST(Reader, TruncatedMolfile) {
  StringList lines = StringList::from_text(ETHANOL);
  while (lines.count() > 8) lines.erase(lines.count() - 1);  // the second bond line missing
  TMoleculeFrg m;
  expect_error<ListError>([&] { m.LOADSDF(lines); }, "List index (8) out of bounds");
  EXPECT_EQ(m.NX, 0);
  // After a failed read no atom record is left behind.
  EXPECT_EQ(m.GETATOM(1), nullptr);
  // Without a counts line the read fails at index 3, and an empty list fails at index 0.
  expect_error<ListError>([&] { m.LOADSDF(StringList{"name", "", ""}); },
                          "List index (3) out of bounds");
  expect_error<ListError>([&] { m.LOADSDF(StringList{}); }, "List index (0) out of bounds");
}

// An unreadable number used to end the whole process; it must fail only the read.
TEST(Reader, UnreadableNumberRaisesInsteadOfEndingTheProcess) {
  StringList lines = StringList::from_text(ETHANOL);
  TMoleculeFrg m;
  StringList bad_count = lines;
  bad_count[3] = "  x  2  0  0  0  0  0  0  0  0999 V2000";
  expect_error<EMolfileRead>([&] { m.LOADSDF(bad_count); },
                             "Cannot read 'x' as an integer (columns 1-3) on line 4");
  StringList bad_bond = lines;
  // The bond type field, columns 7 to 9, must be a whole integer; "1." is refused.
  bad_bond[8] = "  2  3 1.  0  0  0  0";
  expect_error<EMolfileRead>([&] { m.LOADSDF(bad_bond); },
                             "Cannot read '1.' as an integer (columns 7-9) on line 9");
  StringList comma = lines;
  // A decimal comma is refused in the x field (columns 1 to 10), whatever the locale.
  comma[5] = "    0,0000    0.5000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0";
  expect_error<EMolfileRead>([&] { m.LOADSDF(comma); },
                             "Cannot read '0,0000' as a real number (columns 1-10) on line 6");
  StringList letter = lines;
  // The field right after the element symbol is columns 37 to 39.
  letter[6] = "    1.2990   -0.2500    0.0000 O   0  a  0  0  0  0  0  0  0  0  0  0";
  expect_error<EMolfileRead>([&] { m.LOADSDF(letter); },
                             "Cannot read 'a' as an integer (columns 37-39) on line 7");
}

// INT_READPOS takes a text, a 1-based start column, a width and an optional line number for the
// message. A blank field or a start past the end reads 0, and surrounding tabs and carriage
// returns are ignored.
TEST(Reader, FixedColumnFields) {
  EXPECT_EQ(TMoleculeBase::INT_READPOS("  7", 1, 3), 7);
  EXPECT_EQ(TMoleculeBase::INT_READPOS("   ", 1, 3), 0);
  EXPECT_EQ(TMoleculeBase::INT_READPOS("12", 5, 3), 0);
  EXPECT_EQ(TMoleculeBase::INT_READPOS("\t-12\r", 1, 5), -12);
  EXPECT_DOUBLE_EQ(TMoleculeBase::DBL_READPOS("   -1.2990", 1, 10), -1.299);
  EXPECT_DOUBLE_EQ(TMoleculeBase::DBL_READPOS("", 1, 10), 0.0);
  // The message quotes the field without its padding and adds "on line N" only when a line number
  // is passed.
  expect_error<EMolfileRead>([] { TMoleculeBase::INT_READPOS(" 1.5", 1, 4); },
                             "Cannot read '1.5' as an integer (columns 1-4)");
  // A value too large for an int is refused rather than wrapped.
  expect_error<EMolfileRead>([] { TMoleculeBase::INT_READPOS("99999999999", 1, 11, 2); },
                             "Cannot read '99999999999' as an integer (columns 1-11) on line 2");
}

TEST(Reader, RealsUseAFullStopUnderAGermanLocale) {
  // A copy is taken because the pointer setlocale returns may be overwritten by the next setlocale
  // call.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh makes it)";
  }
  TMoleculeFrg m;
  m.LOADSDFSTRING(ETHANOL);
  const double x = m.GETX(1);
  StringList comma = StringList::from_text(ETHANOL);
  comma[5] = "    0,5000    0.5000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0";
  TMoleculeFrg n;
  EXPECT_THROW(n.LOADSDF(comma), EMolfileRead);
  // The locale is restored before the last check, so every following test runs under the previous
  // locale.
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_DOUBLE_EQ(x, -1.299);
}

TEST(Reader, AtomAndBondLimits) {
  TMoleculeFrg m;
  const auto many = fixtures::molfile(fixtures::carbons(333), {{1, 333, 1}});
  m.LOADSDF(many);
  EXPECT_EQ(m.NX, 333);
  EXPECT_EQ(m.M, 2u);
  // With 333 atoms, the table entry after the last atom still exists and holds M + 1.
  EXPECT_EQ(m.HEAD[334], 3u);
  m.CLEAR();
  expect_error<RangeError>(
      [&] { m.LOADSDF(fixtures::molfile(fixtures::carbons(334), {})); },
      "Range check error (atom count 334 on line 4, at most 333)");
  StringList negative = fixtures::molfile({}, {});
  negative[3] = " -1  0  0  0  0  0  0  0  0  0999 V2000";
  EXPECT_THROW(m.LOADSDF(negative), RangeError);
  // Bytes beyond 0..255.
  expect_error<RangeError>([&] { m.LOADSDF(fixtures::molfile({{"C", 0, 0, 0, 0, 0, 0, 256}}, {})); },
                           "Range check error (atom map number 256 on line 5)");
  expect_error<RangeError>(
      [&] { m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {{1, 2, 1, -1}})); },
      "Range check error (bond stereo -1 on line 7)");
  expect_error<RangeError>([&] { m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {{1, 2, 0}})); },
                           "Range check error (bond type 0 on line 7)");
  // Atom 335 is beyond the table limit and raises an error, whereas atom 334 (see the next test)
  // is dropped silently.
  expect_error<RangeError>(
      [&] { m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {{1, 335, 1}})); },
      "Range check error (bond atom 335 on line 7)");
}

TEST(Reader, BondsToAtomsOutsideTheMoleculeAreDropped) {
  TMoleculeFrg m;
  // Bonds naming atom 0, or atoms past NX up to 334, are skipped; only the 1–2 bond remains.
  m.LOADSDF(fixtures::molfile(fixtures::carbons(3), {{1, 0, 1}, {1, 2, 1}, {4, 3, 1}, {3, 334, 2}}));
  EXPECT_EQ(m.M, 2u);
  EXPECT_NE(m.FINDBOND(1, 2), nullptr);
  // HEAD[3] equals HEAD[4], so atom 3 has no arcs.
  EXPECT_EQ(m.HEAD[3], 3u);
  EXPECT_EQ(m.HEAD[4], 3u);
}

// A bond line joining an atom to itself used to become a self-loop arc, which
// breaks the forward-star invariants and is lost when written and read back.
TEST(Reader, SelfBondIsDroppedLikeOtherDroppedBonds) {
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(3), {{1, 2, 1}, {2, 2, 1}, {2, 3, 2}}));
  // Only the 1–2 and 2–3 bonds remain, giving the same four arcs as ethanol.
  EXPECT_EQ(m.M, 4u);
  EXPECT_EQ(m.GRAPHLOOPS(), 0);
  EXPECT_EQ(m.FINDBOND(2, 2), nullptr);
  const int succ[] = {2, 1, 3, 2};
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(m.SUCC[a], succ[a - 1]);
}

// The arcs as a literal 335 x 335 atom-pair table gives them: the oracle of
// the reader's sorted arc building.
struct LiteralArcs {
  std::vector<int> head;
  std::vector<int> succ;
  std::vector<int> bond;  // bond line index of each arc
};

// Builds the expected arcs. A later bond line overwrites an earlier one for the same pair, and
// index k + 1 is stored so that 0 means no bond. Atoms 0 and nx + 1 are written to the table but
// never scanned, so those bonds drop out. Scanning rows and then columns in ascending order yields
// each atom's arcs sorted by target. For example, nx = 2 with bonds (1,2) then (2,1) gives head
// {1, 2, 3}, succ {2, 1} and bond 2 for both arcs.
LiteralArcs literal_arcs(int nx, const std::vector<BondSpec>& bonds) {
  std::vector<std::vector<int>> table(static_cast<std::size_t>(nx) + 2,
                                     std::vector<int>(static_cast<std::size_t>(nx) + 2, 0));
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    const auto& b = bonds[k];
    if (b.t == b.h) continue;  // self-bonds are dropped
    table[b.t][b.h] = static_cast<int>(k) + 1;
    table[b.h][b.t] = static_cast<int>(k) + 1;
  }
  LiteralArcs r;
  r.head.assign(static_cast<std::size_t>(nx) + 2, 0);
  r.succ.push_back(0);
  r.bond.push_back(0);
  int a = 0;
  for (int x = 1; x <= nx; ++x) {
    r.head[x] = a + 1;
    for (int y = 1; y <= nx; ++y) {
      if (table[x][y] != 0) {
        ++a;
        r.succ.push_back(y);
        r.bond.push_back(table[x][y]);
      }
    }
  }
  r.head[nx + 1] = a + 1;
  return r;
}

TEST(Reader, ArcsMatchTheAtomPairTableScan) {
  // A fixed seed makes every failure reproducible.
  std::mt19937 rng(20261215);
  TMoleculeFrg m;
  for (int round = 0; round < 200; ++round) {
    const int nx = 1 + static_cast<int>(rng() % 30);
    const int nb = static_cast<int>(rng() % 60);
    std::vector<BondSpec> bonds;
    for (int k = 0; k < nb; ++k) {
      BondSpec b;
      // The highest index is nx + 1, at most 31, which is dropped rather than raising the range
      // error that 335 would.
      b.t = static_cast<int>(rng() % (nx + 2));  // 0..nx+1: some are dropped
      b.h = static_cast<int>(rng() % (nx + 2));
      b.type = 1 + static_cast<int>(rng() % 4);
      // Fewer than 60 bonds per round, so k % 256 is unique, and the stereo byte shows which bond
      // line a record came from.
      b.stereo = k % 256;  // tells the records apart
      bonds.push_back(b);
    }
    m.CLEAR();
    m.LOADSDF(fixtures::molfile(fixtures::carbons(nx), bonds));
    const LiteralArcs want = literal_arcs(nx, bonds);
    ASSERT_EQ(m.M + 1, want.succ.size()) << round;
    for (int x = 1; x <= nx + 1; ++x) ASSERT_EQ(m.HEAD[x], static_cast<ARCNUM>(want.head[x]));
    for (std::size_t a = 1; a < want.succ.size(); ++a) {
      ASSERT_EQ(m.SUCC[a], want.succ[a]) << round << " arc " << a;
      // Checks that the record behind each arc comes from the last bond line written for that
      // pair.
      ASSERT_EQ(m.BDSTEREO(m.GETBOND(a)), (want.bond[a] - 1) % 256) << round << " arc " << a;
    }
  }
}

}  // namespace
}  // namespace brisendal
