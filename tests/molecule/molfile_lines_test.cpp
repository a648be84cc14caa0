/*
 * Pins the exact column layout of the molfile_lines writers: counts, atom and bond records,
 * property lines split into runs of at most eight entries, and the four-line data S-group blocks
 * for atoms and bonds. Besides whole-line comparisons, it checks the substrings a fixed-column
 * reader would take. It also requires each writer to throw EMolfileWrite with a specific message
 * for a value wider than its field, while a value that exactly fills a field is accepted.
 */
#include "molecule/molfile_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace brisendal::molfile_lines {
namespace {

TEST(MolfileLines, CountsLineKeepsTheFixedColumns) {
  const std::string line = counts_line(5, 4);
  // Columns 19-30 are blank here, so 999 sits at offset 31 and V2000 at offset 35.
  EXPECT_EQ(line, "  5  4  0  0  0  0             999 V2000");
  EXPECT_EQ(line.substr(31, 3), "999");
  EXPECT_EQ(line.substr(35, 5), "V2000");
}

TEST(MolfileLines, AtomLineLayout) {
  // The arguments are x, y, z, symbol, charge and map, as the offsets below show: 12 lands at
  // offset 60 (columns 61-63) and 4 at offset 36 (columns 37-39).
  const std::string line = atom_line(-1.299, 0.75, 0, "Br", 0, 12);
  EXPECT_EQ(line, "   -1.2990    0.7500    0.0000 Br  0  0  0  0  0  0  0  0  0 12  0  0");
  EXPECT_EQ(line.size(), 69u);
  EXPECT_EQ(line.substr(31, 3), "Br ");
  EXPECT_EQ(line.substr(60, 3), " 12");
  EXPECT_EQ(atom_line(0, 0, 0, "C", 4, 0).substr(36, 3), "  4");
  // -0.00001 rounds to zero at four decimals and is written without a minus sign.
  EXPECT_EQ(atom_line(-0.00001, 0, 0, "", 0, 0).substr(0, 10), "    0.0000");
}

TEST(MolfileLines, BondLineLayout) {
  EXPECT_EQ(bond_line(1, 2, 8, 0, 0), "  1  2  8  0  0  0  0");
  // 12 and 333 fill their columns with no space between them; the fifth argument lands in columns
  // 16-18, and columns 13-15 stay 0.
  EXPECT_EQ(bond_line(12, 333, 99, 6, 2), " 12333 99  6  0  2  0");
}

TEST(MolfileLines, PropertyLinesCarryAtMostEightEntries) {
  std::vector<std::pair<long long, long long>> entries;
  // Nine atoms with charges alternating +1 and -1: eight fill the first line, the ninth spills to
  // a second, and each line's count field counts only its own entries.
  for (int a = 1; a <= 9; ++a) entries.emplace_back(a, a % 2 ? 1 : -1);
  const auto lines = property_lines("M  CHG", entries);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "M  CHG  8   1   1   2  -1   3   1   4  -1   5   1   6  -1   7   1   8  -1");
  EXPECT_EQ(lines[1], "M  CHG  1   9   1");
  // No entries give no lines at all, rather than a property line with a zero count.
  EXPECT_TRUE(property_lines("M  ISO", {}).empty());
}

TEST(MolfileLines, DataSGroupLines) {
  EXPECT_EQ(sgroup_types_line(2), "M  STY  2   1 DAT   2 DAT");
  // An atom group's SDD position is the atom's position shifted by +0.5 on both axes: 1.0 and
  // -2.25 become 1.5 and -1.75.
  const auto atom = atom_group_lines(1, 3, 1.0, -2.25, "c+1");
  ASSERT_EQ(atom.size(), 4u);
  EXPECT_EQ(atom[0], "M  SAL   1  1   3");
  EXPECT_EQ(atom[1], "M  SDT   1 dynatom");
  EXPECT_EQ(atom[2], "M  SDD   1     1.5000   -1.7500    DAU   ALL  0       0");
  EXPECT_EQ(atom[3], "M  SED   1 c+1");
  EXPECT_EQ(atom[3].substr(11, 3), "c+1");  // the columns the reader takes
  // A bond group lists both atoms in SAL and writes the given position without any shift.
  const auto bond = bond_group_lines(2, 1, 2, 0.5, 0.0, "1>2");
  EXPECT_EQ(bond[0], "M  SAL   2  2   1   2");
  EXPECT_EQ(bond[1], "M  SDT   2 dynbond");
  EXPECT_EQ(bond[2], "M  SDD   2     0.5000    0.0000    DAU   ALL  0       0");
  EXPECT_EQ(bond[3], "M  SED   2 1>2");
  // A text longer than the field fills it or runs past it: the value is the
  // last field of its line, so nothing after it moves.
  EXPECT_EQ(atom_group_lines(3, 1, 0, 0, "i+23")[3], "M  SED   3i+23");
  // The text is right-aligned to end at offset 13, so "i+23" starts at offset 10 and "i-114" at
  // offset 9, right after the group number.
  EXPECT_EQ(atom_group_lines(4, 1, 0, 0, "i-114")[3], "M  SED   4i-114");
}

TEST(MolfileLines, ValueWiderThanItsFieldIsRefused) {
  // Runs the writer and requires an EMolfileWrite whose message and class_name match; a normal
  // return counts as a failure.
  auto expect_refused = [](auto&& write, const std::string& message) {
    try {
      write();
      ADD_FAILURE() << "no error for: " << message;
    } catch (const EMolfileWrite& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.class_name(), "EMolfileWrite");
    }
  };
  expect_refused([] { atom_line(0, 0, 0, "Cc+1", 0, 0); },
                 "CGR molfile writer: atom symbol Cc+1 does not fit in 3 columns");
  expect_refused([] { atom_line(100000, 0, 0, "C", 0, 0); },
                 "CGR molfile writer: x coordinate 100000.0000 does not fit in 10 columns");
  expect_refused([] { atom_line(0, -10000, 0, "C", 0, 0); },
                 "CGR molfile writer: y coordinate -10000.0000 does not fit in 10 columns");
  expect_refused([] { bond_line(1000, 1, 1, 0, 0); },
                 "CGR molfile writer: bond atom 1000 does not fit in 3 columns");
  expect_refused([] { counts_line(1, 1000); },
                 "CGR molfile writer: bond count 1000 does not fit in 3 columns");
  expect_refused([] { sgroup_types_line(1000); },
                 "CGR molfile writer: S-group count 1000 does not fit in 3 columns");
  // S-group numbers and S-group atoms get four columns, where record fields elsewhere get three.
  expect_refused([] { atom_group_lines(10000, 1, 0, 0, "c+1"); },
                 "CGR molfile writer: S-group number 10000 does not fit in 4 columns");
  expect_refused([] { atom_group_lines(1, 10000, 0, 0, "c+1"); },
                 "CGR molfile writer: S-group atom 10000 does not fit in 4 columns");
  // Values that exactly fill ten columns are accepted, leaving no space between the two
  // coordinates.
  EXPECT_EQ(atom_line(99999.9999, -9999.9999, 0, "C", 0, 0).substr(0, 20), "99999.9999-9999.9999");
}

}  // namespace
}  // namespace brisendal::molfile_lines
