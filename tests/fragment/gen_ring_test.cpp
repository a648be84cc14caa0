// Rings and long chains: equal-cost shortest paths, every simple path, long
// distances, ring-bond texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_fixtures.h"
#include "molecule/molfile_fixtures.h"

namespace brisendal {
namespace {

using fixtures::BondSpec;
using genfix::Counts;
using genfix::Gen;

// Six carbons in a ring, bond k from atom k to atom k % 6 + 1; `double_bond`
// (1-based bond number) is double, the others single.
StringList six_ring(int double_bond = 0) {
  std::vector<BondSpec> bonds;
  for (int k = 1; k <= 6; ++k) bonds.push_back({.t = k, .h = k % 6 + 1, .type = k == double_bond ? 2 : 1});
  return fixtures::molfile(fixtures::carbons(6), bonds);
}

TEST(RingPaths, SixRingOppositeAtomsAndNeighbours) {
  auto mol = genfix::load(six_ring());
  genfix::Settings s;
  s.lmin = 2;
  s.lmax = 6;
  // Shortest paths: 6 bonded pairs, 6 pairs two bonds apart, 3 opposite
  // pairs joined by two paths each.
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtm, *mol, s), (Counts{{"CC", 6}, {"CCC", 6}, {"CCCC", 6}}));
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtmPair, *mol, s), (Counts{{"C1C", 6}, {"C2C", 6}, {"C3C", 6}}));
  // Every simple path: each pair also by the other way round the ring.
  EXPECT_EQ(genfix::run(Gen::AllPathAtm, *mol, s),
            (Counts{{"CC", 6}, {"CCC", 6}, {"CCCC", 6}, {"CCCCC", 6}, {"CCCCCC", 6}}));
  s.lmax = 5;
  EXPECT_EQ(genfix::run(Gen::AllPathAtm, *mol, s),
            (Counts{{"CC", 6}, {"CCC", 6}, {"CCCC", 6}, {"CCCCC", 6}}));
}

TEST(RingPaths, TwoShortestPathsWithDifferentEndBonds) {
  // Bond 1 (atoms 1-2) double: the two paths from 1 to 4 start differently.
  auto mol = genfix::load(six_ring(1));
  genfix::Settings s;
  s.lmin = 4;
  s.lmax = 4;
  const Counts got = genfix::run(Gen::ShrtPthAtmBndPair, *mol, s);
  // Pair (1,4): 1=2-3-4 reads C=3-C forwards and C-3=C backwards (smaller),
  // 1-6-5-4 gives C-3-C; pair (2,5): 2-3-4-5 gives C-3-C, 2=1-6-5 C-3=C;
  // pair (3,6): 3-2=1-6 and 3-4-5-6 both C-3-C.
  EXPECT_EQ(got, (Counts{{"C-3-C", 4}, {"C-3=C", 2}}));
  // 3-2=1-6 reads C-C=C-C both ways.
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtmBnd, *mol, s),
            (Counts{{"C-C-C-C", 3}, {"C-C-C=C", 2}, {"C-C=C-C", 1}}));
}

TEST(RingPaths, LongDistanceIsWrittenInFull) {
  std::vector<BondSpec> bonds;
  for (int k = 1; k < 11; ++k) bonds.push_back({.t = k, .h = k + 1});
  std::vector<fixtures::AtomSpec> atoms = fixtures::carbons(11);
  atoms.back().symbol = "O";
  auto mol = genfix::load(fixtures::molfile(atoms, bonds));
  genfix::Settings s;
  s.lmin = 11;
  s.lmax = 11;
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtmPair, *mol, s), (Counts{{"C10O", 1}}));
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtmBndPair, *mol, s), (Counts{{"C-10-O", 1}}));
}

TEST(RingPaths, TreeTwinsAgree) {
  auto mol = genfix::load(fixtures::molfile(
      {{.symbol = "C"}, {.symbol = "C"}, {.symbol = "O"}, {.symbol = "N"}, {.symbol = "Cl"}},
      {{.t = 1, .h = 2}, {.t = 2, .h = 3, .type = 2}, {.t = 2, .h = 4}, {.t = 4, .h = 5}}));
  for (int lmax = 2; lmax <= 5; ++lmax) {
    genfix::Settings s;
    s.lmax = lmax;
    EXPECT_EQ(genfix::run(Gen::AllPathAtm, *mol, s), genfix::run(Gen::ShrtPthAtm, *mol, s));
    EXPECT_EQ(genfix::run(Gen::AllPathBond, *mol, s), genfix::run(Gen::ShrtPthBnd, *mol, s));
    EXPECT_EQ(genfix::run(Gen::AllPathAtmBond, *mol, s), genfix::run(Gen::ShrtPthAtmBnd, *mol, s));
  }
}

// Bond texts are read as the molecule holds them when the generator runs: a
// ring bond marked with a trailing "." is written with it.
TEST(RingPaths, RingBondTextWithDot) {
  auto mol = genfix::load(fixtures::molfile(fixtures::carbons(3), {{.t = 1, .h = 2}, {.t = 2, .h = 3}}));
  mol->FINDBOND(1, 2)->S = "-.";
  genfix::Settings s;
  s.lmax = 3;
  EXPECT_EQ(genfix::run(Gen::ShrtPthBnd, *mol, s), (Counts{{"-", 1}, {"-.", 1}, {"--.", 1}}));
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtmBnd, *mol, s),
            (Counts{{"C-.C", 1}, {"C-C", 1}, {"C-.C-C", 1}}));
}

}  // namespace
}  // namespace brisendal
