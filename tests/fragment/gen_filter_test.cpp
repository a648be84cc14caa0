// The path filter: marked-atom rule (MarkAtom 0..5) and dynamic-bond rule
// (DynBnd 0..3) on the chain C1-C2-O3 whose bond 2-3 is dynamic ("1>2").

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen_fixtures.h"
#include "molecule/molfile_fixtures.h"

namespace brisendal {
namespace {

using fixtures::AtomSpec;
using genfix::Counts;
using genfix::Gen;

// Paths of the chain, as bits: 1 = path 1-2 ("-"), 2 = path 2-3 ("1>2"),
// 4 = path 1-2-3 ("-1>2").
constexpr int P12 = 1, P23 = 2, P13 = 4, ALL = 7;

Counts strings_of(int paths) {
  Counts c;
  if (paths & P12) c["-"] = 1;
  if (paths & P23) c["1>2"] = 1;
  if (paths & P13) c["-1>2"] = 1;
  return c;
}

StringList chain(const std::vector<int>& marked) {
  std::vector<AtomSpec> atoms = {{.symbol = "C"}, {.symbol = "C"}, {.symbol = "O"}};
  for (int a : marked) atoms[static_cast<std::size_t>(a - 1)].mark = 1;
  return fixtures::molfile(atoms, {{.t = 1, .h = 2, .type = 1}, {.t = 2, .h = 3, .type = 8}},
                           {"M  SAL   1  2   2   3", "M  SDT   1 dynbond", "M  SED   1 1>2"});
}

TEST(PathFilter, MarkAtomByDynBndTables) {
  struct MarkRow {
    std::vector<int> marked;
    int pass[6];  // paths passing the marked-atom rule, MarkAtom 0..5
  };
  const std::vector<MarkRow> mark_rows = {
      {{}, {ALL, 0, 0, ALL, 0, 0}},
      {{2}, {ALL, P12 | P23, ALL, ALL, 0, 0}},
      {{1, 2}, {ALL, ALL, ALL, ALL, P12, 0}},
      {{1, 3}, {ALL, ALL, ALL, ALL, P13, 0}},
  };
  const int dyn_pass[4] = {ALL, P23 | P13, P23, 0};  // DynBnd 0..3
  for (const Gen g : {Gen::ShrtPthBnd, Gen::AllPathBond}) {
    auto f = genfix::make(g, nullptr);
    for (const auto& row : mark_rows) {
      auto mol = genfix::load(chain(row.marked));
      for (int ma = 0; ma <= 5; ++ma) {
        for (int db = 0; db <= 3; ++db) {
          genfix::Settings s;
          s.lmin = 2;
          s.lmax = 3;
          s.markatom = ma;
          s.dynbnd = db;
          genfix::configure(*f, s);
          EXPECT_EQ(genfix::run(*f, *mol), strings_of(row.pass[ma] & dyn_pass[db]))
              << genfix::name_of(g) << " marks " << row.marked.size() << " MarkAtom " << ma
              << " DynBnd " << db;
        }
      }
    }
  }
}

// LENMIN applies to the path as well: with window 3..3 only the path 1-2-3.
TEST(PathFilter, LengthTestOfBothFrames) {
  auto mol = genfix::load(chain({}));
  genfix::Settings s;
  s.lmin = 3;
  s.lmax = 3;
  EXPECT_EQ(genfix::run(Gen::ShrtPthBnd, *mol, s), strings_of(P13));
  EXPECT_EQ(genfix::run(Gen::AllPathBond, *mol, s), strings_of(P13));
}

// A dynamic atom at a bond counts for DynBnd 1 but not for DynBnd 2.
TEST(PathFilter, DynamicEndAtom) {
  auto mol = genfix::load(fixtures::molfile(
      {{.symbol = "C"}, {.symbol = "C"}}, {{.t = 1, .h = 2, .type = 1}},
      {"M  SAL   1  1   2", "M  SDT   1 dynatom", "M  SED   1 c+1"}));
  genfix::Settings s;
  s.lmin = 2;
  s.lmax = 2;
  s.dynbnd = 1;
  EXPECT_EQ(genfix::run(Gen::ShrtPthAtm, *mol, s), (Counts{{"CCc+1", 1}}));
  s.dynbnd = 2;
  EXPECT_TRUE(genfix::run(Gen::ShrtPthAtm, *mol, s).empty());
}

TEST(PathFilter, PathTestsOnATable) {
  auto mol = genfix::load(chain({2}));
  FragmentVocabulary v;
  TAtmCnt g(&v);
  NODEMATRIX pth;
  pth[1][1] = 1;
  pth[1][2] = 2;
  pth[1][3] = 3;
  pth[2][1] = 3;
  pth[2][2] = 2;
  EXPECT_FALSE(g.DYNBONDINFRG(pth, 1, 2, *mol));
  EXPECT_TRUE(g.DYNBONDINFRG(pth, 1, 3, *mol));
  EXPECT_FALSE(g.DYNBONDINFRG(pth, 1, 1, *mol));  // one atom
  EXPECT_TRUE(g.ALLDYNBONDINFRG(pth, 2, 2, *mol));
  EXPECT_FALSE(g.ALLDYNBONDINFRG(pth, 1, 3, *mol));  // one plain bond among dynamic ones
  EXPECT_TRUE(g.ALLDYNBONDINFRG(pth, 1, 1, *mol));
  EXPECT_FALSE(g.MRKATMINFRG(pth, 1, 1, *mol));
  EXPECT_TRUE(g.MRKATMINFRG(pth, 1, 2, *mol));
}

}  // namespace
}  // namespace brisendal
