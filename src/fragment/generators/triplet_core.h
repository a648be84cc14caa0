#pragma once

// The triplet strings of one structure and colour key: for three atoms whose
// pairwise distances all lie in the size window, each atom's label followed by
// the distance opposite to it, the three parts sorted and joined with "-".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/work_budget.h"
#include "molecule/graph.h"

namespace brisendal {

// Window distances of one structure: d(a, b) in bonds when d + 1 lies in the
// window, else 0; `near[a]` lists, ascending, the atoms b > a with d(a, b) != 0.
struct TripletDistances {
  Node n = 0;
  COSTMATRIX FDISTM;
  std::vector<std::vector<Node>> near;

  // a and b in 1..n (rows 0..n have storage once the distances are filled).
  std::int32_t at(Node a, Node b) const {
    return FDISTM.data(static_cast<std::size_t>(n) + 1)[a].data()[b];
  }
};

// Fills `dist` from breadth-first distances on `graph`, counting at most
// `cap` bonds (farther atoms never enter the window).
void TRIPLETDISTANCES(const T_GRAPHE_LISTE& graph, std::int32_t LENMIN, std::int32_t LENMAX,
                      std::int32_t cap, TripletDistances& dist);

// The triplet orders its three parts by an ASCII case fold, bytes breaking ties.
bool TRIPLETPARTLESS(std::string_view a, std::string_view b) noexcept;

// Whether the marked-atom rule lets a triplet with `marks` marked atoms pass:
// 0 and 3 pass all, 1 and 2 need one marked atom, 4 all three, others none.
bool TRIPLETMARKPASSES(std::uint8_t MARKATOM, int marks) noexcept;

// Calls add(text, IW) for every triplet i < j < k (i outermost) that passes the
// marked-atom rule and the window, once per combination of label alternatives
// (the first atom's alternative varying slowest).
template <typename Add>
void WRITETRIPLETS(const TripletDistances& dist, const std::vector<std::vector<std::string>>& labels,
                   const std::vector<char>& marked, std::uint8_t MARKATOM, std::int32_t IW, Add&& add);

// ---------------------------------------------------------------------------

namespace triplet_detail {
void append_distance(std::string& out, std::int32_t d);
void sort3(std::string* parts);
}  // namespace triplet_detail

template <typename Add>
void WRITETRIPLETS(const TripletDistances& dist, const std::vector<std::vector<std::string>>& labels,
                   const std::vector<char>& marked, std::uint8_t MARKATOM, std::int32_t IW, Add&& add) {
  if (MARKATOM > 4) return;
  std::string parts[3];
  std::string text;
  const auto mark = [&](Node a) { return a < marked.size() && marked[a] ? 1 : 0; };
  for (Node i = 1; i <= dist.n; ++i) {
    const auto& near_i = dist.near[i];
    for (std::size_t jx = 0; jx < near_i.size(); ++jx) {
      check_work_budget();
      const Node j = near_i[jx];
      for (std::size_t kx = jx + 1; kx < near_i.size(); ++kx) {
        const Node k = near_i[kx];
        const std::int32_t djk = dist.at(j, k);
        if (djk == 0) continue;
        if (!TRIPLETMARKPASSES(MARKATOM, mark(i) + mark(j) + mark(k))) continue;
        const std::int32_t dik = dist.at(i, k);
        const std::int32_t dij = dist.at(i, j);
        for (const auto& A : labels[i]) {
          for (const auto& B : labels[j]) {
            for (const auto& C : labels[k]) {
              parts[0].assign(A);
              triplet_detail::append_distance(parts[0], djk);
              parts[1].assign(B);
              triplet_detail::append_distance(parts[1], dik);
              parts[2].assign(C);
              triplet_detail::append_distance(parts[2], dij);
              triplet_detail::sort3(parts);
              text.assign(parts[0]);
              text.push_back('-');
              text += parts[1];
              text.push_back('-');
              text += parts[2];
              add(text, IW);
            }
          }
        }
      }
    }
  }
}

}  // namespace brisendal
