/*
 * Checks the reaction conversions against shared fixture molecules. RXN_TO_FRG turns a
 * one-reactant, one-product RXN into a single graph whose bonds record their change, such as
 * "1>2", and passes a plain molfile through. CGR_TO_FRG copies a graph's bond records.
 * RXN_TO_UNCGRAPHS appends each side of an RXN as one merged molfile text. Graphs are checked
 * through their HEAD and SUCC arrays and bond records, and texts line by line; the merged texts
 * are also read back and, where the platform's InChI program exists, passed to it.
 */
#include "grading/reaction_conversions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "molecule/cgr_fixtures.h"

namespace brisendal {
namespace {

using testing_fixtures::FixtureMol;
using testing_fixtures::molfile;
using testing_fixtures::rxn;

// Ethanol lists bond 2-3 before 1-2, while the neighbour check below requires sorted output.
// Acetaldehyde lists its atoms in reverse, O first, with maps 3, 2 and 1, and its O=C is bond 1-2.
const FixtureMol kEthanol{{{"C", 1}, {"C", 2}, {"O", 3, 0, 0, 0, 2.5, 1.0}}, {{2, 3, 1}, {1, 2, 1}}};
const FixtureMol kAcetaldehyde{{{"O", 3}, {"C", 2}, {"C", 1}}, {{2, 3, 1}, {1, 2, 2}}};
// The third field is the charge, as the merged M  CHG line below shows: -1 on reactant atom 4 and
// +1 on atom 5.
const FixtureMol kChloride{{{"Cl", 4, -1}}, {}};
const FixtureMol kSodium{{{"Na", 5, 1}}, {}};

// HEAD must start at 1 and end at M + 1, and each node's SUCC slice, from HEAD[x] up to HEAD[x +
// 1] - 1, must rise strictly, so that neighbours are sorted and none repeats.
void expect_ascending_neighbours(const TMoleculeBase& m) {
  EXPECT_EQ(m.HEAD[1], 1u);
  EXPECT_EQ(m.HEAD[m.NX + 1], m.M + 1);
  for (Node x = 1; x <= m.NX; ++x) {
    for (ARCNUM a = m.HEAD[x] + 1; a < m.HEAD[x + 1]; ++a) EXPECT_LT(m.SUCC[a - 1], m.SUCC[a]);
  }
}

// Atoms come out in product order, O first, with map 1 on atom 3, and M is 4 for the two bonds.
// The O-C bond, single in ethanol and double in acetaldehyde, carries 1>2.
TEST(RxnToFrg, CgrOfOneReactantAndOneProduct) {
  const auto frg = RXN_TO_FRG(rxn({kEthanol}, {kAcetaldehyde}));
  ASSERT_EQ(frg->NX, 3);
  EXPECT_EQ(frg->M, 4u);
  expect_ascending_neighbours(*frg);
  EXPECT_EQ(frg->MOLNAME(), "NoName");
  EXPECT_EQ(frg->ATOMAT(1).S, "O");
  EXPECT_EQ(frg->FINDBOND(1, 2)->S, "1>2");  // O=C was O-C
  EXPECT_EQ(frg->FINDBOND(2, 3)->B, 1);
  EXPECT_EQ(frg->ATOMAT(3).I[frg->FOFFATOMMAP], 1);
}

// A plain molfile goes through unchanged: atoms, arcs and bond records match a direct LOADSDF, and
// the written text matches once the direct copy gets the same NoName name.
TEST(RxnToFrg, MolfileIsCopiedUnchanged) {
  const StringList lines = molfile(kEthanol, "ethanol");
  const auto frg = RXN_TO_FRG(lines);
  TMoleculeFrg direct;
  direct.LOADSDF(lines);
  ASSERT_EQ(frg->NX, direct.NX);
  ASSERT_EQ(frg->M, direct.M);
  EXPECT_EQ(frg->MOLNAME(), "NoName");  // the copy keeps no name
  for (Node i = 1; i <= direct.NX; ++i) EXPECT_EQ(frg->ATOMAT(i), direct.ATOMAT(i));
  for (ARCNUM a = 1; a <= direct.M; ++a) {
    EXPECT_EQ(frg->SUCC[a], direct.SUCC[a]);
    EXPECT_EQ(*frg->GETBOND(a), *direct.GETBOND(a));
  }
  direct.MOLNAME("NoName");
  EXPECT_EQ(frg->RETURNSDFTSTRINGLIST().lines(), direct.RETURNSDFTSTRINGLIST().lines());
}

TEST(CgrToFrg, CopiesTheFirstRecordOfAnAtomPair) {
  // A source whose two arcs of the pair 1-2 hold different records.
  TMoleculeRXN source;
  source.LOADSDF(molfile(FixtureMol{{{"C"}, {"N"}}, {}}));
  auto first = std::make_shared<RBond>();
  first->B = 2;
  first->S = "=";
  first->T = 1;
  first->H = 2;
  first->I.resize(4);
  auto second = std::make_shared<RBond>(*first);
  second->B = 3;
  second->S = "+";
  source.HEAD[1] = 1;
  source.HEAD[2] = 2;
  source.HEAD[3] = 3;
  source.SUCC[1] = 2;
  source.SUCC[2] = 1;
  source.SETBOND(1, first);
  source.SETBOND(2, second);
  source.ECRIRE_M(2);
  // The copy's two arcs share one record, equal to the first arc's (2, not 3), and that record is
  // a new object rather than the source's.
  const auto copy = CGR_TO_FRG(source);
  ASSERT_EQ(copy->M, 2u);
  EXPECT_EQ(copy->GETBOND(1), copy->GETBOND(2));
  EXPECT_EQ(copy->GETBOND(1)->B, 2);
  EXPECT_NE(copy->GETBOND(1), first.get());  // a copy, not the source's record
}

TEST(RxnToUncgraphs, EachSideMergedComponentAfterComponent) {
  // Three reactants and one product; the reactant list starts with a line of its own, which must
  // survive because the merged text is appended after it.
  StringList text = rxn({kEthanol, kChloride, kSodium}, {kAcetaldehyde});
  // An agent block after the products is not read.
  text.add("$MOL");
  text.add("agent");
  text.add("M  END");
  StringList reactants{"kept"};
  StringList products;
  RXN_TO_UNCGRAPHS(text, reactants, products);
  EXPECT_EQ(reactants[0], "kept");
  EXPECT_EQ(reactants[1], "NoName");
  // Merged counts: 3 + 1 + 1 atoms and 2 bonds, with chloride as atom 4 and sodium as atom 5,
  // their symbols read at offset 31 (columns 32-34).
  EXPECT_EQ(reactants[4], "  5  2  0  0  0  0             999 V2000");
  EXPECT_EQ(reactants[5 + 3].substr(31, 3), "Cl ");
  EXPECT_EQ(reactants[5 + 4].substr(31, 3), "Na ");
  // Ethanol's bonds come out in ascending order although 2-3 was given first, and both charges
  // join a single CHG line.
  EXPECT_EQ(reactants[10], "  1  2  1  0  0  0  0");
  EXPECT_EQ(reactants[11], "  2  3  1  0  0  0  0");
  EXPECT_EQ(reactants[12], "M  CHG  2   4  -1   5   1");
  EXPECT_EQ(reactants[13], "M  END");
  EXPECT_EQ(products[0], "NoName");
  EXPECT_EQ(products[3].substr(0, 6), "  3  2");
  EXPECT_EQ(products.count(), 10);

  // Without the kept line, the rest reads back as a molfile; 3 is the molfile atom-block code for
  // a +1 charge.
  StringList body(std::vector<std::string>(reactants.begin() + 1, reactants.end()));
  TMoleculeFrg read;
  read.LOADSDF(body);
  EXPECT_EQ(read.NX, 5);
  EXPECT_EQ(read.GETFORMALCHARGE(5), 3);
}

TEST(RxnToUncgraphs, BadCountsLineFails) {
  // A counts line with one count raises RangeError, and nothing is appended to reactants.
  StringList text = rxn({kEthanol}, {kAcetaldehyde});
  text[4] = "  1";
  StringList reactants, products;
  EXPECT_THROW(RXN_TO_UNCGRAPHS(text, reactants, products), RangeError);
  EXPECT_TRUE(reactants.empty());
}

// The InChI program of the platform reads the written union graphs.
TEST(RxnToUncgraphs, UnionGraphsAreAcceptedByTheInchiProgram) {
  if (!std::filesystem::exists("/usr/bin/inchi_main")) GTEST_SKIP() << "no /usr/bin/inchi_main";
  StringList reactants, products;
  RXN_TO_UNCGRAPHS(rxn({kEthanol, kChloride, kSodium}, {kAcetaldehyde}), reactants, products);
  // mkdtemp replaces the X's and creates the directory, so each run gets its own.
  char scratch[] = "/tmp/brisendal-inchi-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::filesystem::path dir(scratch);
  for (const auto& [name, lines] : {std::pair{"reactants", &reactants}, std::pair{"products", &products}}) {
    SCOPED_TRACE(name);
    {
      std::ofstream mol(dir / (std::string(name) + ".mol"), std::ios::binary);
      mol << lines->text("\n");
    }
    // Writes the output, log and problem files by name inside the scratch directory and discards
    // the console; the exit status must be 0, and the output must hold an InChI.
    const std::string command = "cd '" + dir.string() + "' && /usr/bin/inchi_main " + name + ".mol " + name +
                                ".txt " + name + ".log " + name + ".prb -Tabbed -NoLabels -AuxNone -SUU >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(dir / (std::string(name) + ".txt"));
    std::stringstream s;
    s << out.rdbuf();
    EXPECT_NE(s.str().find("InChI=1/"), std::string::npos) << s.str();
  }
  if (reactants.count() > 0) {
    std::ifstream out(dir / "reactants.txt");
    std::string line;
    std::getline(out, line);
    // The reactant union gives one InChI whose formula layer lists all three components.
    EXPECT_EQ(line.rfind("InChI=1/C2H6O.ClH.Na/", 0), 0u) << line;
  }
  // Reached, and the directory removed, only when no assertion above has returned early.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brisendal
