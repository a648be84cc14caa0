/*
 * Computes the window distances of a structure, one breadth-first search per source atom, and
 * supplies the part ordering, marked-atom test, distance padding and three-part sort that
 * WRITETRIPLETS uses.
 */
#include "fragment/generators/triplet_core.h"

#include <algorithm>
#include <charconv>

#include "common/string_list.h"

namespace brisendal {

void TRIPLETDISTANCES(const T_GRAPHE_LISTE& graph, std::int32_t LENMIN, std::int32_t LENMAX,
                      std::int32_t cap, TripletDistances& dist) {
  const Node n = graph.NX;
  dist.n = n;
  dist.near.assign(static_cast<std::size_t>(n) + 1, {});
  for (Node a = 1; a <= n; ++a) {
    auto* row = dist.FDISTM[a].data();
    // Rows 1..n of FDISTM must already have n + 1 entries; clearing columns 1..n makes every
    // out-of-window or unreachable pair read 0.
    std::fill(row + 1, row + n + 1, 0);
  }
  // Breadth-first distances from each source; unit weights make them the
  // Dijkstra distances with the same cost cap.
  std::vector<std::int32_t> depth(static_cast<std::size_t>(n) + 1);
  std::vector<Node> queue(static_cast<std::size_t>(n) + 1);
  for (Node a = 1; a <= n; ++a) {
    std::fill(depth.begin(), depth.end(), -1);
    std::size_t head = 0, tail = 0;
    depth[a] = 0;
    queue[tail++] = a;
    while (head < tail) {
      const Node x = queue[head++];
      // An atom at depth cap is kept but not expanded: with cap 20, an atom 21 bonds away keeps
      // depth -1 and never enters the window.
      if (depth[x] >= cap) continue;
      const ARCNUM first = graph.HEAD[x];
      const ARCNUM last = graph.HEAD[x + 1];
      for (ARCNUM e = first; e < last; ++e) {
        const Node y = graph.SUCC[e];
        // depth[y] < 0 means unseen, so each atom is queued once and n + 1 queue slots suffice;
        // successors outside 1..n are ignored.
        if (y >= 1 && y <= n && depth[y] < 0) {
          depth[y] = depth[x] + 1;
          queue[tail++] = y;
        }
      }
    }
    for (Node b = a + 1; b <= n; ++b) {
      const std::int32_t d = depth[b];
      if (d < 0) continue;
      // d counts bonds, the window counts atoms: with LENMIN 2 and LENMAX 4, a pair 3 bonds apart
      // (4 atoms) is kept, one 4 bonds apart is not.
      if (LENMIN <= d + 1 && d + 1 <= LENMAX) {
        dist.FDISTM[a][b] = d;
        dist.FDISTM[b][a] = d;
        dist.near[a].push_back(b);
      }
    }
  }
}

bool TRIPLETPARTLESS(std::string_view a, std::string_view b) noexcept {
  const int c = icompare(a, b);
  if (c != 0) return c < 0;
  return byte_compare(a, b) < 0;
}

bool TRIPLETMARKPASSES(std::uint8_t MARKATOM, int marks) noexcept {
  switch (MARKATOM) {
    case 0:
    case 3:
      return true;
    case 1:
    case 2:
      return marks >= 1;
    case 4:
      return marks == 3;
    default:
      return false;
  }
}

namespace triplet_detail {

void append_distance(std::string& out, std::int32_t d) {
  // "%.3D": at least three digits, zero-padded.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  // Zero-pads to three digits: 7 gives 007, 42 gives 042, 1234 stays 1234.
  for (auto len = r.ptr - buf; len < 3; ++len) out.push_back('0');
  out.append(buf, r.ptr);
}

// After the first compare p[0] <= p[1]; the second moves the largest into p[2], then p[0] and p[1]
// are reordered again.
void sort3(std::string* p) {
  if (TRIPLETPARTLESS(p[1], p[0])) p[0].swap(p[1]);
  if (TRIPLETPARTLESS(p[2], p[1])) {
    p[1].swap(p[2]);
    if (TRIPLETPARTLESS(p[1], p[0])) p[0].swap(p[1]);
  }
}

}  // namespace triplet_detail

}  // namespace brisendal
