/*
 * Tests triplet distances and triplet strings on small graphs. graph_of builds a 1-based
 * forward-star graph, TRIPLETDISTANCES fills a distance table for a length window with a distance
 * cap of 20, and WRITETRIPLETS turns the table and per-atom labels into strings passed with a
 * weight to a callback. Each string joins three label-and-number parts in the order
 * TRIPLETPARTLESS gives.
 */
#include "fragment/generators/triplet_core.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brisendal {
namespace {

// A forward-star graph from a bond list.
T_GRAPHE_LISTE graph_of(Node n, const std::vector<std::pair<Node, Node>>& bonds) {
  // Slot 0 is unused and each bond is stored in both directions. After sorting, the arcs of x are
  // HEAD[x] to HEAD[x+1]-1, and HEAD[n+1] is the sentinel. For the chain 1-2-3, HEAD is 1, 2, 4, 5
  // and M is 4.
  std::vector<std::vector<Node>> adj(n + 1);
  for (auto [a, b] : bonds) {
    adj[a].push_back(b);
    adj[b].push_back(a);
  }
  T_GRAPHE_LISTE g;
  g.NX = n;
  ARCNUM arc = 1;
  for (Node x = 1; x <= n; ++x) {
    std::sort(adj[x].begin(), adj[x].end());
    g.HEAD[x] = arc;
    for (Node y : adj[x]) g.SUCC[arc++] = y;
  }
  g.HEAD[n + 1] = arc;
  g.M = arc - 1;
  return g;
}

// Labels are indexed by atom number with slot 0 empty, and empty marks mean no atom is marked.
std::vector<std::pair<std::string, int>> triplets(const T_GRAPHE_LISTE& g, int lmin, int lmax,
                                                  const std::vector<std::vector<std::string>>& labels,
                                                  std::vector<char> marked = {}, std::uint8_t markatom = 0) {
  TripletDistances d;
  TRIPLETDISTANCES(g, lmin, lmax, 20, d);
  std::vector<std::pair<std::string, int>> out;
  WRITETRIPLETS(d, labels, marked, markatom, 1, [&](const std::string& s, int w) { out.emplace_back(s, w); });
  return out;
}

using Out = std::vector<std::pair<std::string, int>>;

TEST(TripletCore, ChainWindowAndRing) {
  // The chain's atoms are at distances 1, 1 and 2, and the ring's at 1, 1 and 1. The windows show
  // which sets are kept, and a disconnected atom yields no triplet even with the widest window.
  const auto chain = graph_of(3, {{1, 2}, {2, 3}});
  const std::vector<std::vector<std::string>> cno = {{}, {"C"}, {"N"}, {"O"}};
  EXPECT_EQ(triplets(chain, 2, 3, cno), (Out{{"C001-N002-O001", 1}}));
  EXPECT_TRUE(triplets(chain, 2, 2, cno).empty());
  EXPECT_TRUE(triplets(chain, 0, 1, cno).empty());
  EXPECT_TRUE(triplets(chain, 22, 255, cno).empty());
  const auto ring = graph_of(3, {{1, 2}, {2, 3}, {1, 3}});
  EXPECT_EQ(triplets(ring, 2, 2, {{}, {"C"}, {"O"}, {"C"}}), (Out{{"C001-C001-O001", 1}}));
  const auto parts = graph_of(3, {{1, 2}});
  EXPECT_TRUE(triplets(parts, 0, 255, cno).empty());
}

TEST(TripletCore, TwentyBondCap) {
  std::vector<std::pair<Node, Node>> bonds;
  for (Node a = 1; a < 23; ++a) bonds.emplace_back(a, a + 1);
  const auto chain = graph_of(23, bonds);
  TripletDistances d;
  TRIPLETDISTANCES(chain, 0, 255, 20, d);
  // Distance 20 is stored, but 21 lies past the cap and reads as 0 in both directions.
  EXPECT_EQ(d.at(1, 21), 20);
  EXPECT_EQ(d.at(1, 22), 0);
  EXPECT_EQ(d.at(22, 1), 0);
}

TEST(TripletCore, RegressionCaseOnlyDifferenceHasAFixedOrder) {
  // "c001" and "C001" fold equal: the byte-wise tie-break puts "C001" first,
  // whatever the atom numbering.
  const auto ring = graph_of(3, {{1, 2}, {2, 3}, {1, 3}});
  // Both label orders give the same string. The parts are compared case-folded first, and
  // byte-wise only on a tie, where 'C' comes before 'c'.
  EXPECT_EQ(triplets(ring, 2, 2, {{}, {"c"}, {"C"}, {"o"}}), (Out{{"C001-c001-o001", 1}}));
  EXPECT_EQ(triplets(ring, 2, 2, {{}, {"C"}, {"o"}, {"c"}}), (Out{{"C001-c001-o001", 1}}));
  EXPECT_TRUE(TRIPLETPARTLESS("Br001", "c001"));  // case folded: b < c
  EXPECT_TRUE(TRIPLETPARTLESS("C001", "c001"));
  EXPECT_FALSE(TRIPLETPARTLESS("c001", "C001"));
  EXPECT_FALSE(TRIPLETPARTLESS("N001", "N001"));
}

TEST(TripletCore, AlternativesMultiplyAndEmptyListsWriteNothing) {
  const auto chain = graph_of(3, {{1, 2}, {2, 3}});
  // Each label of an atom gives its own string. An atom with no labels drops every triplet it
  // belongs to.
  EXPECT_EQ(triplets(chain, 2, 3, {{}, {"C"}, {"N", "S"}, {"O"}}),
            (Out{{"C001-N002-O001", 1}, {"C001-O001-S002", 1}}));
  EXPECT_TRUE(triplets(chain, 2, 3, {{}, {"C"}, {}, {"O"}}).empty());
}

TEST(TripletCore, MarkedAtomRule) {
  const auto star = graph_of(4, {{1, 2}, {1, 3}, {1, 4}});
  const std::vector<std::vector<std::string>> l = {{}, {"C"}, {"O"}, {"N"}, {"S"}};
  const std::vector<char> one = {0, 0, 1, 0, 0};
  const std::vector<char> three = {0, 1, 1, 1, 0};
  struct Case {
    std::uint8_t markatom;
    std::vector<char> marks;
    std::size_t count;
  };
  // The star has four 3-atom triplets. Atom 2 lies in three of them, and atoms 1, 2 and 3 form
  // exactly one, which sets the expected counts for each mark setting.
  for (const Case& c : std::vector<Case>{{0, {}, 4},
                                         {3, {}, 4},
                                         {1, {}, 0},
                                         {2, {}, 0},
                                         {1, one, 3},
                                         {2, one, 3},
                                         {4, one, 0},
                                         {4, three, 1},
                                         {5, three, 0},
                                         {255, three, 0}}) {
    EXPECT_EQ(triplets(star, 2, 3, l, c.marks, c.markatom).size(), c.count) << int(c.markatom);
  }
}

}  // namespace
}  // namespace brisendal
