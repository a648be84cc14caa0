#pragma once

// Small graph builders for the graph-search tests and benchmarks: graphs from
// bond lists, rings, chains, a fused six-ring flake, spiro chains of squares
// and random molecule-like graphs.

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "molecule/graph.h"

namespace brisendal::fixtures {

using Bonds = std::vector<std::pair<int, int>>;

// Forward-star graph of n atoms with one arc per pair (a, b), from a to b.
inline T_GRAPHE_LISTE make_digraph(int n, const Bonds& arcs) {
  std::vector<std::vector<int>> adj(static_cast<std::size_t>(n) + 1);
  for (const auto& [a, b] : arcs) adj[a].push_back(b);
  T_GRAPHE_LISTE g;
  g.ECRIRE_NX(n);
  ARCNUM arc = 1;
  for (int x = 1; x <= n; ++x) {
    std::sort(adj[x].begin(), adj[x].end());
    g.ECRIRE_HEAD(x, arc);
    for (const int y : adj[x]) g.ECRIRE_SUCC(arc++, y);
  }
  g.ECRIRE_HEAD(n + 1, arc);
  g.ECRIRE_M(arc - 1);
  return g;
}

// Forward-star graph of n atoms with the given bonds (1-based atom numbers).
inline T_GRAPHE_LISTE make_graph(int n, const Bonds& bonds) {
  Bonds arcs;
  for (const auto& [a, b] : bonds) {
    arcs.emplace_back(a, b);
    arcs.emplace_back(b, a);
  }
  return make_digraph(n, arcs);
}

inline Bonds ring_bonds(int first, int size) {
  Bonds b;
  for (int i = 0; i < size; ++i) b.emplace_back(first + i, first + (i + 1) % size);
  return b;
}

inline T_GRAPHE_LISTE ring(int n) { return make_graph(n, ring_bonds(1, n)); }

inline T_GRAPHE_LISTE chain(int n) {
  Bonds b;
  for (int i = 1; i < n; ++i) b.emplace_back(i, i + 1);
  return make_graph(n, b);
}

// The first n atoms, in breadth-first order from one atom, of an endless
// honeycomb: a flake of fused six-membered rings.
inline T_GRAPHE_LISTE flake(int n) {
  using Cell = std::pair<int, int>;
  auto neighbours = [](Cell c) {
    const auto [i, j] = c;
    const int vertical = ((i + j) % 2 == 0) ? j + 1 : j - 1;
    return std::vector<Cell>{{i - 1, j}, {i + 1, j}, {i, vertical}};
  };
  std::map<Cell, int> number;
  std::vector<Cell> order;
  std::queue<Cell> q;
  q.push({0, 0});
  number[{0, 0}] = 1;
  while (!q.empty() && static_cast<int>(order.size()) < n) {
    const Cell c = q.front();
    q.pop();
    order.push_back(c);
    for (const Cell& d : neighbours(c)) {
      if (!number.count(d)) {
        const int next = static_cast<int>(number.size()) + 1;
        number[d] = next;
        q.push(d);
      }
    }
  }
  Bonds b;
  for (const Cell& c : order) {
    for (const Cell& d : neighbours(c)) {
      const auto it = number.find(d);
      if (it != number.end() && it->second <= n && number[c] < it->second) {
        b.emplace_back(number[c], it->second);
      }
    }
  }
  return make_graph(n, b);
}

// Squares joined corner to corner: atoms 1, 4, 7, ... are the spiro atoms and
// the ends; each square gives two equal ways through it.
inline T_GRAPHE_LISTE spiro_squares(int squares, int* last_atom = nullptr) {
  Bonds b;
  for (int k = 0; k < squares; ++k) {
    const int a = 1 + 3 * k, up = a + 1, down = a + 2, next = a + 3;
    b.emplace_back(a, up);
    b.emplace_back(a, down);
    b.emplace_back(up, next);
    b.emplace_back(down, next);
  }
  const int n = 1 + 3 * squares;
  if (last_atom) *last_atom = n;
  return make_graph(n, b);
}

// Two rails of `rungs` atoms each joined by rungs: atoms 2i+1 and 2i+2 form rung i.
inline T_GRAPHE_LISTE ladder(int rungs) {
  Bonds b;
  for (int i = 0; i < rungs; ++i) {
    const int a = 2 * i + 1, c = 2 * i + 2;
    b.emplace_back(a, c);
    if (i + 1 < rungs) {
      b.emplace_back(a, a + 2);
      b.emplace_back(c, c + 2);
    }
  }
  return make_graph(2 * rungs, b);
}

// A random graph that looks like a molecule: a random tree of atoms with at
// most four neighbours, some extra bonds that close rings, atoms numbered at
// random, and now and then a second part.
inline T_GRAPHE_LISTE random_molecule(std::mt19937& rng, int n, int extra_bonds) {
  std::vector<int> degree(static_cast<std::size_t>(n) + 1, 0);
  std::set<std::pair<int, int>> seen;
  Bonds b;
  auto add = [&](int x, int y) {
    if (x == y || degree[x] >= 4 || degree[y] >= 4) return false;
    const auto key = std::minmax(x, y);
    if (!seen.insert(key).second) return false;
    ++degree[x];
    ++degree[y];
    b.emplace_back(x, y);
    return true;
  };
  std::uniform_int_distribution<int> coin(0, 19);
  for (int x = 2; x <= n; ++x) {
    if (coin(rng) == 0) continue;  // starts another part
    for (int tries = 0; tries < 8; ++tries) {
      if (add(x, std::uniform_int_distribution<int>(1, x - 1)(rng))) break;
    }
  }
  for (int k = 0; k < extra_bonds; ++k) {
    add(std::uniform_int_distribution<int>(1, n)(rng),
        std::uniform_int_distribution<int>(1, n)(rng));
  }
  std::vector<int> perm(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) perm[i] = i;
  std::shuffle(perm.begin() + 1, perm.end(), rng);
  for (auto& [x, y] : b) {
    x = perm[x];
    y = perm[y];
  }
  return make_graph(n, b);
}

}  // namespace brisendal::fixtures
