// Every generator on the CGR of cyclopropanol oxidised to cyclopropanone:
// a ring of three carbons (single bonds) and the oxygen on carbon 1, whose
// bond goes from single to double ("1>2"). Strings and counts derived by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_fixtures.h"

namespace brisendal {
namespace {

using genfix::Counts;
using genfix::Gen;

constexpr const char* kCyclopropanoneCgr = R"MOL(cyclopropanone CGR
  brisendal

  4  4  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.5000    0.8660    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
  1  3  1  0  0  0  0
  1  4  8  0  0  0  0
M  SAL   1  2   1   4
M  SDT   1 dynbond
M  SED   1 1>2
M  END
)MOL";

struct Row {
  Gen gen;
  Counts expected;
};

TEST(GeneratorFixture, CyclopropanoneCgrWindowTwoToFour) {
  const std::vector<Row> rows = {
      {Gen::AtmCnt, {{"C", 3}, {"O", 1}}},
      {Gen::ShrtPthAtm, {{"CC", 3}, {"CCO", 2}, {"CO", 1}}},
      {Gen::AllPathAtm, {{"CC", 3}, {"CCC", 3}, {"CO", 1}, {"CCO", 2}, {"CCCO", 2}}},
      {Gen::ShrtPthBnd, {{"-", 3}, {"1>2", 1}, {"-1>2", 2}}},
      {Gen::AllPathBond, {{"-", 3}, {"--", 3}, {"1>2", 1}, {"-1>2", 2}, {"--1>2", 2}}},
      {Gen::ShrtPthAtmBnd, {{"C-C", 3}, {"C-C1>2O", 2}, {"C1>2O", 1}}},
      {Gen::AllPathAtmBond,
       {{"C-C", 3}, {"C-C-C", 3}, {"C1>2O", 1}, {"C-C1>2O", 2}, {"C-C-C1>2O", 2}}},
      {Gen::ShrtPthAtmPair, {{"C1C", 3}, {"C2O", 2}, {"C1O", 1}}},
      {Gen::ShrtPthAtmBndPair, {{"C-1-C", 3}, {"C-21>2O", 2}, {"C1>211>2O", 1}}},
  };
  auto mol = genfix::load(kCyclopropanoneCgr);
  ASSERT_EQ(mol->READPNX(), 4);
  for (const auto& row : rows) {
    genfix::Settings s;
    s.lmin = 2;
    s.lmax = 4;
    EXPECT_EQ(genfix::run(row.gen, *mol, s), row.expected) << genfix::name_of(row.gen);
  }
}

// Order of first appearance: pairs (a, b) with a < b in order, then paths in
// search order.
TEST(GeneratorFixture, VocabularyOrderFollowsThePairs) {
  auto mol = genfix::load(kCyclopropanoneCgr);
  FragmentVocabulary v;
  genfix::Settings s;
  auto f = genfix::make(Gen::ShrtPthAtmBnd, &v, s);
  f->MOLTOFRGLST(*mol);
  EXPECT_EQ(v.names(), (std::vector<std::string>{"C-C", "C1>2O", "C-C1>2O"}));
  // A second structure adds to the same entries and appends nothing.
  f->MOLTOFRGLST(*mol);
  EXPECT_EQ(v.counts(), (std::vector<std::int32_t>{6, 2, 4}));
  EXPECT_TRUE(f->COLORPERATOM().empty());
}

TEST(GeneratorFixture, WindowBounds) {
  auto mol = genfix::load(kCyclopropanoneCgr);
  for (const Gen g : genfix::path_generators()) {
    genfix::Settings s;
    s.lmin = 3;
    s.lmax = 2;  // LENMIN above LENMAX
    EXPECT_TRUE(genfix::run(g, *mol, s).empty()) << genfix::name_of(g);
    s.lmin = 0;
    s.lmax = 1;  // no path of one atom between two atoms
    EXPECT_TRUE(genfix::run(g, *mol, s).empty()) << genfix::name_of(g);
  }
  // LENMIN 1 behaves as LENMIN 2.
  for (const Gen g : genfix::path_generators()) {
    genfix::Settings one;
    one.lmin = 1;
    genfix::Settings two;
    two.lmin = 2;
    EXPECT_EQ(genfix::run(g, *mol, one), genfix::run(g, *mol, two)) << genfix::name_of(g);
  }
  // Window 3..3: only three-atom shortest paths.
  genfix::Settings s;
  s.lmin = 3;
  s.lmax = 3;
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtm, *mol, s), (Counts{{"CCO", 2}}));
  EXPECT_EQ(genfix::run(Gen::AllPathAtm, *mol, s), (Counts{{"CCC", 3}, {"CCO", 2}}));
}

TEST(GeneratorFixture, NoColourKeysWritesNothing) {
  auto mol = genfix::load(kCyclopropanoneCgr);
  for (const Gen g : genfix::all_generators()) {
    genfix::Settings s;
    s.keys.clear();
    EXPECT_TRUE(genfix::run(g, *mol, s).empty()) << genfix::name_of(g);
  }
}

TEST(GeneratorFixture, StrictModeCountsOnlyKnownStrings) {
  auto mol = genfix::load(kCyclopropanoneCgr);
  FragmentVocabulary v;
  v.append("CCO", 0);
  genfix::Settings s;
  s.strict = true;
  auto f = genfix::make(Gen::ShrtPthAtm, &v, s);
  f->MOLTOFRGLST(*mol);
  EXPECT_EQ(v.names(), (std::vector<std::string>{"CCO"}));
  EXPECT_EQ(v.COUNT(0), 2);
  EXPECT_TRUE(f->NEWFRG());
}

}  // namespace
}  // namespace brisendal
