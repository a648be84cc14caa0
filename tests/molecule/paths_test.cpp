/*
 * Pins down the exact outputs of the graph searches on small molecules: the all-paths depth-first
 * search, the capped distance search, the equal-cost path search and the ring-bond flagging. Each
 * search fills tables owned by the caller. Paths bundles those tables and turns rows 1..count into
 * vectors, so a whole result can be compared at once. The tests check path order and costs, and
 * which table entries each search must leave untouched. They also cover the range errors at the
 * table limits, and check that the weight table comes back unchanged even when the equal-cost
 * search throws.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "molecule/graph.h"
#include "molecule/graph_fixtures.h"
#include "molecule/paths_literal.h"

namespace brisendal {
namespace {

using fixtures::Bonds;
using fixtures::make_graph;
using Path = std::vector<int>;

// Holds one search's output tables. Path k is rows[k][1..len[k]], so row 0 and column 0 are never
// read back. A Paths no search has filled lists nothing, because count starts at 0.
struct Paths {
  NODEMATRIX rows;
  TNODEINFO len;
  TNODECOST cost;
  Node count = 0;
  // Copies rows 1..count, each cut to its recorded length, so entries past len[k] left from
  // earlier searches never show up in the list.
  std::vector<Path> list() const {
    std::vector<Path> out;
    for (int k = 1; k <= count; ++k) {
      Path p;
      for (int i = 1; i <= len[k]; ++i) p.push_back(rows[k][i]);
      out.push_back(p);
    }
    return out;
  }
};

// Uses fresh tables on each call. A range error from the search reaches the caller, which the
// range tests rely on.
std::vector<Path> all_paths(const T_GRAPHE_LISTE& g, Node s, Node t, Node lmax) {
  Paths p;
  g.DFSALLPATH(s, t, p.count, p.len, p.rows, lmax);
  return p.list();
}

// Only arcs 0..M are set; the equal-cost search reads arcs 1..M.
TARCCOST unit_weights(const T_GRAPHE_LISTE& g) {
  TARCCOST w;
  for (ARCNUM a = 0; a <= g.M; ++a) w[a] = 1;
  return w;
}

// With unit weights a path's cost equals its bond count, so vmax works as a limit on bonds.
Paths shortest(const T_GRAPHE_LISTE& g, Node s, Node t, std::int32_t vmax) {
  TARCCOST w = unit_weights(g);
  Paths p;
  g.YENEQ(w, s, t, p.rows, p.len, p.cost, p.count, vmax);
  return p;
}

// Atoms of the arcs flagged as ring arcs, as bonds "a-b" with a < b.
std::set<std::string> ring_bonds(const T_GRAPHE_LISTE& g) {
  TARCBOOL circuit;
  g.GETCIRCUITSEDGES(circuit);
  std::set<std::string> out;
  for (int x = 1; x <= g.NX; ++x) {
    // The arcs leaving x run from HEAD[x] up to HEAD[x+1]-1.
    for (ARCNUM a = g.HEAD[x]; a < g.HEAD[x + 1]; ++a) {
      const int y = g.SUCC[a];
      // Each bond is stored as two arcs, x->y and y->x; both must carry the same flag, and keeping
      // only x < y lists each bond once.
      const ARCNUM back = g.FINDEDGE(static_cast<Node>(y), static_cast<Node>(x));
      EXPECT_EQ(circuit[a], circuit[back]) << x << "-" << y;
      if (circuit[a] && x < y) out.insert(std::to_string(x) + "-" + std::to_string(y));
    }
  }
  // Entries 0 and M+1 lie outside the arc range and are expected to be false.
  EXPECT_FALSE(circuit[0]);
  EXPECT_FALSE(circuit[g.M + 1]);
  return out;
}

// Paths come in depth-first order, following each atom's arc order: from 1, the way through 2
// comes before the way through 6. lmax limits the atom count: the six-atom way round is found with
// lmax 6 but not 5, and {1,2} is missing with lmax 1. When s equals t, the one-atom path is
// returned even with lmax 0.
TEST(AllPaths, SixRingInDepthFirstOrder) {
  const T_GRAPHE_LISTE g = fixtures::ring(6);
  EXPECT_EQ(all_paths(g, 1, 2, 6), (std::vector<Path>{{1, 2}, {1, 6, 5, 4, 3, 2}}));
  EXPECT_EQ(all_paths(g, 1, 2, 5), (std::vector<Path>{{1, 2}}));
  EXPECT_EQ(all_paths(g, 1, 6, 6), (std::vector<Path>{{1, 2, 3, 4, 5, 6}, {1, 6}}));
  EXPECT_EQ(all_paths(g, 3, 3, 0), (std::vector<Path>{{3}}));
  EXPECT_EQ(all_paths(g, 1, 2, 1), (std::vector<Path>{}));
  EXPECT_EQ(all_paths(g, 1, 4, 3), (std::vector<Path>{}));
}

// Poison values show which entries are written: len[1..NX] (zero beyond count) and rows only in
// columns 1..len. len[0], len[NX+1] and the other row cells keep 9, 77 and 55.
TEST(AllPaths, ClearsLengthsOfEveryAtomAndNoOtherEntry) {
  const T_GRAPHE_LISTE g = fixtures::ring(6);
  Paths p;
  p.len.fill(9);
  p.rows[1][0] = 77;
  p.rows[1][3] = 55;
  g.DFSALLPATH(1, 2, p.count, p.len, p.rows, 6);
  EXPECT_EQ(p.len[0], 9);
  EXPECT_EQ(p.len[1], 2);
  EXPECT_EQ(p.len[2], 6);
  for (int x = 3; x <= 6; ++x) EXPECT_EQ(p.len[x], 0);
  EXPECT_EQ(p.len[7], 9);
  EXPECT_EQ(p.rows[1][0], 77);  // column 0 belongs to the caller
  EXPECT_EQ(p.rows[1][3], 55);  // beyond the path's length
}

// Atoms 4-5 form a separate part. A target of 0 names no atom and yields no paths rather than an
// error, while a start of 0 or above NX (here 6) is a range error.
TEST(AllPaths, UnreachableTargetAndOtherParts) {
  const T_GRAPHE_LISTE g = make_graph(5, {{1, 2}, {2, 3}, {4, 5}});
  EXPECT_TRUE(all_paths(g, 1, 5, 10).empty());
  EXPECT_TRUE(all_paths(g, 1, 0, 10).empty());
  EXPECT_EQ(all_paths(g, 4, 5, 10), (std::vector<Path>{{4, 5}}));
  EXPECT_THROW(all_paths(g, 0, 1, 10), RangeError);
  EXPECT_THROW(all_paths(g, 6, 1, 10), RangeError);
}

// Each square offers two ways round, so k squares in a row give 2^k paths. With nine squares the
// throw comes with 334 rows filled, which count still shows.
TEST(AllPaths, The335thPathIsARangeError) {
  // Eight squares in a row: 2^8 = 256 paths end to end; nine give 512.
  int last = 0;
  const T_GRAPHE_LISTE eight = fixtures::spiro_squares(8, &last);
  EXPECT_EQ(all_paths(eight, 1, static_cast<Node>(last), 40).size(), 256u);
  const T_GRAPHE_LISTE nine = fixtures::spiro_squares(9, &last);
  Paths p;
  EXPECT_THROW(nine.DFSALLPATH(1, static_cast<Node>(last), p.count, p.len, p.rows, 40),
               RangeError);
  EXPECT_EQ(p.count, 334);
  // The search is usable again after the failure.
  EXPECT_EQ(all_paths(nine, 1, 4, 40).size(), 2u);
}

// The search must read the current arcs, not anything kept from an earlier graph, both after
// assignment and after ECRIRE_SUCC rewrites arcs in place.
TEST(AllPaths, FollowsChangesOfTheGraph) {
  T_GRAPHE_LISTE g = fixtures::chain(4);
  EXPECT_TRUE(all_paths(g, 1, 4, 3).empty());
  g = fixtures::ring(4);
  EXPECT_EQ(all_paths(g, 1, 4, 3), (std::vector<Path>{{1, 4}}));
  // Same sizes, other bonds: 1-2, 1-3, 2-4, 3-4 written over the ring.
  g.ECRIRE_SUCC(2, 3);  // 1: 2 3
  g.ECRIRE_SUCC(4, 4);  // 2: 1 4
  g.ECRIRE_SUCC(5, 1);  // 3: 1 4
  g.ECRIRE_SUCC(7, 2);  // 4: 2 3
  g.ECRIRE_SUCC(8, 3);
  EXPECT_EQ(all_paths(g, 1, 4, 4), (std::vector<Path>{{1, 2, 4}, {1, 3, 4}}));
}

// Distances stop at vmax: atoms 4 and 5 would cost 3 and 4, above the cap of 2, so they keep
// MAXCOST with father 0. The start records itself as father (p[1] = 1).
TEST(Dijkstra, ChainWithCostCap) {
  const T_GRAPHE_LISTE g = fixtures::chain(5);
  const TARCCOST w = unit_weights(g);
  TNODECOST v;
  TNODEINFO p;
  g.DIJHEAP(w, 1, 5, v, p, 2);
  const std::int32_t cost[] = {0, 0, 1, 2, MAXCOST, MAXCOST};
  const Node father[] = {0, 1, 1, 2, 0, 0};
  for (int x = 1; x <= 5; ++x) {
    EXPECT_EQ(v[x], cost[x]) << x;
    EXPECT_EQ(p[x], father[x]) << x;
  }
}

// An arc of weight MAXCOST counts as absent, so atom 2 is reached the long way, 1-6-5-4-3-2, at
// cost 5 with father 3. Target 0 means no early stop, so atom 6 is settled too.
TEST(Dijkstra, RemovedArcsAreNeverUsedAndNoTargetSettlesAll) {
  const T_GRAPHE_LISTE g = fixtures::ring(6);
  TARCCOST w = unit_weights(g);
  w[g.FINDEDGE(1, 2)] = MAXCOST;
  TNODECOST v;
  TNODEINFO p;
  g.DIJHEAP(w, 1, 0, v, p, 100);
  EXPECT_EQ(v[2], 5);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(v[6], 1);
}

// Atom 1 joined to 2, 3, 4, 5; atoms 3, 4, 5 joined to 6.
const Bonds kFan = {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {3, 6}, {4, 6}, {5, 6}};

// Atom 6 can be reached at cost 2 through 3, 4 or 5. The recorded father is 5, the order the heap
// gives equal keys, so changing the heap's tie rule changes this result.
TEST(Dijkstra, EqualCostsFollowTheHeapTies) {
  const T_GRAPHE_LISTE g = make_graph(6, kFan);
  const TARCCOST w = unit_weights(g);
  TNODECOST v;
  TNODEINFO p;
  g.DIJHEAP(w, 1, 0, v, p, 100);
  EXPECT_EQ(p[6], 5);
  EXPECT_EQ(v[6], 2);
}

// The same tie order fixes the order of equal paths: through 5, then 4, then 3. The entry after
// the last path holds MAXCOST.
TEST(EqualCostPaths, FanGivesThreePathsInHeapOrder) {
  const T_GRAPHE_LISTE g = make_graph(6, kFan);
  const Paths p = shortest(g, 1, 6, 10);
  EXPECT_EQ(p.list(), (std::vector<Path>{{1, 5, 6}, {1, 4, 6}, {1, 3, 6}}));
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(p.cost[k], 2);
  EXPECT_EQ(p.cost[4], MAXCOST);
}

TEST(EqualCostPaths, SixRing) {
  const T_GRAPHE_LISTE g = fixtures::ring(6);
  const Paths p = shortest(g, 1, 4, 6);
  EXPECT_EQ(p.list(), (std::vector<Path>{{1, 2, 3, 4}, {1, 6, 5, 4}}));
  EXPECT_EQ(p.cost[1], 3);
  EXPECT_EQ(p.cost[2], 3);
  // Only the cheapest paths are reported.
  EXPECT_EQ(shortest(g, 1, 3, 6).list(), (std::vector<Path>{{1, 2, 3}}));
}

// Each case gives no path: target 4 costs 3 > vmax 1, atom 5 lies in the other part, and 0 is no
// atom. count drops to 0 and cost[1] to MAXCOST, while rows and lengths keep their old values.
TEST(EqualCostPaths, SameAtomAndUnreachableTarget) {
  const T_GRAPHE_LISTE g = make_graph(5, {{1, 2}, {2, 3}, {3, 4}});
  Paths same = shortest(g, 2, 2, 5);
  EXPECT_EQ(same.list(), (std::vector<Path>{{2}}));
  EXPECT_EQ(same.cost[1], 0);

  for (const auto& [target, vmax] : std::vector<std::pair<Node, std::int32_t>>{
           {4, 1}, {5, 10}, {0, 10}}) {
    TARCCOST w = unit_weights(g);
    Paths none;
    none.rows[1][1] = 42;
    none.len[1] = 7;
    none.count = 9;
    g.YENEQ(w, 1, target, none.rows, none.len, none.cost, none.count, vmax);
    EXPECT_EQ(none.count, 0) << target;
    EXPECT_EQ(none.cost[1], MAXCOST);
    EXPECT_EQ(none.rows[1][1], 42);
    EXPECT_EQ(none.len[1], 7);
  }
}

// Bounds up to the int32 maximum still give no path when the target lies in the other part.
TEST(EqualCostPaths, UnreachableTargetWithHugeBoundReportsNoPath) {
  const T_GRAPHE_LISTE g = make_graph(4, {{1, 2}, {3, 4}});
  for (const std::int32_t vmax : {32767, 100000, 2147483647}) {
    TARCCOST w = unit_weights(g);
    Paths p;
    g.YENEQ(w, 1, 4, p.rows, p.len, p.cost, p.count, vmax);
    EXPECT_EQ(p.count, 0) << vmax;
    EXPECT_EQ(p.cost[1], MAXCOST);
  }
}

// The expected cost 0 for three bonds relies on the default weights of TARCCOST being zero.
TEST(EqualCostPaths, FreeArcsReachBeyondTheBondCount) {
  // Three bonds of weight 0 cost nothing: the bound counts cost, not bonds.
  const T_GRAPHE_LISTE g = fixtures::chain(4);
  TARCCOST w;
  Paths p;
  g.YENEQ(w, 1, 4, p.rows, p.len, p.cost, p.count, 1);
  EXPECT_EQ(p.list(), (std::vector<Path>{{1, 2, 3, 4}}));
  EXPECT_EQ(p.cost[1], 0);
  // With the middle bond costing 1 both ways, the only path costs 1, above vmax 0, so nothing is
  // reported.
  w[g.FINDEDGE(2, 3)] = 1;
  w[g.FINDEDGE(3, 2)] = 1;
  g.YENEQ(w, 1, 4, p.rows, p.len, p.cost, p.count, 0);
  EXPECT_EQ(p.count, 0);
}

// Five squares give 2^5 = 32 paths of 10 bonds each, all of equal cost. The equal-cost search
// reports 20 of them, and the literal form must pick the same 20 in the same order.
TEST(EqualCostPaths, SpiroSquaresReportTwentyOfThirtyTwoInOrder) {
  int last = 0;
  const T_GRAPHE_LISTE g = fixtures::spiro_squares(5, &last);
  ASSERT_EQ(all_paths(g, 1, static_cast<Node>(last), 11).size(), 32u);
  const Paths fast = shortest(g, 1, static_cast<Node>(last), 40);
  ASSERT_EQ(fast.count, 20);
  const std::vector<Path> got = fast.list();
  EXPECT_EQ(std::set<Path>(got.begin(), got.end()).size(), 20u);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(fast.cost[k], 10);
  // The literal search picks the same twenty in the same order.
  TARCCOST w = unit_weights(g);
  Paths slow;
  literal::YENEQ(g, w, 1, static_cast<Node>(last), slow.rows, slow.len, slow.cost, slow.count,
                 40);
  EXPECT_EQ(got, slow.list());
  // The first path takes the first arc at each square.
  EXPECT_EQ(got.front(), (Path{1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16}));
}

// Every slot gets a weight from 1 to 3, including slots past M, and one slot past M is negative.
// The table must compare equal afterwards, so whatever the search raises it must put back.
TEST(EqualCostPaths, WeightsComeBackUnchanged) {
  std::mt19937 rng(7);
  const T_GRAPHE_LISTE g = fixtures::flake(40);
  TARCCOST w;
  for (ARCNUM a = 0; a < ARC_TABLE_SIZE; ++a) w[a] = static_cast<std::int32_t>(rng() % 3 + 1);
  w[g.M + 5] = -4;
  const TARCCOST before = w;
  Paths p;
  g.YENEQ(w, 1, 40, p.rows, p.len, p.cost, p.count, 30);
  EXPECT_GT(p.count, 0);
  EXPECT_TRUE(w == before);
}

// The error names candidate 335. Even though the search ends by exception, both forms return the
// weights exactly as they were.
TEST(EqualCostPaths, The336thCandidateIsARangeErrorAndWeightsComeBack) {
  // Corner to corner across a ladder of 30 rungs: far more than 335 candidates.
  const T_GRAPHE_LISTE g = fixtures::ladder(30);
  TARCCOST w = unit_weights(g);
  const TARCCOST before = w;
  Paths p;
  try {
    g.YENEQ(w, 1, 60, p.rows, p.len, p.cost, p.count, 1000);
    ADD_FAILURE() << "no range error";
  } catch (const RangeError& e) {
    EXPECT_EQ(std::string(e.what()), "Range check error (node 335)");
  }
  EXPECT_TRUE(w == before);
  Paths q;
  TARCCOST lw = before;
  EXPECT_THROW(literal::YENEQ(g, lw, 1, 60, q.rows, q.len, q.cost, q.count, 1000), RangeError);
  EXPECT_TRUE(lw == before);
  // The next search on the same graph is not disturbed; twenty rungs stay within bounds.
  EXPECT_EQ(shortest(g, 1, 4, 10).list(), (std::vector<Path>{{1, 2, 4}, {1, 3, 4}}));
  EXPECT_EQ(shortest(fixtures::ladder(20), 1, 40, 1000).count, 20);
}

// Bonds on a cycle are flagged. Substituents, chain bonds joining two rings, and lone atoms are
// not.
TEST(RingBonds, TableOfShapes) {
  struct Case {
    const char* name;
    int atoms;
    Bonds bonds;
    std::set<std::string> ring;
  };
  const Case cases[] = {
      {"chain", 4, {{1, 2}, {2, 3}, {3, 4}}, {}},
      {"ring with substituent",
       5,
       {{1, 2}, {2, 3}, {3, 4}, {1, 4}, {4, 5}},
       {"1-2", "2-3", "3-4", "1-4"}},
      {"two rings joined by a chain bond",
       6,
       {{1, 2}, {2, 3}, {1, 3}, {3, 4}, {4, 5}, {5, 6}, {4, 6}},
       {"1-2", "2-3", "1-3", "4-5", "5-6", "4-6"}},
      {"naphthalene",
       10,
       {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 10}, {1, 10}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}},
       {"1-2", "2-3", "3-4", "4-5", "5-10", "1-10", "5-6", "6-7", "7-8", "8-9", "9-10"}},
      {"spiro atom",
       7,
       {{1, 2}, {2, 3}, {1, 3}, {3, 4}, {4, 5}, {3, 5}, {5, 6}, {6, 7}},
       {"1-2", "2-3", "1-3", "3-4", "4-5", "3-5"}},
      {"bridged bicycle",
       7,
       {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {1, 6}, {1, 7}, {4, 7}},
       {"1-2", "2-3", "3-4", "4-5", "5-6", "1-6", "1-7", "4-7"}},
      {"disconnected parts",
       9,
       {{1, 2}, {3, 4}, {4, 5}, {3, 5}, {6, 7}, {7, 8}, {8, 9}, {6, 9}},
       {"3-4", "4-5", "3-5", "6-7", "7-8", "8-9", "6-9"}},
      {"lone atoms", 3, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ring_bonds(make_graph(c.atoms, c.bonds)), c.ring) << c.name;
  }
}

// Only arcs 1..M are written: slot M+1 and slot 66601 keep true. A bond missing from the graph
// gives MAXARCNUM from FINDEDGE.
TEST(RingBonds, EntriesBeyondTheArcsAreUntouched) {
  const T_GRAPHE_LISTE g = fixtures::ring(5);
  TARCBOOL circuit;
  circuit[g.M + 1] = true;
  circuit[66601] = true;
  g.GETCIRCUITSEDGES(circuit);
  EXPECT_TRUE(circuit[g.M + 1]);
  EXPECT_TRUE(circuit[66601]);
  for (ARCNUM a = 1; a <= g.M; ++a) EXPECT_TRUE(circuit[a]);
  EXPECT_EQ(g.FINDEDGE(1, 3), static_cast<ARCNUM>(MAXARCNUM));
}

// In the flake only bonds leading to a one-neighbour atom are unflagged, and each such bond is two
// arcs, hence M - 2*pendant.
TEST(RingBonds, FlakeFlagsEveryBondAndChainNone) {
  const T_GRAPHE_LISTE f = fixtures::flake(333);
  TARCBOOL circuit;
  f.GETCIRCUITSEDGES(circuit);
  int flagged = 0;
  for (ARCNUM a = 1; a <= f.M; ++a) flagged += circuit[a];
  // Only the bonds to atoms with one neighbour lie on no ring.
  int pendant = 0;
  // HEAD[x+1]-HEAD[x] is the number of arcs leaving x.
  for (int x = 1; x <= f.NX; ++x) pendant += (f.HEAD[x + 1] - f.HEAD[x] == 1);
  EXPECT_EQ(flagged, static_cast<int>(f.M) - 2 * pendant);
  EXPECT_TRUE(ring_bonds(fixtures::chain(333)).empty());
}

// A graph with NX of 334 exceeds the atom tables, so the search throws.
TEST(Searches, GraphBeyondTheAtomLimitIsARangeError) {
  T_GRAPHE_LISTE g;
  g.NX = 334;
  Paths p;
  EXPECT_THROW(g.DFSALLPATH(1, 2, p.count, p.len, p.rows, 5), RangeError);
}

// SUCC[1] = 7 points the first arc at an atom beyond NX = 3, and the search throws on it.
TEST(Searches, ArcIntoNoAtomIsARangeError) {
  T_GRAPHE_LISTE g = fixtures::chain(3);
  g.SUCC[1] = 7;
  Paths p;
  EXPECT_THROW(g.DFSALLPATH(1, 2, p.count, p.len, p.rows, 5), RangeError);
}

}  // namespace
}  // namespace brisendal
