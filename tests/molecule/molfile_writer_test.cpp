/*
 * Checks the CGR molfile output of TMoleculeFrg::RETURNSDFTSTRINGLIST. It covers a golden file for
 * a mapped substitution reaction, the dated header line, empty and plain molecules, charge and
 * data S-group lines, refusal of over-wide values, and round trips through LOADSDF. Molecules
 * either come from RXN text via frg_cgr or are assembled with PairGraphBuilder from the atom and
 * bond helpers. Round trips compare the graph that was read back against the one written, arc by
 * arc and atom by atom.
 */
#include "molecule/molfile_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "molecule/cgr.h"
#include "molecule/cgr_fixtures.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"

namespace brisendal {
namespace {

using testing_fixtures::FixtureMol;

// The CGR of an RXN text, copied into a TMoleculeFrg (the class that writes).
std::unique_ptr<TMoleculeFrg> frg_cgr(const StringList& rxn_lines) {
  TMoleculeRXN cgr;
  // The TMoleculeRXN is local, so only the copy made below outlives this call.
  cgr.CREATECGRTEST(rxn_lines);
  auto frg = std::make_unique<TMoleculeFrg>();
  copy_atoms_and_bonds(cgr, *frg);
  return frg;
}

// An atom record as the readers make them.
RAtom atom(std::string_view symbol, double x = 0, double y = 0, double z = 0) {
  RAtom a;
  a.S = symbol;
  a.Z = ATOMSYMBOLTOINT(symbol);
  a.P = APrp{x, y, z};
  // The tests below write indices 2 through 10 of I, so eleven entries cover every index they
  // touch.
  a.I.resize(11);
  return a;
}

RBond bond(TB code, int t, int h) {
  RBond b;
  b.B = code;
  b.S = BONDSYMBOL[code];
  b.T = t;
  b.H = h;
  b.I.resize(4);
  return b;
}

std::string date_masked(std::string line) {
  // Swaps the date in the second header line for a placeholder, so the golden comparison does not
  // depend on the day the test runs.
  return std::regex_replace(line, std::regex("^QNVESKA\\d\\d/\\d\\d/\\d{4}111NA"), "QNVESKA<date>111NA");
}

// CH3-Br + OH(-) -> CH3-OH + Br(-), every atom mapped.
constexpr const char* kSubstitution = R"RXN($RXN

  fixture

  2  2
$MOL
methyl bromide
  fixture

  2  1  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.5000    0.0000    0.0000 Br  0  0  0  0  0  0  0  0  0  2  0  0
  1  2  1  0
M  END
$MOL
hydroxide
  fixture

  1  0  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
M  CHG  1   1  -1
M  END
$MOL
methanol
  fixture

  2  1  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.3000    0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
  1  2  1  0
M  END
$MOL
bromide
  fixture

  1  0  0  0  0  0  0  0  0  0999 V2000
    3.0000   -1.2500    0.0000 Br  0  0  0  0  0  0  0  0  0  2  0  0
M  CHG  1   1  -1
M  END
)RXN";

TEST(CgrMolfile, GoldenSubstitution) {
  const StringList lines = frg_cgr(StringList::from_text(kSubstitution))->RETURNSDFTSTRINGLIST();
  std::vector<std::string> got = lines.lines();
  ASSERT_GE(got.size(), 2u);
  // Masked before comparing, since this line carries the current date.
  got[1] = date_masked(got[1]);
  // The mapped C, O and Br of both sides merge into three atoms at their product coordinates. The
  // charge changes read O from -1 to 0 as c+1 and Br from 0 to -1 as c-1. The bond changes read
  // C-O formed as 0>1 and C-Br broken as 1>0. Atom groups sit 0.5 up and right of their atom, and
  // bond groups sit at the midpoint, e.g. (0 + 1.3) / 2 = 0.65.
  const std::vector<std::string> expected = {
      "NoName",
      "QNVESKA<date>111NANoName",
      "",
      "  3  2  0  0  0  0             999 V2000",
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0",
      "    1.3000    0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0",
      "    3.0000   -1.2500    0.0000 Br  0  0  0  0  0  0  0  0  0  2  0  0",
      "  1  2  8  0  0  0  0",
      "  1  3  8  0  0  0  0",
      "M  CHG  1   3  -1",
      "M  STY  4   1 DAT   2 DAT   3 DAT   4 DAT",
      "M  SAL   1  1   2",
      "M  SDT   1 dynatom",
      "M  SDD   1     1.8000    1.2500    DAU   ALL  0       0",
      "M  SED   1 c+1",
      "M  SAL   2  1   3",
      "M  SDT   2 dynatom",
      "M  SDD   2     3.5000   -0.7500    DAU   ALL  0       0",
      "M  SED   2 c-1",
      "M  SAL   3  2   1   2",
      "M  SDT   3 dynbond",
      "M  SDD   3     0.6500    0.3750    DAU   ALL  0       0",
      "M  SED   3 0>1",
      "M  SAL   4  2   1   3",
      "M  SDT   4 dynbond",
      "M  SDD   4     1.5000   -0.6250    DAU   ALL  0       0",
      "M  SED   4 1>0",
      "M  END",
  };
  EXPECT_EQ(got, expected);
}

TEST(CgrMolfile, DateLineFollowsTheLocalDate) {
  TMoleculeFrg empty;
  const StringList lines = empty.RETURNSDFTSTRINGLIST();
  // As in the golden file, the line ends with NoName for an unnamed molecule.
  EXPECT_EQ(lines[1], "QNVESKA" + molfile_date_text() + "111NANoName");
  EXPECT_TRUE(std::regex_match(molfile_date_text(), std::regex("\\d\\d/\\d\\d/\\d{4}")));
}

TEST(CgrMolfile, EmptyMoleculeAndPlainMolecule) {
  TMoleculeFrg empty;
  const StringList e = empty.RETURNSDFTSTRINGLIST();
  // An empty molecule still gives three header lines, a counts line of zeros and M  END, and
  // nothing else.
  ASSERT_EQ(e.count(), 5);
  EXPECT_EQ(e[0], "NoName");
  EXPECT_EQ(e[2], "");
  EXPECT_EQ(e[3].substr(0, 6), "  0  0");
  EXPECT_EQ(e[4], "M  END");

  PairGraphBuilder b;
  b.add_atom(atom("C"));
  b.add_atom(atom("O", 1.25));
  b.add_bond(bond(2, 1, 2), 1, 2);
  TMoleculeFrg plain;
  b.install(plain);
  const StringList p = plain.RETURNSDFTSTRINGLIST();
  // Three header lines, counts, two atoms, one bond and M  END: nothing is dynamic or charged, so
  // no other M lines appear.
  ASSERT_EQ(p.count(), 8);
  EXPECT_EQ(p[7], "M  END");
  // Only x was given for O, so y and z are written as zero.
  EXPECT_EQ(p[5], "    1.2500    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0");
  EXPECT_EQ(p[6], "  1  2  2  0  0  0  0");
}

TEST(CgrMolfile, NineChargedAtomsGiveTwoChargeLines) {
  PairGraphBuilder b;
  for (int i = 0; i < 9; ++i) {
    RAtom a = atom("N");
    // Each atom is given the value 3 at index 2, which the charge lines below show as +1.
    a.I[2] = 3;
    b.add_atom(a);
  }
  TMoleculeFrg m;
  b.install(m);
  const StringList lines = m.RETURNSDFTSTRINGLIST();
  // Indices 0-3 hold the header and counts and 4-12 the nine atoms; with no bonds, the charge
  // lines start at index 13.
  EXPECT_EQ(lines[13], "M  CHG  8   1   1   2   1   3   1   4   1   5   1   6   1   7   1   8   1");
  EXPECT_EQ(lines[14], "M  CHG  1   9   1");
  EXPECT_EQ(lines[15], "M  END");
}

TEST(CgrMolfile, AtomWithChargeAndIsotopeChangesGivesIsotopeGroupFirst) {
  PairGraphBuilder b;
  RAtom a = atom("C", 1, 2);
  a.I[5] = 1;  // dynamic atom
  a.I[6] = 2;  // charge -1
  a.I[8] = 3;  // isotope +2
  b.add_atom(a);
  TMoleculeFrg m;
  b.install(m);
  const StringList lines = m.RETURNSDFTSTRINGLIST();
  // One atom gives two data groups: the isotope group ends at index 9 and the charge group at
  // index 13, so the isotope change is written first.
  EXPECT_EQ(lines[5], "M  STY  2   1 DAT   2 DAT");
  EXPECT_EQ(lines[9], "M  SED   1 i+2");
  EXPECT_EQ(lines[13], "M  SED   2 c-1");
}

TEST(CgrMolfile, RefusesValuesWiderThanTheirFields) {
  PairGraphBuilder b;
  // 123456.0000 needs eleven columns, so the whole write throws instead of returning lines.
  b.add_atom(atom("C", 123456.0));
  TMoleculeFrg m;
  b.install(m);
  EXPECT_THROW(m.RETURNSDFTSTRINGLIST(), EMolfileWrite);
}

// A change text of five characters is the last field of its "M  SED" line and
// is written whole; read back, the group's value is its columns 12-14.
TEST(CgrMolfile, ChangeTextOfFiveCharactersIsWrittenWhole) {
  // Iodomethane unchanged, drawn without maps: the unmapped atoms all pair
  // with the other side's last unmapped atom, the iodine, so the product
  // carbon's isotope changes by -114.
  const FixtureMol iodomethane{{{"C", 0}, {"I", 0}}, {{1, 2, 1}}};
  const auto cgr = frg_cgr(testing_fixtures::rxn({iodomethane}, {iodomethane}));
  const StringList lines = cgr->RETURNSDFTSTRINGLIST();
  int sed = -1;
  for (int i = 0; i < lines.count(); ++i) {
    // Keeps the index of the last M  SED line holding i-114; rfind at position 0 is a prefix test.
    if (lines[i].rfind("M  SED", 0) == 0 && lines[i].find("i-114") != std::string::npos) sed = i;
  }
  ASSERT_GE(sed, 0) << lines.text();
  // The five characters follow the group number with no space between them.
  EXPECT_EQ(lines[sed], "M  SED   1i-114") << lines.text();
  const std::vector<RSAL> groups = cgr->LOADSDFSGROUP(lines);
  const auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const RSAL& g) { return g.LINE == sed - 2; });
  ASSERT_NE(group, groups.end());
  // Offsets 11-13 of "M  SED   1i-114" hold "-11", so the value read differs from the text
  // written, yet loading still succeeds.
  EXPECT_EQ(group->AWORD, "-11");
  TMoleculeFrg read;
  EXPECT_NO_THROW(read.LOADSDF(lines));
  EXPECT_EQ(read.NX, cgr->NX);
}

// Every bond code 1..99 written and read back: a chain of 100 atoms whose
// bond k has code k; the atoms carry every charge code 1..9, isotopes,
// radicals and map numbers.
TEST(CgrMolfile, RoundTripOfEveryBondCodeAndChargeCode) {
  PairGraphBuilder b;
  for (int i = 1; i <= 100; ++i) {
    // x steps by 0.5 from -19.75 and y by -0.125. These values are exact in binary and fit four
    // decimals, so EXPECT_DOUBLE_EQ can hold after the text round trip.
    RAtom a = atom(i % 3 == 0 ? "N" : "C", i * 0.5 - 20.25, -i * 0.125, i % 7 == 0 ? 1.5 : 0.0);
    a.I[2] = static_cast<std::uint8_t>(i <= 9 ? i : 0);  // charge codes 1..9
    if (i % 10 == 3) a.I[4] = static_cast<std::uint8_t>(12 + i % 4);
    if (i % 11 == 5) a.I[3] = 2;
    // Even values up to 200 at index 10, to check that the full byte range used comes back
    // unchanged.
    a.I[10] = static_cast<std::uint8_t>(i * 2 % 256);
    b.add_atom(a);
  }
  for (int k = 1; k <= 99; ++k) {
    // Bond k joins atoms k and k+1 and gets code k, so every code from 1 to 99 appears exactly
    // once.
    RBond bd = bond(static_cast<TB>(k), k, k + 1);
    bd.I[1] = static_cast<std::uint8_t>(k % 4);  // stereo
    bd.I[2] = static_cast<std::uint8_t>(k % 3);  // topology
    b.add_bond(bd, static_cast<Node>(k), static_cast<Node>(k + 1));
  }
  TMoleculeFrg written;
  b.install(written);
  const StringList lines = written.RETURNSDFTSTRINGLIST();
  // 100 and 99 fill the first two count fields, with one space between them.
  EXPECT_EQ(lines[3].substr(0, 6), "100 99");

  TMoleculeFrg read;
  read.LOADSDF(lines);
  ASSERT_EQ(read.NX, 100);
  // Twice the 99 bonds, the same ratio the edge-reaction test checks between M and the counts
  // line.
  ASSERT_EQ(read.M, 198u);
  for (Node i = 1; i <= 100; ++i) {
    const RAtom& w = written.ATOMAT(i);
    const RAtom& r = read.ATOMAT(i);
    EXPECT_EQ(r.S, w.S);
    EXPECT_EQ(r.Z, w.Z);
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(r.P[c], w.P[c]) << i;
    // The whole vector is compared, so every index set above must survive the write and the read.
    EXPECT_EQ(r.I, w.I) << "atom " << i;
  }
  for (int k = 1; k <= 99; ++k) {
    const RBond* r = read.FINDBOND(k, k + 1);
    ASSERT_NE(r, nullptr) << k;
    EXPECT_EQ(r->B, k);
    EXPECT_EQ(r->S, BONDSYMBOL[k]);
    EXPECT_EQ(r->I[1], k % 4);
    EXPECT_EQ(r->I[2], k % 3);
  }
}

// The dynamic changes of an atom travel as "dynatom" groups: read back, they
// are the dynamic-atom code of the last group and the symbol text with the
// change texts appended (isotope, charge, radical), cut to six characters.
TEST(CgrMolfile, RoundTripOfDynamicAtomsAndMarks) {
  PairGraphBuilder b;
  RAtom c = atom("C");
  c.I[0] = 1;  // mark: not written
  c.I[1] = 3;  // atom stereo: not written
  c.I[5] = 1;
  c.I[6] = 1;  // c+1
  b.add_atom(c);
  RAtom o = atom("O", 1.5);
  o.I[5] = 1;
  o.I[8] = 1;  // i+1
  o.I[6] = 2;  // c-1
  o.I[7] = 1;  // r+1
  b.add_atom(o);
  b.add_bond(bond(35, 1, 2), 1, 2);
  TMoleculeFrg written;
  b.install(written);
  TMoleculeFrg read;
  read.LOADSDF(written.RETURNSDFTSTRINGLIST());
  EXPECT_EQ(read.ATOMAT(1).S, "Cc+1");
  EXPECT_EQ(read.ATOMAT(1).I[5], DYNATOMSYMBOLTOINT("c+1"));
  EXPECT_EQ(read.ATOMAT(1).I[0], 0);
  EXPECT_EQ(read.ATOMAT(1).I[1], 0);
  // O with i+1, c-1 and r+1 joins to Oi+1c-1r+1, which six characters cut to Oi+1c-; the code is
  // that of r+1, the last group.
  EXPECT_EQ(read.ATOMAT(2).S, "Oi+1c-");
  EXPECT_EQ(read.ATOMAT(2).I[5], DYNATOMSYMBOLTOINT("r+1"));
  EXPECT_EQ(read.FINDBOND(1, 2)->B, 35);
}

// Reactions at the edges of the condenser: written and read back, each CGR is
// the same graph with the same codes, and its counts line counts the bond
// lines that are there.
TEST(CgrMolfile, RoundTripOfEdgeReactionCgrs) {
  using testing_fixtures::rxn;
  const FixtureMol ester{{{"C", 1}, {"O", 2}, {"C", 3}, {"O", 4}, {"C", 5}},
                         {{1, 2, 1}, {2, 3, 1}, {3, 4, 2}, {3, 5, 1}}};
  const FixtureMol hydroxide{{{"O", 121, -1}}, {}};
  const FixtureMol acetate{{{"C", 5}, {"C", 3}, {"O", 4}, {"O", 121, -1}}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}};
  const FixtureMol partly{{{"C", 1}, {"C", 0}, {"O", 0}}, {{1, 2, 1}, {2, 3, 2}}};
  const FixtureMol partly_product{{{"C", 1}, {"O", 0}, {"C", 0}}, {{1, 3, 1}, {3, 2, 1}}};
  const FixtureMol ethane{{{"C", 1}, {"C", 2}}, {{1, 2, 1}}};
  const FixtureMol ethylamine{{{"C", 1}, {"C", 2}, {"N", 9, 1}}, {{1, 2, 1}, {2, 3, 1}}};
  const FixtureMol chloride{{{"Cl", 4, -1}}, {}};
  const FixtureMol ammonium{{{"N", 1, 1}, {"C", 2}}, {{1, 2, 1}}};
  const FixtureMol loop{{{"C", 1}, {"O", 0}, {"N", 0}}, {{1, 2, 1}, {2, 3, 1}}};
  const FixtureMol loop_product{{{"C", 1}, {"N", 0}}, {{1, 2, 1}}};
  const struct {
    const char* name;
    StringList text;
  } cases[] = {
      {"leaving group of high map number", rxn({ester, hydroxide}, {acetate})},
      {"partly mapped", rxn({partly}, {partly_product})},
      {"product-only atom", rxn({ethane}, {ethylamine})},
      {"ion pair first", rxn({chloride, ammonium}, {ammonium, chloride})},
      {"ion pair last", rxn({ammonium, chloride}, {chloride, ammonium})},
      {"reactant bond that would loop", rxn({loop}, {loop_product})},
      {"zero reactants", rxn({}, {ethylamine})},
      {"zero products", rxn({ethylamine}, {})},
  };
  // Each case must give a counts line that agrees with the graph and a reread graph identical to
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = frg_cgr(c.text);
    const StringList lines = written->RETURNSDFTSTRINGLIST();
    // The atom count comes from columns 1-3 and the bond count from columns 4-6 of the counts
    // line.
    const int atoms = TMoleculeBase::INT_READPOS(lines[3], 1, 3);
    const int bonds = TMoleculeBase::INT_READPOS(lines[3], 4, 3);
    EXPECT_EQ(atoms, written->NX);
    EXPECT_EQ(2 * bonds, static_cast<int>(written->M));
    // Index 4 + atoms + bonds is the first line after the bond block. Its starting with "M  "
    // shows the bond count matches the bond lines written.
    EXPECT_EQ(lines[4 + atoms + bonds].rfind("M  ", 0), 0u);  // the bond block ends there
    TMoleculeFrg read;
    read.LOADSDF(lines);
    ASSERT_EQ(read.NX, written->NX);
    ASSERT_EQ(read.M, written->M);
    // Arcs are compared in order, so the reader must rebuild the same SUCC layout and not just the
    // same set of bonds.
    for (ARCNUM a = 1; a <= read.M; ++a) {
      EXPECT_EQ(read.SUCC[a], written->SUCC[a]);
      EXPECT_EQ(read.GETBOND(a)->B, written->GETBOND(a)->B);
    }
    for (Node i = 1; i <= read.NX; ++i) {
      EXPECT_EQ(read.GETFORMALCHARGE(i), written->GETFORMALCHARGE(i));
      EXPECT_EQ(read.ATOMAT(i).I[read.FOFFATOMMAP], written->ATOMAT(i).I[written->FOFFATOMMAP]);
      EXPECT_EQ(read.ISDYNATOM(i), written->ISDYNATOM(i));
    }
  }
}

}  // namespace
}  // namespace brisendal
