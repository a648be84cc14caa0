// The fast searches against their plain step-by-step forms, on random
// molecule-like graphs (fixed seeds) and on big rings-and-chains fixtures:
// every output table must come out identical, entry for entry, and failures
// must be the same failures.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "molecule/graph.h"
#include "molecule/graph_fixtures.h"
#include "molecule/paths_literal.h"

namespace brisendal {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 5;  // the sanitizer build runs a fifth of the cases
#else
constexpr int kScale = 1;
#endif

// Runs f and gives the message of what it threw, or "" when it returned.
template <typename F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
  return "";
}

int pick(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Outputs of the two forms, kept from one query to the next so that entries a
// search must leave alone are compared too.
struct PathTables {
  NODEMATRIX rows;
  TNODEINFO len;
  TNODECOST cost;
  Node count = 0;
};

void expect_same_rows(const PathTables& fast, const PathTables& slow, int rows, const char* what) {
  ASSERT_EQ(fast.count, slow.count) << what;
  ASSERT_TRUE(fast.len == slow.len) << what;
  ASSERT_TRUE(fast.cost == slow.cost) << what;
  for (int k = 0; k <= rows && k < static_cast<int>(NODE_TABLE_SIZE); ++k) {
    ASSERT_TRUE(fast.rows[k] == slow.rows[k]) << what << " row " << k;
  }
}

void compare_all_paths(const T_GRAPHE_LISTE& g, Node s, Node t, Node lmax, PathTables& fast,
                       PathTables& slow) {
  const std::string f =
      failure_of([&] { g.DFSALLPATH(s, t, fast.count, fast.len, fast.rows, lmax); });
  const std::string l = failure_of(
      [&] { literal::DFSALLPATH(g, s, t, slow.count, slow.len, slow.rows, lmax); });
  const std::string what = "paths " + std::to_string(s) + "->" + std::to_string(t) + " lmax " +
                           std::to_string(lmax);
  ASSERT_EQ(f, l) << what;
  expect_same_rows(fast, slow, fast.count + 1, what.c_str());
}

void compare_shortest(const T_GRAPHE_LISTE& g, TARCCOST& w, Node s, Node t, std::int32_t vmax,
                      PathTables& fast, PathTables& slow) {
  // The searches read and raise arcs 1..M only.
  const std::vector<std::int32_t> before(w.data(), w.data() + g.M + 2);
  const std::string f = failure_of(
      [&] { g.YENEQ(w, s, t, fast.rows, fast.len, fast.cost, fast.count, vmax); });
  const std::vector<std::int32_t> after_fast(w.data(), w.data() + g.M + 2);
  const std::string l = failure_of([&] {
    literal::YENEQ(g, w, s, t, slow.rows, slow.len, slow.cost, slow.count, vmax);
  });
  const std::vector<std::int32_t> after_literal(w.data(), w.data() + g.M + 2);
  const std::string what = "yen " + std::to_string(s) + "->" + std::to_string(t) + " vmax " +
                           std::to_string(vmax);
  ASSERT_EQ(f, l) << what;
  ASSERT_EQ(after_fast, before) << what;
  ASSERT_EQ(after_literal, before) << what;
  expect_same_rows(fast, slow, MAXPATHNUMBER + 1, what.c_str());
}

// Weights as callers give them: all 1 most of the time, else small values
// with now and then a free or a removed arc.
void random_weights(std::mt19937& rng, const T_GRAPHE_LISTE& g, TARCCOST& w) {
  const int style = pick(rng, 0, 3);
  for (ARCNUM a = 0; a <= g.M + 1; ++a) {
    if (style < 2) {
      w[a] = 1;
    } else {
      const int r = pick(rng, 0, 19);
      w[a] = r == 0 ? 0 : r == 1 ? MAXCOST : 1 + r % 3;
    }
  }
}

TEST(PathsOracle, AllPathsOnRandomGraphs) {
  std::mt19937 rng(20240601);
  PathTables fast, slow;
  int several = 0;
  for (int round = 0; round < 3000 / kScale; ++round) {
    const int n = pick(rng, 1, 40);
    const T_GRAPHE_LISTE g = fixtures::random_molecule(rng, n, pick(rng, 0, n / 3 + 1));
    for (int q = 0; q < 4; ++q) {
      const Node s = static_cast<Node>(pick(rng, 1, n));
      const Node t = static_cast<Node>(pick(rng, 0, 5) == 0 ? s : pick(rng, 0, n));
      const Node lmax = static_cast<Node>(pick(rng, 0, 14));
      compare_all_paths(g, s, t, lmax, fast, slow);
      if (HasFatalFailure()) return;
      several += fast.count >= 2;
    }
  }
  EXPECT_GT(several, 100 / kScale);  // the cases are not all trivial
}

TEST(PathsOracle, DistancesOnRandomGraphs) {
  std::mt19937 rng(777);
  TNODECOST v1, v2;
  TNODEINFO p1, p2;
  TARCCOST w;
  for (int round = 0; round < 3000 / kScale; ++round) {
    const int n = pick(rng, 1, 40);
    const T_GRAPHE_LISTE g = fixtures::random_molecule(rng, n, pick(rng, 0, n / 3 + 1));
    random_weights(rng, g, w);
    const Node s = static_cast<Node>(pick(rng, 1, n));
    const Node t = static_cast<Node>(pick(rng, 0, n));
    const std::int32_t vmax = pick(rng, -1, 25);
    g.DIJHEAP(w, s, t, v1, p1, vmax);
    literal::DIJHEAP(g, w, s, t, v2, p2, vmax);
    ASSERT_TRUE(v1 == v2) << round;
    ASSERT_TRUE(p1 == p2) << round;
  }
}

TEST(PathsOracle, EqualCostPathsOnRandomGraphs) {
  std::mt19937 rng(4242);
  PathTables fast, slow;
  int several = 0;
  TARCCOST w;
  for (int round = 0; round < 2000 / kScale; ++round) {
    const int n = pick(rng, 1, 40);
    const T_GRAPHE_LISTE g = fixtures::random_molecule(rng, n, pick(rng, 0, n / 2 + 1));
    random_weights(rng, g, w);
    for (int q = 0; q < 3; ++q) {
      const Node s = static_cast<Node>(pick(rng, 1, n));
      const Node t = static_cast<Node>(pick(rng, 0, 6) == 0 ? s : pick(rng, 0, n));
      compare_shortest(g, w, s, t, pick(rng, 0, 16), fast, slow);
      if (HasFatalFailure()) return;
      several += fast.count >= 2;
    }
  }
  EXPECT_GT(several, 100 / kScale);
}

TEST(PathsOracle, OneWayArcs) {
  // Lists where some bonds have an arc one way only: no distance shortcut
  // applies, and the equal-cost search reports the arcs it cannot find.
  std::mt19937 rng(5150);
  PathTables fast, slow;
  TARCCOST w;
  TNODECOST v1, v2;
  TNODEINFO p1, p2;
  int lines = 0;
  for (int round = 0; round < 300 / kScale; ++round) {
    const int n = pick(rng, 2, 25);
    fixtures::Bonds arcs;
    for (int k = 0; k < n + pick(rng, 0, n); ++k) {
      const int a = pick(rng, 1, n), b = pick(rng, 1, n);
      if (a == b) continue;
      bool seen = false;
      for (const auto& e : arcs) seen = seen || (e.first == a && e.second == b);
      if (seen) continue;
      arcs.emplace_back(a, b);
      if (pick(rng, 0, 2) != 0) {
        bool back = false;
        for (const auto& e : arcs) back = back || (e.first == b && e.second == a);
        if (!back) arcs.emplace_back(b, a);
      }
    }
    const T_GRAPHE_LISTE g = fixtures::make_digraph(n, arcs);
    for (ARCNUM a = 0; a <= g.M + 1; ++a) w[a] = 1;
    const Node s = static_cast<Node>(pick(rng, 1, n));
    const Node t = static_cast<Node>(pick(rng, 1, n));
    compare_all_paths(g, s, t, static_cast<Node>(pick(rng, 1, 10)), fast, slow);
    g.DIJHEAP(w, s, t, v1, p1, 12);
    literal::DIJHEAP(g, w, s, t, v2, p2, 12);
    ASSERT_TRUE(v1 == v2 && p1 == p2) << round;
    testing::internal::CaptureStdout();
    g.YENEQ(w, s, t, fast.rows, fast.len, fast.cost, fast.count, 12);
    const std::string fast_out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    literal::YENEQ(g, w, s, t, slow.rows, slow.len, slow.cost, slow.count, 12);
    const std::string slow_out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(fast_out, slow_out) << round;
    expect_same_rows(fast, slow, MAXPATHNUMBER + 1, "one-way yen");
    if (HasFatalFailure()) return;
    lines += !fast_out.empty();
  }
  EXPECT_GT(lines, 0);
}

TEST(PathsOracle, EqualCostPathsOnRingRichGraphs) {
  // Fused squares and hexagons give many equal paths and many candidates.
  std::mt19937 rng(99);
  PathTables fast, slow;
  const T_GRAPHE_LISTE graphs[] = {fixtures::ladder(12), fixtures::flake(60),
                                   fixtures::spiro_squares(7)};
  for (const T_GRAPHE_LISTE& g : graphs) {
    TARCCOST w;
    for (ARCNUM a = 0; a <= g.M; ++a) w[a] = 1;
    for (int q = 0; q < 60 / kScale; ++q) {
      const Node s = static_cast<Node>(pick(rng, 1, g.NX));
      const Node t = static_cast<Node>(pick(rng, 1, g.NX));
      compare_shortest(g, w, s, t, pick(rng, 2, 30), fast, slow);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(PathsOracle, BigFlakeAndChain) {
  std::mt19937 rng(333);
  PathTables fast, slow;
  const T_GRAPHE_LISTE graphs[] = {fixtures::flake(333), fixtures::chain(333)};
  for (const T_GRAPHE_LISTE& g : graphs) {
    TARCCOST w;
    for (ARCNUM a = 0; a <= g.M; ++a) w[a] = 1;
    for (int q = 0; q < 40 / kScale; ++q) {
      const Node s = static_cast<Node>(pick(rng, 1, g.NX));
      // Near pairs as well as far ones.
      const Node t = static_cast<Node>(q % 2 ? pick(rng, 1, g.NX)
                                             : std::min<int>(g.NX, s + pick(rng, 1, 12)));
      compare_all_paths(g, s, t, static_cast<Node>(pick(rng, 2, 9)), fast, slow);
      compare_shortest(g, w, s, t, pick(rng, 3, 12), fast, slow);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace brisendal
