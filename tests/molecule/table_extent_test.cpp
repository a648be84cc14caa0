// Tables of arc size and 335 x 335 take storage only for what a graph uses:
// an empty component, a small molecule or a small CGR holds a few entries,
// while every index up to the limits stays valid and the range errors stay.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "molecule/cgr_fixtures.h"
#include "molecule/graph.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"

namespace brisendal {
namespace {

using testing_fixtures::FixtureMol;

// Room for n used entries: growth doubles, from at least 8 entries.
std::size_t room_for(std::size_t n) { return std::max<std::size_t>(8, 2 * n); }

TEST(TableExtent, UnwrittenEntriesReadZeroWithoutStorage) {
  const TARCCOST fresh;
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[66601], 0);
  EXPECT_EQ(fresh.extent(), 0u);

  TARCCOST w;
  w[5] = 7;
  EXPECT_EQ(w[5], 7);
  EXPECT_GE(w.extent(), 6u);
  EXPECT_LE(w.extent(), room_for(6));
  EXPECT_EQ(std::as_const(w)[66601], 0);
  EXPECT_LE(w.extent(), room_for(6));  // a read beyond the storage adds none

  // A write far out makes room for it and keeps what was there.
  w[40000] = 3;
  EXPECT_EQ(w[5], 7);
  EXPECT_EQ(w[40000], 3);
  EXPECT_EQ(w[39999], 0);
}

TEST(TableExtent, RangeErrorsStayAtTheLimits) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  TARCCOST w;
  TSUCC succ;
  THEAD head;
  NODEMATRIX rows;
  COSTMATRIX pairs;
  const std::vector<Case> cases = {
      {"arc weight 66602", [&] { w[66602] = 1; },
       "Range check error (index 66602 outside 0..66601)"},
      {"arc weight -1", [&] { (void)w[-1]; }, "Range check error (index -1 outside 0..66601)"},
      {"arc target 66602", [&] { (void)std::as_const(succ)[66602]; },
       "Range check error (index 66602 outside 0..66601)"},
      {"head 335", [&] { head[335] = 1; }, "Range check error (index 335 outside 0..334)"},
      {"path row 335", [&] { rows[335][1] = 1; }, "Range check error (index 335 outside 0..334)"},
      {"pair column 335", [&] { pairs[2][335] = 1; },
       "Range check error (index 335 outside 0..334)"},
      {"weights as an array of 66603", [&] { (void)w.data(66603); },
       "Range check error (index 66602 outside 0..66601)"},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RangeError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
      EXPECT_EQ(e.class_name(), "ERangeError") << c.what;
    }
  }
  // The last valid index of each table still holds a value.
  w[66601] = 4;
  succ[66601] = 9;
  head[334] = 66601;
  rows[334][334] = 2;
  EXPECT_EQ(w[66601], 4);
  EXPECT_EQ(succ[66601], 9);
  EXPECT_EQ(head[334], 66601u);
  EXPECT_EQ(rows[334][334], 2);
}

TEST(TableExtent, EqualityCopyAndFillFollowTheValuesNotTheStorage) {
  TARCCOST a;
  TARCCOST b;
  b[3000] = 0;  // storage, but the same values
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(b == a);
  b[3000] = 1;
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(b == a);

  const TARCCOST copy = b;
  EXPECT_TRUE(copy == b);
  EXPECT_EQ(copy.extent(), b.extent());

  // Zero keeps the storage it has; another value reaches every entry.
  const std::size_t before = b.extent();
  b.fill(0);
  EXPECT_EQ(b.extent(), before);
  EXPECT_TRUE(a == b);
  b.fill(2);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[66601], 2);

  // The whole table as one array holds every entry.
  TARCBOOL flags;
  const bool* all = flags.data();
  EXPECT_FALSE(all[66601]);
  EXPECT_EQ(flags.extent(), ARC_TABLE_SIZE);
}

// A molecule of n atoms in a chain, read from its molfile.
FixtureMol chain(int n) {
  FixtureMol m;
  for (int i = 1; i <= n; ++i) m.atoms.push_back({"C", i % 256});
  for (int i = 1; i < n; ++i) m.bonds.push_back({i, i + 1, 1});
  return m;
}

TEST(TableExtent, MoleculesHoldTablesAsLargeAsTheirAtomsAndBonds) {
  for (const int n : {0, 1, 2, 7, 60, 333}) {
    TMoleculeFrg mol;
    mol.LOADSDF(testing_fixtures::molfile(chain(n)));
    ASSERT_EQ(mol.NX, n);
    EXPECT_LE(mol.HEAD.extent(), room_for(static_cast<std::size_t>(n) + 2)) << n;
    EXPECT_LE(mol.SUCC.extent(), n < 2 ? 0 : room_for(mol.M + 1)) << n;
  }
}

TEST(TableExtent, EmptyComponentHoldsNoArcTable) {
  // A reaction of many empty blocks: each block is a molecule, all alive at
  // once while the CGR is built; none may hold an arc table.
  TMoleculeRXN empty;
  empty.LOADSDF(testing_fixtures::molfile(FixtureMol{}));
  EXPECT_EQ(empty.NX, 0);
  EXPECT_EQ(empty.SUCC.extent(), 0u);
  EXPECT_LE(empty.HEAD.extent(), room_for(2));
  // Nor an inline one: the molecule object itself stays small.
  EXPECT_LT(sizeof(TMoleculeRXN), 1024u);
  EXPECT_LT(sizeof(TMoleculeFrg), 1024u);

  const std::vector<FixtureMol> blocks(50);
  std::vector<FixtureMol> products = blocks;
  products.push_back(chain(3));
  TMoleculeRXN cgr;
  cgr.CREATECGRTEST(testing_fixtures::rxn(blocks, products));
  EXPECT_EQ(cgr.NX, 3);
  EXPECT_EQ(cgr.M, 4u);
  EXPECT_LE(cgr.SUCC.extent(), room_for(5));
}

}  // namespace
}  // namespace brisendal
