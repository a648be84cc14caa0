#include "molecule/cgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "molecule/cgr_fixtures.h"
#include "molecule/molecule_rxn.h"

namespace brisendal {
namespace {

using testing_fixtures::FixtureMol;
using testing_fixtures::rxn;

std::unique_ptr<TMoleculeRXN> cgr_of(const StringList& rxn_lines) {
  auto cgr = std::make_unique<TMoleculeRXN>();
  cgr->CREATECGRTEST(rxn_lines);
  return cgr;
}

// The code of the bond between the CGR atoms a and b, 0 for none.
int code(const TMoleculeRXN& m, int a, int b) {
  const RBond* bond = m.FINDBOND(a, b);
  return bond ? bond->B : 0;
}

int byte(const TMoleculeRXN& m, int atom, std::uint8_t slot) { return m.ATOMAT(atom).I[slot]; }

// Forward-star invariants of a built graph: arcs 1..M without gaps, targets
// ascending per atom, two arcs per bond sharing one record, no self-loop.
void expect_forward_star(const TMoleculeBase& m) {
  ASSERT_EQ(m.HEAD[1], 1u);
  ASSERT_EQ(m.HEAD[m.NX + 1], m.M + 1);
  for (Node x = 1; x <= m.NX; ++x) {
    for (ARCNUM a = m.HEAD[x]; a < m.HEAD[x + 1]; ++a) {
      const Node y = m.SUCC[a];
      EXPECT_NE(y, x);
      if (a > m.HEAD[x]) {
        EXPECT_LT(m.SUCC[a - 1], y);
      }
      EXPECT_EQ(m.FINDBOND(y, x), m.GETBOND(a));
      const RBond* b = m.GETBOND(a);
      EXPECT_TRUE((b->T == x && b->H == y) || (b->T == y && b->H == x));
    }
  }
}

// CH3-Br + OH(-) -> CH3-OH + Br(-), every atom mapped.
const std::vector<FixtureMol> kSubstitutionReactants = {
    {{{"C", 1}, {"Br", 2, 0, 0, 0, 1.5}}, {{1, 2, 1}}},
    {{{"O", 3, -1}}, {}},
};
const std::vector<FixtureMol> kSubstitutionProducts = {
    {{{"C", 1}, {"O", 3, 0, 0, 0, 1.3, 0.75}}, {{1, 2, 1}}},
    {{{"Br", 2, -1, 0, 0, 3.0}}, {}},
};

TEST(Cgr, SubstitutionFormsOneBondAndBreaksAnother) {
  const auto cgr = cgr_of(rxn(kSubstitutionReactants, kSubstitutionProducts));
  ASSERT_EQ(cgr->NX, 3);
  EXPECT_EQ(cgr->M, 4u);
  expect_forward_star(*cgr);
  EXPECT_EQ(cgr->MOLNAME(), "NoName");
  EXPECT_EQ(cgr->ATOMAT(1).S, "C");
  EXPECT_EQ(cgr->ATOMAT(2).S, "O");
  EXPECT_EQ(cgr->ATOMAT(3).S, "Br");
  EXPECT_EQ(code(*cgr, 1, 2), 23);  // 0>1
  EXPECT_EQ(cgr->FINDBOND(1, 2)->S, "0>1");
  const RBond* broken = cgr->FINDBOND(1, 3);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->B, 29);  // 1>0
  EXPECT_EQ(broken->S, "1>0");
  EXPECT_EQ(broken->T, 1);
  EXPECT_EQ(broken->H, 3);
  EXPECT_EQ(broken->I, AByt({0, 0, 0, 0}));
  // O: -1 -> 0 is a rise of one; Br: 0 -> -1 a fall of one.
  EXPECT_EQ(byte(*cgr, 2, cgr->FOFFDYNCHARGE), 1);
  EXPECT_EQ(byte(*cgr, 2, cgr->FOFFDYNATM), 1);
  EXPECT_EQ(byte(*cgr, 3, cgr->FOFFDYNCHARGE), 2);
  EXPECT_EQ(byte(*cgr, 1, cgr->FOFFDYNATM), 0);
  EXPECT_EQ(byte(*cgr, 3, cgr->FOFFATOMMAP), 2);
  EXPECT_EQ(byte(*cgr, 3, cgr->FOFFFORMALCHARGE), 5);
}

TEST(Cgr, UnchangedReactionKeepsPlainCodes) {
  const FixtureMol ethene_oxide{{{"C", 1}, {"C", 2}, {"O", 3}}, {{1, 2, 1}, {2, 3, 1}, {1, 3, 1}}};
  const FixtureMol reordered{{{"O", 3}, {"C", 2}, {"C", 1}}, {{1, 2, 1}, {2, 3, 1}, {1, 3, 1}}};
  const auto cgr = cgr_of(rxn({ethene_oxide}, {reordered}));
  ASSERT_EQ(cgr->NX, 3);
  EXPECT_EQ(cgr->M, 6u);
  expect_forward_star(*cgr);
  for (auto [a, b] : {std::pair{1, 2}, std::pair{2, 3}, std::pair{1, 3}}) {
    EXPECT_EQ(code(*cgr, a, b), 1);
    EXPECT_EQ(cgr->FINDBOND(a, b)->S, "-");
  }
  for (int a = 1; a <= 3; ++a) EXPECT_EQ(byte(*cgr, a, cgr->FOFFDYNATM), 0);
  EXPECT_EQ(cgr->ATOMAT(1).S, "O");
}

TEST(Cgr, BondOrderChanges) {
  const FixtureMol before{{{"C", 1}, {"C", 2}, {"C", 3}, {"C", 4}, {"C", 5}},
                          {{1, 2, 2}, {2, 3, 1}, {3, 4, 1}, {4, 5, 4}}};
  const FixtureMol after{{{"C", 1}, {"C", 2}, {"C", 3}, {"C", 4}, {"C", 5}},
                         {{1, 2, 1}, {2, 3, 2}, {3, 4, 4}, {4, 5, 8}}};
  const auto cgr = cgr_of(rxn({before}, {after}));
  EXPECT_EQ(code(*cgr, 1, 2), 40);  // 2>1
  EXPECT_EQ(code(*cgr, 2, 3), 35);  // 1>2
  EXPECT_EQ(code(*cgr, 3, 4), 37);  // 1>4
  EXPECT_EQ(code(*cgr, 4, 5), 99);  // 4 -> 8 is not a listed change
  EXPECT_EQ(cgr->FINDBOND(4, 5)->S, "YY");
}

TEST(Cgr, ChargeRadicalAndIsotopeChanges) {
  struct Case {
    const char* what;
    testing_fixtures::FixtureAtom before, after;
    int dyncharge, dynradical, dynisotope, dynatom;
  };
  const Case cases[] = {
      {"neutral to +1", {"N", 1}, {"N", 1, 1}, 1, 0, 0, 1},
      {"-1 to neutral", {"O", 1, -1}, {"O", 1}, 1, 0, 0, 1},
      {"neutral to -1", {"O", 1}, {"O", 1, -1}, 2, 0, 0, 1},
      {"+3 to -3", {"N", 1, 3}, {"N", 1, -3}, 12, 0, 0, 1},
      {"radical appears", {"C", 1}, {"C", 1, 0, 0, 2}, 0, 3, 0, 1},
      {"isotope equal to the truncated weight", {"C", 1}, {"C", 1, 0, 12}, 0, 0, 0, 0},
      {"isotope one above it", {"C", 1}, {"C", 1, 0, 13}, 0, 0, 1, 1},
      {"heavy chlorine to light", {"Cl", 1, 0, 37}, {"Cl", 1}, 0, 0, 4, 1},
      {"element changed by a mapping error", {"C", 1}, {"N", 1}, 0, 0, 3, 1},
  };
  for (const Case& c : cases) {
    const auto cgr = cgr_of(rxn({{{c.before}, {}}}, {{{c.after}, {}}}));
    ASSERT_EQ(cgr->NX, 1) << c.what;
    EXPECT_EQ(byte(*cgr, 1, cgr->FOFFDYNCHARGE), c.dyncharge) << c.what;
    EXPECT_EQ(byte(*cgr, 1, cgr->FOFFDYNRADICAL), c.dynradical) << c.what;
    EXPECT_EQ(byte(*cgr, 1, cgr->FOFFDYNISOTOPE), c.dynisotope) << c.what;
    EXPECT_EQ(byte(*cgr, 1, cgr->FOFFDYNATM), c.dynatom) << c.what;
  }
}

TEST(Cgr, DoubletChargeCodeCountsAsNoCharge) {
  StringList text = rxn({{{{"C", 1}}, {}}}, {{{{"C", 1}}, {}}});
  // The reactant carbon's atom block charge column (37-39) holds code 4.
  const int line = text.index_of_exact("$MOL") + 5;
  text[line].replace(36, 3, "  4");
  const auto cgr = cgr_of(text);
  EXPECT_EQ(byte(*cgr, 1, cgr->FOFFDYNCHARGE), 0);
  EXPECT_EQ(byte(*cgr, 1, cgr->FOFFDYNATM), 0);
}

TEST(Cgr, ChangeBeyondAByteIsARangeError) {
  // Hydrogen (weight 1) becomes an atom of mass 200: a change of +199.
  EXPECT_THROW(cgr_of(rxn({{{{"H", 1}}, {}}}, {{{{"H", 1, 0, 200}}, {}}})), RangeError);
}

// Regression: the map tables were as long as each side's atom count, so a
// leaving group with map numbers above the product atom count failed.
TEST(Cgr, MapNumbersAboveTheSideAtomCountAreValid) {
  // CH3-C(=O)-O-CH3 + Na(+) OH(-) -> CH3-C(=O)-O(-) [the ester oxygen leaves]
  const FixtureMol ester{{{"C", 1}, {"O", 2}, {"C", 3}, {"O", 4}, {"C", 5}},
                         {{1, 2, 1}, {2, 3, 1}, {3, 4, 2}, {3, 5, 1}}};
  const FixtureMol sodium{{{"Na", 200, 1}}, {}};
  const FixtureMol hydroxide{{{"O", 121, -1}}, {}};
  const FixtureMol acetate{{{"C", 5}, {"C", 3}, {"O", 4}, {"O", 121, -1}}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}};
  const auto cgr = cgr_of(rxn({ester, sodium, hydroxide}, {acetate}));
  ASSERT_EQ(cgr->NX, 4);
  expect_forward_star(*cgr);
  EXPECT_EQ(code(*cgr, 1, 2), 1);
  EXPECT_EQ(code(*cgr, 2, 3), 2);
  EXPECT_EQ(code(*cgr, 2, 4), 23);  // the hydroxide's bond is formed
  EXPECT_EQ(cgr->M, 6u);            // the bonds to the leaving methoxy group vanish
  EXPECT_EQ(byte(*cgr, 4, cgr->FOFFDYNATM), 0);
}

// Regression: a reactant bond whose ends meet in one product atom, or have
// no product atom, made a self-loop or a bond to atom 0.
TEST(Cgr, ReactantBondWithoutTwoProductEndsIsSkipped) {
  // Two unmapped reactant atoms (map 0) bonded to each other: both stand for
  // the one unmapped product atom. The mapped H-H leaves the reaction.
  const FixtureMol reactant{{{"C", 1}, {"O", 0}, {"N", 0}}, {{1, 2, 1}, {2, 3, 1}}};
  const FixtureMol hydrogen{{{"H", 7}, {"H", 8}}, {{1, 2, 1}}};
  const FixtureMol product{{{"C", 1}, {"N", 0}}, {{1, 2, 1}}};
  const auto cgr = cgr_of(rxn({reactant, hydrogen}, {product}));
  ASSERT_EQ(cgr->NX, 2);
  EXPECT_EQ(cgr->M, 2u);
  expect_forward_star(*cgr);
  // The product N stands for the last unmapped reactant atom (N), which was
  // not bonded to C: formed. The reactant C-O lands on that same pair; the
  // O-N bond would be a loop on the product N and is skipped.
  EXPECT_EQ(code(*cgr, 1, 2), 23);
}

TEST(Cgr, PartlyMappedReactionPairsTheLastUnmappedAtoms) {
  const FixtureMol reactant{{{"C", 1}, {"C", 0}, {"O", 0}}, {{1, 2, 1}, {2, 3, 2}}};
  const FixtureMol product{{{"C", 1}, {"O", 0}, {"C", 0}}, {{1, 3, 1}, {3, 2, 1}}};
  const auto cgr = cgr_of(rxn({reactant}, {product}));
  ASSERT_EQ(cgr->NX, 3);
  expect_forward_star(*cgr);
  // Every unmapped product atom is compared with the reactant O (the last
  // unmapped reactant atom): product C3 is an O->C change.
  EXPECT_EQ(byte(*cgr, 3, cgr->FOFFDYNISOTOPE), 6);  // 15 -> 12: a fall of 3
  EXPECT_EQ(code(*cgr, 1, 3), 23);  // C1 and the reactant O were not bonded
  EXPECT_EQ(code(*cgr, 2, 3), 23);  // both ends stand for the reactant O
  // Reactant bonds to unmapped atoms end on the last unmapped product atom (C3).
  EXPECT_EQ(cgr->M, 4u);
}

TEST(Cgr, ProductAtomWithoutReactantPartnerHasNoChangeAndFormedBonds) {
  const FixtureMol reactant{{{"C", 1}, {"C", 2}}, {{1, 2, 1}}};
  const FixtureMol product{{{"C", 1}, {"C", 2}, {"N", 9, 1}}, {{1, 2, 1}, {2, 3, 1}}};
  const auto cgr = cgr_of(rxn({reactant}, {product}));
  ASSERT_EQ(cgr->NX, 3);
  EXPECT_EQ(code(*cgr, 1, 2), 1);
  EXPECT_EQ(code(*cgr, 2, 3), 23);
  for (std::uint8_t slot : {cgr->FOFFDYNATM, cgr->FOFFDYNCHARGE, cgr->FOFFDYNISOTOPE}) {
    EXPECT_EQ(byte(*cgr, 3, slot), 0);
  }
  EXPECT_EQ(byte(*cgr, 3, cgr->FOFFFORMALCHARGE), 3);
}

TEST(Cgr, IonPairInEitherOrderGivesEveryAtomAndBond) {
  const FixtureMol chloride{{{"Cl", 4, -1}}, {}};
  const FixtureMol ammonium{{{"N", 1, 1}, {"C", 2}, {"C", 3}}, {{1, 2, 1}, {2, 3, 1}}};
  for (bool ion_first : {true, false}) {
    const std::vector<FixtureMol> side =
        ion_first ? std::vector<FixtureMol>{chloride, ammonium} : std::vector<FixtureMol>{ammonium, chloride};
    std::vector<std::unique_ptr<TMoleculeRXN>> mols;
    for (const FixtureMol& f : side) {
      mols.push_back(std::make_unique<TMoleculeRXN>());
      mols.back()->LOADSDF(testing_fixtures::molfile(f));
    }
    TMoleculeRXN union_graph;
    union_graph.CREATEUNCGRAPH(mols);
    ASSERT_EQ(union_graph.NX, 4);
    EXPECT_EQ(union_graph.M, 4u);
    expect_forward_star(union_graph);
    const int n = ion_first ? 2 : 1;  // the nitrogen's number
    EXPECT_EQ(union_graph.ATOMAT(n).S, "N");
    EXPECT_EQ(union_graph.ATOMAT(ion_first ? 1 : 4).S, "Cl");
    EXPECT_EQ(code(union_graph, n, n + 1), 1);
    EXPECT_EQ(code(union_graph, n + 1, n + 2), 1);

    const auto cgr = cgr_of(rxn(side, {chloride, ammonium}));
    EXPECT_EQ(cgr->NX, 4);
    EXPECT_EQ(cgr->M, 4u);
    for (int a = 1; a <= 4; ++a) EXPECT_EQ(byte(*cgr, a, cgr->FOFFDYNATM), 0) << a;
  }
}

TEST(Cgr, ZeroReactantsOrZeroProducts) {
  const FixtureMol ethanol{{{"C", 1}, {"C", 2}, {"O", 3}}, {{1, 2, 1}, {2, 3, 1}}};
  const auto only_products = cgr_of(rxn({}, {ethanol}));
  ASSERT_EQ(only_products->NX, 3);
  EXPECT_EQ(code(*only_products, 1, 2), 23);
  EXPECT_EQ(code(*only_products, 2, 3), 23);
  expect_forward_star(*only_products);
  const auto only_reactants = cgr_of(rxn({ethanol}, {}));
  EXPECT_EQ(only_reactants->NX, 0);
  EXPECT_EQ(only_reactants->M, 0u);
  EXPECT_EQ(only_reactants->HEAD[1], 1u);
}

TEST(Cgr, SeveralBondsBrokenAndFormed) {
  // Diels-Alder: butadiene + ethene -> cyclohexene.
  const FixtureMol diene{{{"C", 1}, {"C", 2}, {"C", 3}, {"C", 4}}, {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}}};
  const FixtureMol ene{{{"C", 5}, {"C", 6}}, {{1, 2, 2}}};
  const FixtureMol ring{{{"C", 6}, {"C", 5}, {"C", 4}, {"C", 3}, {"C", 2}, {"C", 1}},
                        {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 2}, {5, 6, 1}, {6, 1, 1}}};
  const auto cgr = cgr_of(rxn({diene, ene}, {ring}));
  ASSERT_EQ(cgr->NX, 6);
  EXPECT_EQ(cgr->M, 12u);
  expect_forward_star(*cgr);
  EXPECT_EQ(code(*cgr, 1, 2), 40);  // C6=C5 -> single
  EXPECT_EQ(code(*cgr, 2, 3), 23);  // C5-C4 formed
  EXPECT_EQ(code(*cgr, 3, 4), 40);
  EXPECT_EQ(code(*cgr, 4, 5), 35);
  EXPECT_EQ(code(*cgr, 5, 6), 40);
  EXPECT_EQ(code(*cgr, 6, 1), 23);
}

TEST(Cgr, BadRxnTextFailsWithItsError) {
  StringList text = rxn(kSubstitutionReactants, kSubstitutionProducts);
  text[4] = "  2";
  EXPECT_THROW(cgr_of(text), RangeError);
  text[4] = "  2  2";
  text.erase(text.count() - 1);  // the last "M  END"
  EXPECT_THROW(cgr_of(text), ListError);
}

TEST(Cgr, MoreThanTheAtomLimitOnASideIsARangeError) {
  FixtureMol big;
  for (int i = 0; i < 200; ++i) big.atoms.push_back({"C"});
  EXPECT_THROW(cgr_of(rxn({}, {big, big})), RangeError);
}

}  // namespace
}  // namespace brisendal
