/*
 * Provides plain reference forms of three searches on T_GRAPHE_LISTE: enumeration of simple paths
 * by depth-first search, a heap-based shortest-path search, and enumeration of paths whose cost
 * equals the shortest one. YENEQ drives DIJHEAP repeatedly, blocking arcs by setting their weight
 * to MAXCOST and restoring them from a saved copy after each spur node and on any exit. Path costs
 * go through checked_sum, so an int32 overflow becomes a RangeError.
 */
#pragma once

// Plain, step-by-step forms of the graph searches, kept as the reference the
// fast searches are compared with (tests and benchmarks). They use the checked
// tables, T_Heap and T_PILE_FILE exactly as the searches are described, clear
// every table in full on each call and copy the weights.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "common/console.h"
#include "common/error.h"
#include "molecule/graph.h"

namespace brisendal::literal {

// Adds in 64 bits and throws if the sum leaves the int32 range; YENEQ also calls it with 0 to
// narrow a 64-bit distance.
inline std::int32_t checked_sum(std::int64_t a, std::int64_t b) {
  const std::int64_t s = a + b;
  if (s < std::numeric_limits<std::int32_t>::min() ||
      s > std::numeric_limits<std::int32_t>::max()) {
    throw RangeError("integer overflow");
  }
  return static_cast<std::int32_t>(s);
}

inline void DFSALLPATH(const T_GRAPHE_LISTE& g, Node S, Node T, Node& NPATH, TNODEINFO& LEN,
                       NODEMATRIX& PATH, Node LMAX) {
  // Nodes are numbered 1 to NX + NY. The arcs leaving x are HEAD[x] up to HEAD[x+1] - 1, and SUCC
  // gives each arc's end node.
  const int n = g.NX + g.NY;
  // T is not range-checked; a T outside 1..n is never reached, so NPATH stays 0.
  if (S < 1 || S > n) throw RangeError("source node " + std::to_string(S));
  TNODEINFO onpath, father, work;
  THEAD next;
  for (int x = 1; x <= n; ++x) {
    onpath[x] = 0;
    father[x] = 0;
    LEN[x] = 0;
    work[x] = 0;
  }
  NPATH = 0;
  onpath[S] = 1;
  father[S] = S;
  // c counts the nodes on the current path, starting with S alone; c < LMAX gates each extension,
  // so no recorded path has more than LMAX nodes.
  int c = 1;
  for (int x = 1; x <= n; ++x) next[x] = g.HEAD[x];
  T_PILE_FILE stack;
  stack.CLEAR();
  stack.PUSH(S);
  while (!stack.SETISEMPTY()) {
    const Node x = stack.FRONT();
    // The top node is extended only while it has untried arcs, is not T and the path is shorter
    // than LMAX; otherwise it is finished and popped.
    if (next[x] < g.HEAD[x + 1] && x != T && c < LMAX) {
      const ARCNUM a = next[x];
      next[x] = a + 1;
      const Node y = g.SUCC[a];
      // Skipping nodes already on the path keeps every path simple.
      if (onpath[y] == 0) {
        ++c;
        onpath[y] = 1;
        father[y] = x;
        stack.PUSH(y);
      }
    } else {
      // Walks the father links back from T into work at positions c down to 1, so the stored row
      // reads from S to T; e.g. for S, a, T with c = 3, work[3] = T, work[2] = a and work[1] = S.
      if (x == T) {
        NPATH = to_node(NPATH + 1);
        LEN[NPATH] = to_node(c);
        Node y = T;
        for (int k = c; k >= 1; --k) {
          work[k] = y;
          y = father[y];
        }
        for (int k = 1; k <= c; ++k) PATH[NPATH][k] = work[k];
      }
      Node popped = 0;
      stack.POP(popped);
      onpath[popped] = 0;
      father[popped] = 0;
      // Resetting next lets a popped node be explored afresh when a later path reaches it, which
      // makes the search list every simple path instead of visiting each node once.
      next[popped] = g.HEAD[popped];
      --c;
    }
  }
}

inline void DIJHEAP(const T_GRAPHE_LISTE& g, const TARCCOST& W, Node S, Node T, TNODECOST& V,
                    TNODEINFO& P, std::int32_t VMAX) {
  const int n = g.NX + g.NY;
  if (S < 1 || S > n) throw RangeError("source node " + std::to_string(S));
  for (int x = 1; x <= n; ++x) {
    P[x] = 0;
    // Each node starts at MAXCOST with no predecessor, and P[S] = S then marks the source.
    V[x] = MAXCOST;
  }
  T_Heap heap;
  heap.CLEARHEAP();
  V[S] = 0;
  P[S] = S;
  heap.HEAPINSERT(V, S);
  Node x = 0;
  // S is always popped first. The loop stops once T has been popped, with T's own arcs still
  // relaxed first, or when the heap is empty.
  do {
    heap.HEAPMIN(V, x);
    for (ARCNUM a = g.HEAD[x]; a < g.HEAD[x + 1]; ++a) {
      const Node y = g.SUCC[a];
      // The sum is taken in 64 bits, so a MAXCOST weight on a blocked arc cannot overflow. With
      // nonnegative costs, such an arc never beats a label.
      const std::int64_t nd = std::int64_t{V[x]} + W[a];
      if (nd < V[y] && nd <= VMAX) {
        V[y] = checked_sum(nd, 0);
        P[y] = x;
        // A node already queued has its key lowered in place; any other node is inserted.
        if (heap.INHEAP(y)) {
          heap.MOVEUP(V, y);
        } else {
          heap.HEAPINSERT(V, y);
        }
      }
    }
  } while (!heap.HEAPISEMPTY() && x != T);
}

inline void YENEQ(const T_GRAPHE_LISTE& g, TARCCOST& W, Node S, Node T, NODEMATRIX& PM,
                  TNODEINFO& PMLAST, TNODECOST& PMV, Node& KMAX, std::int32_t VMAX) {
  const int n = g.NX + g.NY;
  if (S < 1 || S > n) throw RangeError("source node " + std::to_string(S));
  TNODECOST cand_cost;
  // Both tables are reset from index 0, and KMAX is 0 until paths are accepted.
  for (int x = 0; x <= n; ++x) {
    PMV[x] = MAXCOST;
    cand_cost[x] = MAXCOST;
  }
  KMAX = 0;
  // An out-of-range T returns before any weight is touched.
  if (T < 1 || T > n) return;
  std::vector<std::int32_t> saved(static_cast<std::size_t>(g.M) + 1);
  for (ARCNUM a = 0; a <= g.M; ++a) saved[a] = W[a];
  std::vector<ARCNUM> removed;
  auto find_arc = [&](Node a, Node b) -> ARCNUM {
    for (ARCNUM e = g.HEAD[a]; e < g.HEAD[a + 1]; ++e) {
      if (g.SUCC[e] == b) return e;
    }
    return 0;
  };
  auto REMOVEARC = [&](Node a, Node b) {
    const ARCNUM e = find_arc(a, b);
    // A missing arc only logs a message, and nothing is recorded for restoring.
    if (e == 0) {
      console_line("ERROR in Yen: invalid path through unconnected nodes");
      return;
    }
    W[e] = MAXCOST;
    // An arc may be recorded more than once; restoring it from saved makes repeats harmless.
    removed.push_back(e);
  };
  auto REMOVEARCA = [&](Node a, Node b) {
    REMOVEARC(a, b);
    REMOVEARC(b, a);
  };
  auto put_back = [&] {
    for (const ARCNUM e : removed) W[e] = saved[e];
    removed.clear();
  };

  // The weights go back however the search ends.
  struct Guard {
    decltype(put_back)& f;
    // Runs put_back on every exit, including a RangeError from checked_sum or DIJHEAP.
    ~Guard() { f(); }
  } guard{put_back};

  auto V = std::make_unique<TNODECOST>();
  auto P = std::make_unique<TNODEINFO>();
  DIJHEAP(g, W, S, T, *V, *P, VMAX);
  // No first path within VMAX means no answer, and KMAX stays 0.
  if ((*V)[T] > VMAX || (*V)[T] >= MAXCOST) return;
  g.GETPATH(S, T, *P, PM[1], PMLAST[1]);
  PMV[1] = (*V)[T];

  std::vector<TNODEINFO> cand;  // one row per candidate
  TNODEINFO cand_len;
  std::vector<bool> held(NODE_TABLE_SIZE, false);
  int ncand = 0;
  T_Heap heap;
  heap.CLEARHEAP();
  int K = 2;
  // Round K takes the last accepted path. For each of its nodes s except the last, it builds a
  // candidate that keeps the path's first i - 1 nodes and then follows a shortest spur from s.
  for (; K <= MAXPATHNUMBER; ++K) {
    const int prev = K - 1;
    for (int i = 1; i <= PMLAST[prev] - 1; ++i) {
      const Node s = PM[prev][i];
      TNODECOST root_cost;
      root_cost[1] = 0;
      // Cost of the root prefix, read from the caller's weights since put_back ran after the
      // previous spur; a missing arc counts as 0.
      for (int j = 2; j <= i; ++j) {
        const ARCNUM e = find_arc(PM[prev][j - 1], PM[prev][j]);
        root_cost[j] = checked_sum(root_cost[j - 1], e != 0 ? W[e] : 0);
      }
      // Blocks the next arc of every accepted path that shares the first i nodes, so the spur
      // cannot repeat an accepted path.
      for (int j = 1; j <= K - 1; ++j) {
        bool same = true;
        for (int k = 1; k <= i && same; ++k) same = PM[j][k] == PM[prev][k];
        if (same) REMOVEARCA(PM[j][i], PM[j][i + 1]);
      }
      // Blocking every arc of the root nodes before s keeps the spur from passing back through
      // them.
      for (int j = 1; j <= i - 1; ++j) {
        const Node a = PM[prev][j];
        for (ARCNUM e = g.HEAD[a]; e < g.HEAD[a + 1]; ++e) REMOVEARCA(a, g.SUCC[e]);
      }
      DIJHEAP(g, W, s, T, *V, *P, VMAX);
      if ((*V)[T] < MAXCOST) {
        TNODEINFO row;
        int len = 0;
        for (int j = 1; j <= i - 1; ++j) row[++len] = PM[prev][j];
        TNODEINFO spur;
        Node spur_len = 0;
        g.GETPATH(s, T, *P, spur, spur_len);
        for (int j = 1; j <= spur_len; ++j) row[++len] = spur[j];
        // Root cost up to s plus spur distance; e.g. a root of 2 and a spur of 3 give a total of
        // 5.
        const std::int32_t total = checked_sum(root_cost[i], (*V)[T]);
        bool dup = false;
        for (int c = 0; c < ncand && !dup; ++c) {
          // Duplicates are checked only against candidates still held, first by length and then
          // node by node.
          if (!held[c] || cand_len[c] != len) continue;
          bool same = true;
          for (int k = 1; k <= len && same; ++k) same = cand[c][k] == row[k];
          dup = same;
        }
        if (!dup) {
          const Node c = to_node(ncand);
          cand.push_back(row);
          cand_len[c] = to_node(len);
          cand_cost[c] = total;
          held[c] = true;
          ++ncand;
          heap.HEAPINSERT(cand_cost, c);
        }
      }
      // Restores the weights after each spur node, so every spur starts from the caller's weights.
      put_back();
    }
    if (heap.HEAPISEMPTY()) break;
    Node c = 0;
    heap.HEAPMIN(cand_cost, c);
    // The cheapest remaining candidate must cost exactly as much as the first path; any other cost
    // ends the search.
    if (cand_cost[c] != PMV[1]) break;
    for (int k = 1; k <= cand_len[c]; ++k) PM[K][k] = cand[c][k];
    PMLAST[K] = cand_len[c];
    PMV[K] = cand_cost[c];
    held[c] = false;
  }
  // K - 1 accepted paths, whether the loop broke early or ran up to MAXPATHNUMBER.
  KMAX = to_node(K - 1);
}

}  // namespace brisendal::literal
