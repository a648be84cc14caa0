// The searches stop with EWorkBudgetExceeded once the thread's work budget is
// spent, and a search stopped half-way leaves nothing behind: the weights are
// the caller's again and the next searches on the same graph give what the
// step-by-step forms (or an unhurried run) give.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/work_budget.h"
#include "molecule/graph.h"
#include "molecule/graph_fixtures.h"
#include "molecule/paths_literal.h"

namespace brisendal {
namespace {

using namespace std::chrono_literals;

TARCCOST unit_weights(const T_GRAPHE_LISTE& g) {
  TARCCOST w;
  for (ARCNUM a = 0; a <= g.M; ++a) w[a] = 1;
  return w;
}

struct Search {
  const char* name;
  // One query of the search on g from s to t; the tables of the answer.
  std::function<void(const T_GRAPHE_LISTE&, TARCCOST&, Node, Node, NODEMATRIX&, TNODEINFO&,
                     TNODECOST&, Node&)>
      fast, literal;
};

const std::vector<Search>& searches() {
  static const std::vector<Search> all = {
      {"all paths",
       [](const T_GRAPHE_LISTE& g, TARCCOST&, Node s, Node t, NODEMATRIX& rows, TNODEINFO& len,
          TNODECOST&, Node& n) { g.DFSALLPATH(s, t, n, len, rows, 7); },
       [](const T_GRAPHE_LISTE& g, TARCCOST&, Node s, Node t, NODEMATRIX& rows, TNODEINFO& len,
          TNODECOST&, Node& n) { literal::DFSALLPATH(g, s, t, n, len, rows, 7); }},
      {"equal-cost paths",
       [](const T_GRAPHE_LISTE& g, TARCCOST& w, Node s, Node t, NODEMATRIX& rows, TNODEINFO& len,
          TNODECOST& cost, Node& n) { g.YENEQ(w, s, t, rows, len, cost, n, 6); },
       [](const T_GRAPHE_LISTE& g, TARCCOST& w, Node s, Node t, NODEMATRIX& rows, TNODEINFO& len,
          TNODECOST& cost, Node& n) { literal::YENEQ(g, w, s, t, rows, len, cost, n, 6); }},
  };
  return all;
}

TEST(PathsBudget, SpentBudgetStopsTheSearchAndLeavesTheGraphSearchable) {
  std::mt19937 rng(15);
  const T_GRAPHE_LISTE g = fixtures::random_molecule(rng, 60, 30);
  const Node n = g.NX;
  for (const Search& search : searches()) {
    TARCCOST w = unit_weights(g);
    const TARCCOST before = w;
    NODEMATRIX rows;
    TNODEINFO len;
    TNODECOST cost;
    Node count = 0;
    // Query pair after pair under a spent budget: only the search itself
    // checks it, so the error comes from inside one of the queries.
    bool stopped = false;
    {
      WorkBudgetGuard spent(0ms);
      try {
        for (Node s = 1; s <= n; ++s) {
          for (Node t = 1; t <= n; ++t) search.fast(g, w, s, t, rows, len, cost, count);
        }
      } catch (const EWorkBudgetExceeded& e) {
        stopped = true;
        EXPECT_EQ(e.http_status(), 503) << search.name;
      }
    }
    ASSERT_TRUE(stopped) << search.name;
    EXPECT_TRUE(w == before) << search.name << ": weights not put back";
    // Without a budget the same graph answers as the plain forms do.
    for (Node s = 1; s <= n; s = static_cast<Node>(s + 7)) {
      for (Node t = 1; t <= n; t = static_cast<Node>(t + 5)) {
        NODEMATRIX fr, lr;
        TNODEINFO fl, ll;
        TNODECOST fc, lc;
        Node fn = 0, ln = 0;
        search.fast(g, w, s, t, fr, fl, fc, fn);
        search.literal(g, w, s, t, lr, ll, lc, ln);
        ASSERT_EQ(fn, ln) << search.name << " " << s << "->" << t;
        ASSERT_TRUE(fl == ll) << search.name << " " << s << "->" << t;
        for (Node k = 1; k <= fn; ++k)
          ASSERT_TRUE(fr[k] == lr[k]) << search.name << " " << s << "->" << t;
      }
    }
  }
}

TEST(PathsBudget, RingSearchStopsUnderASpentBudget) {
  const T_GRAPHE_LISTE g = fixtures::flake(3);
  TARCBOOL unhurried;
  g.GETCIRCUITSEDGES(unhurried);
  TARCBOOL circuit;
  bool stopped = false;
  {
    WorkBudgetGuard spent(0ms);
    try {
      for (int round = 0; round < 4 * kWorkBudgetStride; ++round) g.GETCIRCUITSEDGES(circuit);
    } catch (const EWorkBudgetExceeded&) {
      stopped = true;
    }
  }
  EXPECT_TRUE(stopped);
  TARCBOOL after;
  g.GETCIRCUITSEDGES(after);
  EXPECT_TRUE(after == unhurried);
}

TEST(PathsBudget, BudgetLeftLetsEverySearchFinish) {
  const T_GRAPHE_LISTE g = fixtures::ring(6);
  TARCCOST w = unit_weights(g);
  WorkBudgetGuard plenty(1h);
  NODEMATRIX rows;
  TNODEINFO len;
  TNODECOST cost;
  Node count = 0;
  for (int round = 0; round < 3 * kWorkBudgetStride; ++round) {
    g.YENEQ(w, 1, 4, rows, len, cost, count, 10);
    ASSERT_EQ(count, 2);
  }
}

}  // namespace
}  // namespace brisendal
