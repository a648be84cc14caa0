// Atom labels and fragment weights: suffixes, charge texts, dynamic atoms,
// colour keys with microspecies weights.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/checked_int.h"
#include "gen_fixtures.h"
#include "molecule/molfile_fixtures.h"

namespace brisendal {
namespace {

using fixtures::AtomSpec;
using fixtures::BondSpec;
using genfix::Counts;
using genfix::Gen;

// Atom labels as TAtmCnt counts them.
Counts atom_labels(const StringList& molfile, genfix::Settings s) {
  auto mol = genfix::load(molfile);
  return genfix::run(Gen::AtmCnt, *mol, s);
}

genfix::Settings all_suffixes() {
  genfix::Settings s;
  s.charges = s.radicals = s.isotopes = true;
  s.markatom = 3;
  return s;
}

TEST(AtomLabels, SuffixesInTheirFixedOrder) {
  // Atom 1 carries every piece: dynamic charge, radical and isotope texts,
  // then charge, radical, isotope and mark suffixes.
  const StringList m = fixtures::molfile(
      {{.symbol = "C", .charge = 3, .mark = 1}, {.symbol = "N"}, {.symbol = "Cl"}}, {},
      {"M  RAD  2   1   2   2   2", "M  ISO  1   1  13", "M  SAL   1  1   1",
       "M  SDT   1 dyncharge", "M  SED   1 c+1", "M  SAL   2  1   1", "M  SDT   2 dynradical",
       "M  SED   2 r+1", "M  SAL   3  1   1", "M  SDT   3 dynisotope", "M  SED   3 i-1"});
  EXPECT_EQ(atom_labels(m, all_suffixes()),
            (Counts{{"Cc+1r+1i-1&FC+1&&RA2&&IS13&&MA&", 1}, {"N&RA2&", 1}, {"Cl", 1}}));
  // Options off: only the dynamic texts stay.
  EXPECT_EQ(atom_labels(m, {}), (Counts{{"Cc+1r+1i-1", 1}, {"N", 1}, {"Cl", 1}}));
}

TEST(AtomLabels, MarkSuffixOnlyForMarkAtomThree) {
  const StringList m = fixtures::molfile({{.symbol = "C", .mark = 1}, {.symbol = "C", .mark = 2}}, {});
  for (int markatom = 0; markatom <= 5; ++markatom) {
    genfix::Settings s;
    s.markatom = markatom;
    // Mark byte 2 is not a mark; no value removes atoms from the count.
    const Counts expected = markatom == 3 ? Counts{{"C&MA&", 1}, {"C", 1}} : Counts{{"C", 2}};
    EXPECT_EQ(atom_labels(m, s), expected) << "MarkAtom " << markatom;
  }
}

TEST(AtomLabels, ChargeTexts) {
  struct Case {
    std::string chg_line;  // "M  CHG" entry value for atom 1, "" for none
    int column_code;       // charge code of the atom line
    std::string label;
  };
  const std::vector<Case> cases = {
      {"", 1, "C&FC+3&"},  {"", 2, "C&FC+2&"},  {"", 3, "C&FC+1&"}, {"", 4, "C&FCR&"},
      {"", 5, "C&FC-1&"},  {"", 6, "C&FC-2&"},  {"", 7, "C&FC-3&"}, {"", 0, "C"},
      {"  5", 0, "C&FC&"},   // +5: code 8, no charge text
      {" -5", 0, "C&FC&"},   // -5: code 9
      {"  1", 5, "C&FC+1&"}, // the property line overrides the atom line
  };
  for (const auto& c : cases) {
    std::vector<std::string> tail;
    if (!c.chg_line.empty()) tail.push_back("M  CHG  1   1 " + c.chg_line);
    const StringList m = fixtures::molfile({{.symbol = "C", .charge = c.column_code}}, {}, tail);
    genfix::Settings s;
    s.charges = true;
    EXPECT_EQ(atom_labels(m, s), (Counts{{c.label, 1}})) << c.label;
  }
}

TEST(AtomLabels, DynamicAtomSymbolTextWithChargeSuffix) {
  // The reader appends the dynamic-atom word to the symbol text.
  const StringList m = fixtures::molfile(
      {{.symbol = "O"}, {.symbol = "C"}}, {{.t = 1, .h = 2, .type = 1}},
      {"M  CHG  1   1  -1", "M  SAL   1  1   1", "M  SDT   1 dynatom", "M  SED   1 c-1"});
  genfix::Settings s;
  s.charges = true;
  EXPECT_EQ(atom_labels(m, s), (Counts{{"Oc-1&FC-1&", 1}, {"C", 1}}));
  auto mol = genfix::load(m);
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtmBnd, *mol, s), (Counts{{"C-Oc-1&FC-1&", 1}}));
}

// Regression: under the colour key "Default" the symbol text is one label; a
// "/" in it does not split the atom into several.
TEST(AtomLabels, DefaultKeyKeepsASlashInTheSymbolText) {
  const StringList m = fixtures::molfile({{.symbol = "C/N"}}, {});
  EXPECT_EQ(atom_labels(m, {}), (Counts{{"C/N", 1}}));
}

TEST(AtomLabels, MicrospeciesAlternativesAndUnlabelledAtoms) {
  const StringList m = fixtures::molfile(fixtures::carbons(3), {});
  genfix::Settings s;
  s.keys = {"ms"};
  s.microspecies = {{"ms", "2 2:C/N"}};
  // Atoms 1 and 3 have no label; atom 2 has two alternatives; weight 2.
  EXPECT_EQ(atom_labels(m, s), (Counts{{"\xC2\xA7", 4}, {"C", 2}, {"N", 2}}));
  s.microspecies = {{"ms", "? 1:C/C"}};
  EXPECT_EQ(atom_labels(m, s), (Counts{{"C", 2}, {"\xC2\xA7", 2}}));
}

// Regression: the label lists follow the size of each structure instead of
// growing with every structure.
TEST(AtomLabels, LabelListsAreSizedPerStructure) {
  FragmentVocabulary v;
  auto f = genfix::make(Gen::AtmCnt, &v);
  auto big = genfix::load(fixtures::molfile(fixtures::carbons(5), {}));
  auto small = genfix::load(fixtures::molfile(fixtures::carbons(2), {}));
  for (int k = 0; k < 3; ++k) {
    f->MOLTOFRGLST(*big);
    EXPECT_EQ(f->COLORPERATOM().size(), 6u);
    f->MOLTOFRGLST(*small);
    EXPECT_EQ(f->COLORPERATOM().size(), 3u);
  }
  EXPECT_EQ(v.COUNT(0), 21);
}

TEST(AtomLabels, EmptyMoleculeAddsNothing) {
  auto mol = genfix::load(fixtures::molfile({}, {}));
  for (const Gen g : genfix::all_generators()) {
    EXPECT_TRUE(genfix::run(g, *mol).empty()) << genfix::name_of(g);
  }
}

StringList cco_chain() {
  return fixtures::molfile({{.symbol = "C"}, {.symbol = "C"}, {.symbol = "O"}},
                           {{.t = 1, .h = 2}, {.t = 2, .h = 3}});
}

// Window 2..3, colour keys "Default" and "ms".
genfix::Settings two_keys() {
  genfix::Settings s;
  s.lmin = 2;
  s.lmax = 3;
  s.keys = {"Default", "ms"};
  return s;
}

// Chain C1-C2-O3 (single bonds) under two colour keys: "Default" (weight 1)
// and a microspecies key of weight 3 that labels the atoms alike.
TEST(FragmentWeights, TwoColourKeys) {
  auto mol = genfix::load(cco_chain());
  genfix::Settings s = two_keys();
  s.microspecies = {{"ms", "3 1:C 2:C 3:O"}};
  struct Row {
    Gen gen;
    Counts expected;
  };
  const std::vector<Row> rows = {
      {Gen::AtmCnt, {{"C", 8}, {"O", 4}}},
      {Gen::ShrtPthAtm, {{"CC", 4}, {"CO", 4}, {"CCO", 4}}},
      {Gen::AllPathAtm, {{"CC", 4}, {"CO", 4}, {"CCO", 4}}},
      {Gen::ShrtPthBnd, {{"-", 4}, {"--", 2}}},
      {Gen::AllPathBond, {{"-", 4}, {"--", 2}}},
      {Gen::ShrtPthAtmBnd, {{"C-C", 4}, {"C-O", 4}, {"C-C-O", 4}}},
      {Gen::AllPathAtmBond, {{"C-C", 4}, {"C-O", 4}, {"C-C-O", 4}}},
      {Gen::ShrtPthAtmPair, {{"C1C", 4}, {"C1O", 4}, {"C2O", 4}}},
      {Gen::ShrtPthAtmBndPair, {{"C-1-C", 4}, {"C-1-O", 4}, {"C-2-O", 4}}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(genfix::run(row.gen, *mol, s), row.expected) << genfix::name_of(row.gen);
  }
}

// An atom with an empty label ("2:") writes nothing for that key only.
TEST(FragmentWeights, EmptyLabelListSilencesOneKeyOnly) {
  auto mol = genfix::load(cco_chain());
  genfix::Settings s = two_keys();
  s.microspecies = {{"ms", "3 1:C 2: 3:O"}};
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtm, *mol, s), (Counts{{"CC", 1}, {"CO", 1}, {"CCO", 1}}));
  EXPECT_EQ(genfix::run(Gen::AtmCnt, *mol, s), (Counts{{"C", 5}, {"O", 4}}));
  // The pair form reads only the end atoms: the path 1..3 still counts for "ms".
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtmPair, *mol, s),
            (Counts{{"C1C", 1}, {"C1O", 1}, {"C2O", 4}}));
  // The bond form reads no label at all.
  EXPECT_EQ(genfix::run(Gen::ShrtPthBnd, *mol, s), (Counts{{"-", 4}, {"--", 2}}));
}

TEST(FragmentWeights, ZeroAndNegativeWeights) {
  auto mol = genfix::load(fixtures::molfile({{.symbol = "C"}, {.symbol = "O"}}, {{.t = 1, .h = 2}}));
  genfix::Settings s;
  s.keys = {"zero", "neg"};
  s.microspecies = {{"zero", "0 1:C 2:O"}, {"neg", "-2 1:C 2:O"}};
  FragmentVocabulary v;
  auto f = genfix::make(Gen::ShrtPthAtm, &v, s);
  f->MOLTOFRGLST(*mol);
  EXPECT_EQ(v.names(), (std::vector<std::string>{"CO"}));
  EXPECT_EQ(v.COUNT(0), -2);
}

// Alternatives: the first labelled atom's varies slowest, each string the
// smaller of its readings.
TEST(FragmentWeights, LabelChoicesInOrder) {
  auto mol = genfix::load(fixtures::molfile(fixtures::carbons(3), {{.t = 1, .h = 2}, {.t = 2, .h = 3}}));
  genfix::Settings s;
  s.lmin = 2;
  s.lmax = 2;
  s.keys = {"ms"};
  s.microspecies = {{"ms", "? 1:N/P 2:O/S"}};
  FragmentVocabulary v;
  auto f = genfix::make(Gen::ShrtPthAtmBnd, &v, s);
  f->MOLTOFRGLST(*mol);
  // Pair (1,2) first, then (2,3) with atom 3 unlabelled.
  EXPECT_EQ(v.names(), (std::vector<std::string>{"N-O", "N-S", "O-P", "P-S", "O-\xC2\xA7",
                                                 "S-\xC2\xA7"}));
  FragmentVocabulary w;
  s.lmax = 3;
  s.lmin = 3;
  auto pair = genfix::make(Gen::ShrtPthAtmPair, &w, s);
  s.microspecies = {};
  auto mol2 = genfix::load(fixtures::molfile(fixtures::carbons(3), {{.t = 1, .h = 2}, {.t = 2, .h = 3}}));
  pair->COLORHASH().clear();
  pair->COLORHASH().add("ms", "? 1:N/P 3:O/S");
  pair->MOLTOFRGLST(*mol2);
  EXPECT_EQ(w.names(), (std::vector<std::string>{"N2O", "N2S", "O2P", "P2S"}));
}

// A microspecies weight that is not a number stops the structure with the
// label table's error; the strings of earlier pairs stay counted.
TEST(FragmentWeights, BadMicrospeciesWeightPropagates) {
  auto mol = genfix::load(cco_chain());
  genfix::Settings s = two_keys();
  s.microspecies = {{"ms", "x 1:C"}};
  for (const Gen g : {Gen::AtmCnt, Gen::ShrtPthAtm, Gen::AllPathAtmBond, Gen::ShrtPthAtmPair}) {
    FragmentVocabulary v;
    auto f = genfix::make(g, &v, s);
    testing::internal::CaptureStdout();
    try {
      f->MOLTOFRGLST(*mol);
      ADD_FAILURE() << genfix::name_of(g);
    } catch (const ConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("could not recognise weight format"), std::string::npos);
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Error - could not recognise weight format of microspecies: should be either "
                  "\"?\" or an integer"),
              std::string::npos);
  }
  // The bond form reads no labels, so the weight is never read.
  EXPECT_EQ(genfix::run(Gen::ShrtPthBnd, *mol, s), (Counts{{"-", 4}, {"--", 2}}));
}

TEST(AddFragment, MolfileLinesEntryPoint) {
  FragmentVocabulary v;
  TShrtPthAtm g(&v);
  g.LENMIN(2);
  g.LENMAX(3);
  g.COLORKEYS().add("Default");
  g.SDFTOFRGLST(cco_chain());
  EXPECT_EQ(v.names(), (std::vector<std::string>{"CC", "CCO", "CO"}));
}

TEST(AddFragment, NewKnownStrictAndOverflow) {
  FragmentVocabulary v;
  TAtmCnt g(&v);
  EXPECT_EQ(g.ADDFRAGMENT("C", 2), 0);
  EXPECT_TRUE(g.NEWFRG());
  g.NEWFRG(false);
  EXPECT_EQ(g.ADDFRAGMENT("C", 3), 0);
  EXPECT_FALSE(g.NEWFRG());
  EXPECT_EQ(g.ADDFRAGMENT("c", 1), 1);
  EXPECT_EQ(v.COUNT(0), 5);
  g.STRICTFRG(true);
  g.NEWFRG(false);
  EXPECT_EQ(g.ADDFRAGMENT("N", 1), -1);
  EXPECT_TRUE(g.NEWFRG());
  EXPECT_EQ(v.count(), 2);
  EXPECT_EQ(g.ADDFRAGMENT("C", -5), 0);
  EXPECT_EQ(v.COUNT(0), 0);
  EXPECT_EQ(g.ADDFRAGMENT("C", 2147483647), 0);
  EXPECT_THROW(g.ADDFRAGMENT("C", 1), IntOverflowError);
}

TEST(AddFragment, ByteWiseComparison) {
  const StringList l = {"(C)", "(CC)", "(N)", "(CO)", "c", "C", "\xC2\xA7"};
  EXPECT_LT(TSLCOMPARESTR(l, 0, 1), 0);
  EXPECT_GT(TSLCOMPARESTR(l, 2, 3), 0);
  EXPECT_GT(TSLCOMPARESTR(l, 4, 5), 0);  // upper case before lower case
  EXPECT_GT(TSLCOMPARESTR(l, 6, 4), 0);  // unsigned bytes
  EXPECT_EQ(TSLCOMPARESTR(l, 5, 5), 0);
}

}  // namespace
}  // namespace brisendal
