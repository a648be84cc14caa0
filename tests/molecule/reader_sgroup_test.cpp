/*
 * Checks how the molfile reader handles data S-groups. LOADSDFSGROUP turns "M  SAL/SDT/SDD/SED"
 * lines into RSAL records, and LOADSDF applies them to bonds and atoms. group lays out the four
 * lines of one group, and join concatenates groups into the extra lines handed to
 * fixtures::molfile. The tests pin field-name case, value truncation, warning text, the codes
 * stored for unknown values, and the exact messages of the errors.
 */
#include <gtest/gtest.h>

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

using fixtures::BondSpec;

// The lines of one data S-group as the CGR writer lays them out.
std::vector<std::string> group(int k, std::vector<int> atoms, const std::string& field,
                               const std::string& value) {
  // The group number takes four columns, the atom count three and each atom four.
  std::string sal = "M  SAL" + format_int(k, 4) + format_int(static_cast<long long>(atoms.size()), 3);
  for (int a : atoms) sal += format_int(a, 4);
  return {sal, "M  SDT" + format_int(k, 4) + " " + field,
          "M  SDD" + format_int(k, 4) + "     0.5000    0.5000    DA    ALL  1       5",
          "M  SED" + format_int(k, 4) + " " + value};
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}


// Field names match regardless of case, and an unknown name drops its group. LINE is the one-based
// line of "M  SAL": three header lines, the counts line and five atom lines come first, giving 10.
// ALIST is zero past ASIZE.
TEST(ReaderSGroups, GroupRecords) {
  const TMoleculeFrg m;
  const StringList lines = fixtures::molfile(
      fixtures::carbons(5), {},
      join({group(1, {5}, "dynatom", "c+1"), group(2, {1, 2}, "NotAField", "1>2"),
            {"M  SAL   3  1   4"}, group(4, {2, 3}, "DYNBOND", "0>1x")}));
  const std::vector<RSAL> groups = m.LOADSDFSGROUP(lines);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].ETYPE, EDynWrd::dynatom);
  EXPECT_EQ(groups[0].ASIZE, 1);
  EXPECT_EQ(groups[0].ALIST[1], 5);
  EXPECT_EQ(groups[0].ALIST[2], 0);
  EXPECT_EQ(groups[0].AWORD, "c+1");
  EXPECT_EQ(groups[0].LINE, 10);
  // The third group has no "M  SDT" of its own and adds nothing; the fourth
  // keeps three characters of its value.
  EXPECT_EQ(groups[1].ETYPE, EDynWrd::dynbond);
  EXPECT_EQ(groups[1].ASIZE, 2);
  EXPECT_EQ(groups[1].ALIST[1], 2);
  EXPECT_EQ(groups[1].ALIST[2], 3);
  EXPECT_EQ(groups[1].AWORD, "0>1");
}

// Later lines of a group are looked for only before the list's last line. With "$$$$" last, the
// SED value is read; without it, AWORD stays empty. A lone SAL with no SDT gives no group.
TEST(ReaderSGroups, GroupLinesAfterTheEndLineCountButNotTheLastLine) {
  const TMoleculeFrg m;
  StringList lines = fixtures::molfile(fixtures::carbons(2), {});
  for (const auto& l : group(1, {1}, "dynatom", "c+1")) lines.add(l);
  lines.add("$$$$");
  EXPECT_EQ(m.LOADSDFSGROUP(lines).size(), 1u);
  lines.erase(lines.count() - 1);  // the "M  SED" line is now last: never found
  const auto groups = m.LOADSDFSGROUP(lines);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].AWORD, "");
  EXPECT_TRUE(m.LOADSDFSGROUP(StringList{"M  SAL   1  1   1"}).empty());
}

// A two-atom group sets the bond record shared by both arcs: code 35 and text "1>2" for this
// value.
TEST(ReaderSGroups, DynamicBondOnBothArcs) {
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(4), {{1, 2, 1}, {2, 3, 1}, {3, 4, 8}},
                              group(1, {3, 4}, "dynbond", "1>2")));
  const RBond* b = m.FINDBOND(3, 4);
  EXPECT_EQ(b, m.FINDBOND(4, 3));
  EXPECT_EQ(b->B, 35);
  EXPECT_EQ(b->S, "1>2");
  // Any field name of the reader's set applies to a two-atom group, and an
  // unknown text gives code 99 with both warning lines.
  TMoleculeFrg n;
  const std::string out = console_of([&] {
    n.LOADSDF(fixtures::molfile(fixtures::carbons(3), {{1, 2, 1}},
                                join({group(1, {1, 2}, "atomcharge", "zz"),
                                      group(2, {2, 3}, "dynbond", "1>3")})));
  });
  EXPECT_EQ(out,
            "WARNING: impossible to parse bond zz.\nWARNING: an unknown bond was found\n");
  EXPECT_EQ(n.FINDBOND(1, 2)->B, 99);
  EXPECT_EQ(n.FINDBOND(1, 2)->S, "YY");
  EXPECT_EQ(n.FINDBOND(2, 3), nullptr);  // no such bond: nothing
}

// Dynamic texts are appended to the element symbol. Two groups on atom 2 give "Ci+1c+", cut to six
// characters. An unknown text becomes "XX" with the element kept, and "c+9" gives "CdXX" with 15
// in the dynamic-atom slot. A group on atom 9, which does not exist, changes nothing.
TEST(ReaderSGroups, DynamicAtomTexts) {
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(3), {},
                              join({group(1, {1}, "dynatom", "c+1"), group(2, {2}, "dynatom", "i+1"),
                                    group(3, {2}, "dynatom", "c+1"), group(4, {3}, "dynatom", "Xq"),
                                    group(5, {9}, "dynatom", "c+1")})));
  EXPECT_EQ(m.GETS(1), "Cc+1");
  EXPECT_EQ(m.GETATOM(1)->I[m.FOFFDYNATM], 1);
  EXPECT_TRUE(m.ISDYNATOM(1));
  EXPECT_EQ(m.GETS(2), "Ci+1c+");  // two groups, cut to six characters
  EXPECT_EQ(m.GETATOM(2)->I[m.FOFFDYNATM], 1);
  EXPECT_EQ(m.GETS(3), "XX");  // unknown: the text goes, the element stays
  EXPECT_EQ(m.GETZ(3), 6);
  TMoleculeFrg n;
  n.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}, group(1, {1}, "dynatom", "c+9")));
  EXPECT_EQ(n.GETS(1), "CdXX");
  EXPECT_EQ(n.GETATOM(1)->I[n.FOFFDYNATM], 15);
}

// On the reaction molecule, dyncharge "c-2" is stored as 4, dynisotope "I+1" as 255, and stereo
// "c" and "S" as 4 and 255. atomcharge "c+5" leaves the formal charge at 0.
TEST(ReaderSGroups, DynamicChangesAndStereo) {
  TMoleculeRXN m;
  m.LOADSDF(fixtures::molfile(
      fixtures::carbons(4), {},
      join({group(1, {1}, "dyncharge", "c-2"), group(2, {1}, "dynradical", "r+1"),
            group(3, {2}, "dynisotope", "I+1"), group(4, {3}, "atomstereo", "c"),
            group(5, {4}, "atomstereo", "S"), group(6, {4}, "atomcharge", "c+5")})));
  EXPECT_EQ(m.ATDYNCHARGE(m.GETATOM(1)), 4);
  EXPECT_EQ(m.ATDYNRADICAL(m.GETATOM(1)), 1);
  EXPECT_EQ(m.ATDYNISOTOPE(m.GETATOM(2)), 255);
  EXPECT_EQ(m.GETATOM(3)->I[m.FOFFSETSTEREOAT], 4);
  EXPECT_EQ(m.GETATOM(4)->I[m.FOFFSETSTEREOAT], 255);
  EXPECT_EQ(m.GETFORMALCHARGE(m.GETATOM(4)), 0);  // read but not stored
}

// A load that fails leaves the molecule empty (NX 0). Errors name the one-based line of "M  SAL",
// which is 6 for one atom.
TEST(ReaderSGroups, BadOneAtomValues) {
  TMoleculeFrg m;
  try {
    m.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}, group(1, {1}, "dyncharge", "c+x")));
    FAIL();
  } catch (const EMolfileRead& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot read '+x' of the S-group value 'c+x' as an integer in the S-group on line 6");
  }
  EXPECT_EQ(m.NX, 0);
  EXPECT_THROW(
      m.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}, group(1, {1}, "atomradical", "c"))),
      EMolfileRead);
  try {
    m.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}, group(1, {1}, "dynatom", "")));
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_STREQ(e.what(), "Range check error (empty value of the one-atom S-group on line 6)");
  }
  // A group on an atom that does not exist does nothing, whatever its value.
  m.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}, group(1, {2}, "dyncharge", "c+x")));
  EXPECT_EQ(m.NX, 1);
  // An atom number beyond 334 in "M  SAL".
  m.CLEAR();
  try {
    m.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}, group(1, {400}, "dynatom", "c+1")));
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_STREQ(e.what(), "Range check error (S-group atom 400 on line 6)");
  }
}

}  // namespace
}  // namespace brisendal
