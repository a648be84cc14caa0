// Lone-pair atoms around aromatization, and the walk over an RXN text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/error.h"
#include "common/string_list.h"
#include "grading/reaction_prep.h"

namespace brisendal {
namespace {

// Atom for the test molfiles: an element symbol and an atom-map number, written into the map
// columns of the atom line, where 0 leaves the atom unmapped.
struct Atom {
  std::string symbol;
  int map = 0;
};
// Bond between two 1-based atom numbers; type 1 is a single bond, and the phenol fixtures use 2
// for double bonds.
struct Bond {
  int first = 0;
  int second = 0;
  int type = 1;
};

// One V2000 atom line; the x coordinate is the atom's own number so that
// every line of a test molfile is told apart from the others.
std::string atom_line(const Atom& atom, double x) {
  // The symbol field is three columns wide, so the symbol is padded with spaces (a longer one
  // would be cut); this keeps the map number at columns 61-63, where the tests read it.
  std::string symbol = atom.symbol;
  symbol.resize(3, ' ');
  // Three coordinates, a space, then the symbol from column 32; the column reads in the tests
  // assume that each coordinate field comes out ten characters wide.
  std::string line = format_fixed(x, 4, 10) + format_fixed(0, 4, 10) + format_fixed(0, 4, 10) + " " +
                     symbol + " 0";
  // After the two-column mass difference come eight three-column zero fields (charge through the
  // two unused fields), which puts the map number at columns 61-63, followed by two more zero
  // fields.
  for (int i = 0; i < 8; ++i) line += "  0";
  return line + format_int(atom.map, 3) + "  0  0";
}

// Atom numbers and type take three columns each, followed by four zero fields for stereo, the
// unused field, topology and reacting centre.
std::string bond_line(const Bond& bond) {
  return format_int(bond.first, 3) + format_int(bond.second, 3) + format_int(bond.type, 3) +
         "  0  0  0  0";
}

// A molfile; `xs` gives each atom's x (default: its position in the list).
StringList molfile(const std::string& name, const std::vector<Atom>& atoms,
                   const std::vector<Bond>& bonds, const std::vector<std::string>& properties,
                   std::vector<double> xs = {}) {
  // Header block of name, program line and an empty comment line, so the counts line lands at
  // index 3, as the tests expect.
  StringList out{name, "  hand-made", ""};
  // Counts line: atoms in columns 1-3, bonds in columns 4-6, then the fixed tail ending in V2000.
  out.add(format_int(static_cast<long long>(atoms.size()), 3) +
          format_int(static_cast<long long>(bonds.size()), 3) + "  0  0  0  0  0  0  0  0999 V2000");
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    // The default x is the 1-based position k + 1; passing the survivors' old positions as xs lets
    // a stripped molfile compare equal line for line.
    out.add(atom_line(atoms[k], xs.empty() ? static_cast<double>(k + 1) : xs[k]));
  }
  for (const Bond& b : bonds) out.add(bond_line(b));
  // Property lines are copied as given, between the bond lines and M  END.
  for (const std::string& p : properties) out.add(p);
  out.add("M  END");
  return out;
}

// One strip scenario: the input molfile and what STRIP_LP should leave. kept_xs lists the old
// 1-based positions of the surviving atoms, e.g. {1, 3, 5} when atoms 2 and 4 are lone pairs.
struct StripCase {
  const char* name;
  std::vector<Atom> atoms;
  std::vector<Bond> bonds;
  std::vector<std::string> properties;
  // Expected after the strip; the kept atoms keep their x.
  std::vector<Atom> kept_atoms;
  std::vector<double> kept_xs;
  std::vector<Bond> kept_bonds;
  std::vector<std::string> kept_properties;
};

// Built once, on first use. Third case traced: lone pairs 2 and 4 go, O 3 becomes 2 and N 5
// becomes 3. Bonds 2-3 and 3-4 touch a lone pair and vanish, while 1-3 and 3-5 become 1-2 and 2-3.
// The CHG entry for atom 2 is dropped, so its count falls from 2 to 1. The RAD line names only
// atom 4 and goes whole. In the last case S-group 2 names atom 2, so all its lines go and STY
// counts 1.
const std::vector<StripCase>& strip_cases() {
  static const std::vector<StripCase> cases = {
      {"lone pair first", {{"LP"}, {"O"}, {"C"}}, {{1, 2}, {2, 3}}, {},
       {{"O"}, {"C"}}, {2, 3}, {{1, 2}}, {}},
      {"two lone pairs last, bonds last", {{"C"}, {"O"}, {"LP"}, {"LP"}},
       {{1, 2}, {2, 3}, {2, 4}}, {},
       {{"C"}, {"O"}}, {1, 2}, {{1, 2}}, {}},
      {"lone pairs in the middle with property lines",
       {{"C"}, {"LP"}, {"O"}, {"LP"}, {"N"}},
       {{1, 3}, {2, 3}, {3, 5}, {3, 4}},
       {"M  CHG  2   5   1   2  -1", "M  ISO  1   1  13", "M  RAD  1   4   2"},
       {{"C"}, {"O"}, {"N"}}, {1, 3, 5}, {{1, 2}, {2, 3}},
       {"M  CHG  1   3   1", "M  ISO  1   1  13"}},
      {"lone pair bond listed before the others", {{"N"}, {"LP"}, {"C"}, {"C"}},
       {{2, 1}, {1, 3}, {3, 4}}, {"M  CHG  1   4  -1"},
       {{"N"}, {"C"}, {"C"}}, {1, 3, 4}, {{1, 2}, {2, 3}}, {"M  CHG  1   3  -1"}},
      {"data S-group naming a lone pair is dropped whole",
       {{"C"}, {"LP"}, {"O"}},
       {{1, 3}, {2, 3}},
       {"M  STY  2   1 DAT   2 DAT", "M  SAL   1  1   3", "M  SDT   1 dynatom",
        "M  SDD   1     3.5000    0.5000    DAU   ALL  0       0", "M  SED   1 c+1",
        "M  SAL   2  2   2   3", "M  SDT   2 dynbond",
        "M  SDD   2     2.5000    0.0000    DAU   ALL  0       0", "M  SED   2 1>2"},
       {{"C"}, {"O"}}, {1, 3}, {{1, 2}},
       {"M  STY  1   1 DAT", "M  SAL   1  1   2", "M  SDT   1 dynatom",
        "M  SDD   1     3.5000    0.5000    DAU   ALL  0       0", "M  SED   1 c+1"}},
  };
  return cases;
}

// Each case's expected molfile is built and compared as a whole line list, so a wrong counts line,
// renumbered bond or property entry shows up as a mismatch under the case's trace name.
TEST(PrepStripLonePairs, LonePairsAnywhereGoWithTheirBondsAndLaterAtomsAreRenumbered) {
  for (const StripCase& c : strip_cases()) {
    SCOPED_TRACE(c.name);
    StringList in = molfile("mol", c.atoms, c.bonds, c.properties);
    STRIP_LP(in);
    EXPECT_EQ(in.lines(),
              molfile("mol", c.kept_atoms, c.kept_bonds, c.kept_properties, c.kept_xs).lines());
  }
}

// The chlorine symbol starts with C, and the name and data lines contain LP; a copy taken after
// the data lines are added must come back identical.
TEST(PrepStripLonePairs, LpTextOutsideTheSymbolFieldIsNoLonePair) {
  // "LP" in the name, in a symbol-less line and in a data field is no lone pair.
  StringList in = molfile("HELP LP", {{"C"}, {"Cl"}, {"O"}}, {{1, 2}, {1, 3}}, {"M  ISO  1   1  13"});
  in.add("> <NOTE>");
  in.add("HELP, LP");
  const StringList before = in;
  STRIP_LP(in);
  EXPECT_EQ(in, before);
}

TEST(PrepStripLonePairs, CountsThatTouchAreReadFromTheirColumns) {
  // Counts that fill all three columns leave no space between them, so 100105 must read as 100
  // atoms and 105 bonds, not as one number.
  StringList touching{"", "", "", "100105  0  0  0  0  0  0  0  0999 V2000"};
  const MolfileCounts counts = read_molfile_counts(touching);
  EXPECT_EQ(counts.atoms, 100);
  EXPECT_EQ(counts.bonds, 105);

  // A non-number in the atom-count field raises a ConvertError whose message names the 1-based
  // molfile line and the columns.
  StringList bad{"", "", "", "  a  1  0  0  0  0  0  0  0  0999 V2000"};
  try {
    STRIP_LP(bad);
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'a' is not a valid integer value (molfile line 4, columns 1-3)");
  }
  // Two lines leave no counts line at index 3, so reading it fails with ListError.
  StringList too_short{"name", ""};
  EXPECT_THROW(STRIP_LP(too_short), ListError);
}

// Only the symbol field of an atom line counts; LP anywhere else, as in a name or an S-group line,
// is no lone pair.
TEST(PrepStripLonePairs, AtomLineDetectionLooksAtTheSymbolField) {
  EXPECT_TRUE(is_lone_pair_atom_line(atom_line({"LP"}, 1)));
  EXPECT_FALSE(is_lone_pair_atom_line(atom_line({"C"}, 1)));
  EXPECT_FALSE(is_lone_pair_atom_line("HELP LP"));
  EXPECT_FALSE(is_lone_pair_atom_line("M  SDT   1 LP"));
}

// Kekulé phenol, every atom mapped, with lone pairs on the oxygen: either
// written between the ring atoms (atom 2, bond lines 2 and 8) or as the last
// atoms with the last bond lines.
StringList phenol_with_lone_pairs(bool lone_pairs_last) {
  // Lone pairs last: atoms 8 and 9, bonded to oxygen 7 by the last two bond lines.
  if (lone_pairs_last) {
    return molfile("phenol",
                   {{"C", 1}, {"C", 2}, {"C", 3}, {"C", 4}, {"C", 5}, {"C", 6}, {"O", 7},
                    {"LP", 8}, {"LP", 9}},
                   {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 6, 2}, {6, 1, 1}, {1, 7, 1},
                    {7, 8, 1}, {7, 9, 1}},
                   {});
  }
  return molfile("phenol",
                 {{"C", 1}, {"LP", 8}, {"C", 2}, {"C", 3}, {"C", 4}, {"C", 5}, {"C", 6}, {"O", 7}},
                 {{1, 3, 2}, {2, 8, 1}, {3, 4, 1}, {4, 5, 2}, {5, 6, 1}, {6, 7, 2}, {7, 1, 1},
                  {1, 8, 1}},
                 {});
}

// Returns width characters from 1-based column col, or an empty string when the line is shorter
// than col, so a short line fails the comparison instead of throwing.
std::string columns(const std::string& line, std::size_t col, std::size_t width) {
  return line.size() >= col ? line.substr(col - 1, width) : std::string();
}

TEST(PrepAromatizeLonePairs, PutsLonePairsBackAfterTheAromatizedBlocks) {
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "lone pairs last" : "lone pair in the middle");
    const StringList input = phenol_with_lone_pairs(last);
    StringList work = input;
    // AROMATIZE_LP returns the aromatized molfile with lone pairs and also leaves its argument
    // stripped, which the end of the loop checks.
    const StringList out = AROMATIZE_LP(work);
    const int lone_pairs = last ? 2 : 1;
    const int atoms = 7 + lone_pairs;
    const int bonds = 7 + lone_pairs;
    // Four header lines, one line per atom and per bond, and M  END: 4 + 9 + 9 + 1 = 23 lines with
    // lone pairs last, and 4 + 8 + 8 + 1 = 21 with one in the middle.
    ASSERT_EQ(out.count(), 4 + atoms + bonds + 1);
    EXPECT_EQ(columns(out[3], 1, 6), format_int(atoms, 3) + format_int(bonds, 3));
    // Ring and oxygen, aromatized, maps kept; then the lone-pair lines as given.
    for (int k = 0; k < 7; ++k) {
      // Symbol at column 32 and map at columns 61-63: the seven heavy atoms come first, in map
      // order 1-7, before any lone pair.
      EXPECT_EQ(columns(out[4 + k], 32, 1), k < 6 ? "C" : "O");
      EXPECT_EQ(columns(out[4 + k], 61, 3), format_int(k + 1, 3));
    }
    if (last) {
      EXPECT_EQ(out[11], input[11]);
      EXPECT_EQ(out[12], input[12]);
    } else {
      EXPECT_EQ(out[11], input[5]);  // the lone pair, map 8, now atom 8
    }
    // Bond lines start after the header and atom lines; the six ring bonds must be type 4
    // (aromatic) and the seventh the single C-O bond.
    const int first_bond = 4 + atoms;
    for (int b = 0; b < 6; ++b) EXPECT_EQ(columns(out[first_bond + b], 7, 3), "  4");
    EXPECT_EQ(columns(out[first_bond + 6], 7, 3), "  1");  // C-O
    if (last) {
      // input[4 + 9 + 7] and input[4 + 9 + 8] are the eighth and ninth input bond lines, 7-8 and
      // 7-9, which come back unchanged because every atom kept its number.
      EXPECT_EQ(out[first_bond + 7], input[4 + 9 + 7]);
      EXPECT_EQ(out[first_bond + 8], input[4 + 9 + 8]);
    } else {
      EXPECT_EQ(out[first_bond + 7], bond_line({8, 7, 1}));  // was 2-8: lone pair 8, oxygen 7
    }
    EXPECT_EQ(out[out.count() - 1], "M  END");
    // The input is left stripped.
    StringList stripped = input;
    STRIP_LP(stripped);
    EXPECT_EQ(work, stripped);
  }
}

TEST(PrepAromatizeLonePairs, MoleculeWithoutLonePairsIsTheLibraryOutput) {
  StringList in = phenol_with_lone_pairs(true);
  STRIP_LP(in);
  const StringList before = in;
  const StringList out = AROMATIZE_LP(in);
  EXPECT_EQ(in, before);
  StringList direct = AROMFROMTSTRINGLIST(before);
  ASSERT_EQ(out.count(), direct.count());
  for (int i = 0; i < out.count(); ++i) {
    if (i != 1) {
      EXPECT_EQ(out[i], direct[i]);  // line 1 carries the time
    }
  }
}

StringList reaction(const std::vector<StringList>& blocks, int reactants, int products) {
  // RXN header: marker, name, program and comment lines, then the counts line at index 4 with
  // three-column reactant and product counts; each block follows its own $MOL line.
  StringList rxn{"$RXN", "", "  hand-made", "", format_int(reactants, 3) + format_int(products, 3)};
  for (const StringList& block : blocks) {
    rxn.add("$MOL");
    for (const std::string& line : block) rxn.add(line);
  }
  return rxn;
}

TEST(PrepReaction, AromatizesEveryComponentInOrder) {
  // Water carries map 9 on its oxygen and two lone pairs. The counts name two reactants and one
  // product, so the fourth block, the agent, lies beyond them.
  const StringList water = molfile("water", {{"O", 9}, {"LP"}, {"LP"}}, {{1, 2}, {1, 3}}, {});
  const StringList phenol = phenol_with_lone_pairs(false);
  const StringList agent = molfile("agent", {{"Na"}}, {}, {});
  const StringList rxn = reaction({phenol, water, phenol, agent}, 2, 1);
  const StringList out = LP_AROMATIZE_REAC(rxn);

  StringList expected;
  for (int i = 0; i < 5; ++i) expected.add(rxn[i]);
  // Expected text: the five header lines, then each counted block aromatized on its own by
  // AROMATIZE_LP.
  for (const StringList& block : {phenol, water, phenol}) {
    expected.add("$MOL");
    StringList copy = block;
    for (const std::string& line : AROMATIZE_LP(copy)) expected.add(line);
  }
  ASSERT_EQ(out.count(), expected.count());  // the agent block is not copied
  for (int i = 0; i < out.count(); ++i) {
    // Lines naming INDIGO are left out of the comparison, as the time line is in the test above.
    if (out[i].find("INDIGO") == std::string::npos) {
      EXPECT_EQ(out[i], expected[i]) << "line " << i;
    }
  }
  EXPECT_EQ(rxn, reaction({phenol, water, phenol, agent}, 2, 1));  // the input is not changed
}

StringList data_file(const std::string& name) {
  // Read in binary, so that line endings reach StringList::from_text as stored.
  std::ifstream in(std::string(TESTDATADIR) + "/stereo/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return StringList::from_text(ss.str());
}

// RDKit reactions, and the same with two lone pairs written after every
// reactant O, Br and Cl and their bonds first: once aromatized and stripped again,
// both give the same text.
TEST(PrepReaction, LonePairsLeaveTheAromatizedReactionAsWithout) {
  for (const char* name : {"esterification", "alkene_bromination", "phenylethanol_acetylation"}) {
    SCOPED_TRACE(name);
    const StringList plain = LP_AROMATIZE_REAC(data_file(std::string(name) + ".rxn"));
    const StringList with_lp = LP_AROMATIZE_REAC(data_file(std::string(name) + "_lp.rxn"));
    // The lone-pair version must come out longer, since its lone pairs are put back after
    // aromatizing.
    EXPECT_GT(with_lp.count(), plain.count());
    // Cut both into blocks, strip the lone pairs, compare all but the time lines.
    StringList rebuilt;
    // Header lines below index 5 are copied; each $MOL line starts a block that is read up to M
    // END, stripped and appended, so the rebuilt text should match the plain one line for line.
    for (int i = 0; i < with_lp.count(); ++i) {
      if (with_lp[i] != "$MOL") {
        if (i < 5) rebuilt.add(with_lp[i]);
        continue;
      }
      rebuilt.add(with_lp[i]);
      StringList block;
      while (with_lp[++i] != "M  END") block.add(with_lp[i]);
      block.add("M  END");
      STRIP_LP(block);
      for (const std::string& line : block) rebuilt.add(line);
    }
    ASSERT_EQ(rebuilt.count(), plain.count());
    for (int i = 0; i < plain.count(); ++i) {
      if (plain[i].find("INDIGO") == std::string::npos) {
        EXPECT_EQ(rebuilt[i], plain[i]) << "line " << i;
      }
    }
  }
}

TEST(PrepReaction, BadCountsAndMissingEndRaise) {
  // An RXN with no blocks, whose counts line is replaced by a bad one; unlike the molfile case,
  // this ConvertError message carries no line or column.
  StringList bad_counts = reaction({}, 0, 0);
  bad_counts[4] = "  x  1";
  try {
    LP_AROMATIZE_REAC(bad_counts);
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  StringList one_count = reaction({}, 0, 0);
  // A counts line with only one count raises RangeError.
  one_count[4] = "  1";
  EXPECT_THROW(LP_AROMATIZE_REAC(one_count), RangeError);

  // One reactant block with its M  END erased: the walk reads past the last line, and the
  // ListError names an index equal to the list's count.
  StringList no_end = reaction({molfile("m", {{"C"}}, {}, {})}, 1, 0);
  no_end.erase(no_end.count() - 1);
  try {
    LP_AROMATIZE_REAC(no_end);
    FAIL() << "no error";
  } catch (const ListError& e) {
    EXPECT_EQ(std::string(e.what()),
              "List index (" + std::to_string(no_end.count()) + ") out of bounds");
  }
}

}  // namespace
}  // namespace brisendal
