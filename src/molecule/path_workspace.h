#pragma once

// Work tables of the path searches, kept by a graph between calls so that a
// search touches only what it uses. Private to the molecule library.

#include <cstdint>
#include <vector>

#include "molecule/graph.h"

namespace brisendal {

struct PathWorkspace {
  static constexpr std::uint16_t kFar = 0xFFFF;  // no route in the distance cache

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

  // Copy of the lists the cached data was computed from.
  int n = -1;  // NX + NY
  Node nx = 0, ny = 0;
  std::vector<ARCNUM> head;  // head[x], x = 0..n+1
  std::vector<Node> succ;    // succ[a], a = 0..m
  bool symmetric = false;    // every arc x->y has its arc y->x
  bool contiguous = false;   // head[1] <= head[2] <= ... <= head[n+1]

  // Distance cache: row t holds the bond counts to t, n + 1 wide.
  std::vector<std::uint16_t> dist;
  std::vector<char> dist_ready;
  std::vector<std::uint16_t> zero_row;

  // All-path search: the current path, the next arc of each depth, on-path marks.
  std::vector<Node> path;
  std::vector<ARCNUM> cursor;
  std::vector<char> on_path;

  // Dijkstra tables: costs at MAXCOST and predecessors at 0 between searches;
  // `touched` lists the nodes a search changed; heap positions 0 between searches.
  std::vector<std::int32_t> cost;
  std::vector<Node> pred;
  std::vector<Node> touched;
  std::vector<Node> heap_body;
  std::vector<Node> heap_where;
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
  std::vector<std::int32_t> cand_cost;  // NODE_TABLE_SIZE entries
  std::vector<Node> cand_heap_body;
  std::vector<Node> cand_heap_where;
  std::vector<Node> row;          // candidate under construction
  std::vector<std::int64_t> root_cost;
  std::vector<Node> lcp;
};

}  // namespace brisendal
