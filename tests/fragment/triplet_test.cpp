// Atom triplets through the driver, and the fast distance table against the
// path search it replaces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "fragment/generators/triplet.h"
#include "molecule/molecule_frg.h"

namespace brisendal {
namespace {

using test::Counts;
using test::entry;
using test::fragment;
using test::molfile;

TEST(Triplets, HandDerivedFixtures) {
  EXPECT_EQ(fragment({entry(10, 2, 3)}, molfile(test::chain_c_n_o())), (Counts{{"C001-N002-O001", 1}}));
  EXPECT_TRUE(fragment({entry(10, 2, 2)}, molfile(test::chain_c_n_o())).empty());
  EXPECT_EQ(fragment({entry(10, 2, 4)}, molfile(test::cyclopropanone_cgr())),
            (Counts{{"C001-C001-C001", 1}, {"C001-C002-O001", 2}, {"C002-C002-O001", 1}}));
  EXPECT_EQ(fragment({entry(10, 2, 2)}, molfile(test::cyclopropanone_cgr())), (Counts{{"C001-C001-C001", 1}}));
  // Fewer than three atoms: nothing.
  const test::FixtureMolecule two = {{"C", "O"}, {{1, 2, 1, ""}}, {}};
  EXPECT_TRUE(fragment({entry(10, 0, 255)}, molfile(two)).empty());
}

TEST(Triplets, RenumberingGivesTheSameCounts) {
  for (const auto& m : {test::cyclopropanone_cgr(), test::methylcyclohexanol_cgr()}) {
    for (std::uint8_t lmax : {3, 4, 6}) {
      const std::vector<DefFrg> scheme = {entry(10, 2, lmax)};
      const auto expected = test::multiset(fragment(scheme, molfile(m)));
      EXPECT_FALSE(expected.empty());
      for (const auto& perm : test::renumberings(static_cast<int>(m.atoms.size()), 5)) {
        EXPECT_EQ(test::multiset(fragment(scheme, molfile(m, perm))), expected);
      }
    }
  }
}

// The breadth-first table against the shortest-distance search with unit
// weights and the 20-bond cap, entry by entry.
TEST(Triplets, DistanceTableMatchesTheDistanceSearch) {
  // A chain of 24 atoms with a ring of six at one end and a branch.
  test::FixtureMolecule m;
  for (int i = 0; i < 26; ++i) m.atoms.push_back(i % 5 == 0 ? "N" : "C");
  for (int i = 1; i < 24; ++i) m.bonds.push_back({i, i + 1, 1, ""});
  m.bonds.push_back({1, 6, 1, ""});
  m.bonds.push_back({12, 25, 1, ""});
  TMoleculeFrg mol;
  mol.LOADSDF(molfile(m));
  const Node n = mol.NX;
  for (auto [lmin, lmax] : std::vector<std::pair<int, int>>{{2, 4}, {0, 255}, {3, 21}, {5, 5}}) {
    TripletDistances fast;
    TRIPLETDISTANCES(mol, lmin, lmax, TTriplet::DISTANCECAP, fast);
    TARCCOST w;
    w.fill(1);
    TNODECOST v;
    TNODEINFO p;
    for (Node a = 1; a <= n; ++a) {
      mol.DIJHEAP(w, a, 0, v, p, TTriplet::DISTANCECAP);
      for (Node b = 1; b <= n; ++b) {
        if (a == b) continue;
        const std::int32_t d = v[b];
        const std::int32_t expected = (d != MAXCOST && lmin <= d + 1 && d + 1 <= lmax) ? d : 0;
        ASSERT_EQ(fast.at(a, b), expected) << a << "-" << b << " window " << lmin << ".." << lmax;
      }
    }
  }
}

}  // namespace
}  // namespace brisendal
