#pragma once

// Work tables of the path searches, kept by a graph between calls so that a
// search touches only what it uses, and sized by the graph: node tables hold
// NX + NY + 2 entries, the candidate tables of the equal-cost search exist once
// that search has run. Private to the molecule library.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "molecule/graph.h"

namespace brisendal {

struct PathWorkspace {
  static constexpr std::uint16_t kFar = 0xFFFF;  // no route in the distance cache
  static constexpr std::size_t kNodes = NODE_TABLE_SIZE;  // candidate numbers 0..334
  template <typename T>
  using NodeTable = std::vector<T>;  // indexed by node (or candidate number)

  // Brings the workspace in line with the graph: when the lists changed since
  // the last search, checks them, takes a new copy and drops the distances.
  void sync(const T_GRAPHE_LISTE& g);

  // Bond counts from every node to T (one breadth-first search per target and
  // per graph version). Only valid when `symmetric`; otherwise a row of zeros.
  const std::uint16_t* distances_to(Node T);

  // True when every arc of nodes 1..n weighs 1 or more.
  bool weights_positive(const std::int32_t* w) const;

  // Resets the Dijkstra tables after a failure left them half-used.
  void reset_search_tables();

  // The candidate tables of the equal-cost search, at their resting values.
  void ensure_candidate_tables();

  // Copy of the lists the cached data was computed from.
  int n = -1;  // NX + NY
  Node nx = 0, ny = 0;
  std::vector<ARCNUM> head;  // head[x], x = 0..n+1
  std::vector<Node> succ;    // succ[a], a = 0..m
  bool symmetric = false;    // every arc x->y has its arc y->x
  bool contiguous = false;   // head[1] <= head[2] <= ... <= head[n+1]

  // Distance cache: row t holds the bond counts to t, n + 1 wide.
  std::vector<std::uint16_t> dist;
  NodeTable<char> dist_ready;
  NodeTable<std::uint16_t> zero_row;

  // All-path search: the current path, the next arc of each depth, on-path marks.
  NodeTable<Node> path;
  NodeTable<ARCNUM> cursor;
  NodeTable<char> on_path;

  // Dijkstra tables: costs at MAXCOST and predecessors at 0 between searches;
  // `touched` lists the nodes a search changed; heap positions 0 between searches.
  NodeTable<std::int32_t> cost;
  NodeTable<Node> pred;
  std::vector<Node> touched;
  NodeTable<Node> heap_body;
  NodeTable<Node> heap_where;
  std::vector<Node> queue;  // breadth-first search

  // Equal-cost path search.
  struct Undo {
    ARCNUM arc;
    std::int32_t weight;
  };
  std::vector<Undo> undo;
  std::vector<Node> cand_nodes;       // all candidate rows, one after another
  std::vector<std::uint32_t> cand_start;
  std::vector<Node> cand_len;
  std::vector<std::uint64_t> cand_hash;
  std::vector<char> cand_held;
  NodeTable<std::int32_t> cand_cost;
  NodeTable<Node> cand_heap_body;
  NodeTable<Node> cand_heap_where;
  std::vector<Node> row;          // candidate under construction
  NodeTable<std::int64_t> root_cost;
  NodeTable<Node> lcp;
};

}  // namespace brisendal
