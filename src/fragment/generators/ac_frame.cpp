/*
 * Runs the atom-centred generators over one structure, one centre atom at a time. A breadth-first
 * pass from the centre gives bond distances. Each target inside the LENMIN..LENMAX window then
 * gets its equal-cost shortest paths: traced from the breadth-first tree, taken from a driver-wide
 * cache keyed by cost cap, or searched by YENEQ. The marked-atom and dynamic-bond rules flag each
 * path. The paths and their atoms go into a holder, and a holder with a kept path is written
 * through PATHTOSTRING into the vocabulary. begin_structure must come first for each structure,
 * because it sizes every per-atom buffer.
 */
#include "fragment/generators/ac_frame.h"

#include <algorithm>

#include "common/work_budget.h"
#include "molecule/molecule_frg.h"

namespace brisendal {

// ---------------------------------------------------------------------------
// Shared work

ACFrameWork::ACFrameWork() = default;

// Per-atom arrays get NX+1 entries so atom numbers index them directly. Emptying the label cache
// makes each colour key rebuild its labels for the new structure.
void ACFrameWork::begin_structure(const TMoleculeFrg& MOL) {
  // Every arc weighs 1, so a path's cost is its number of bonds (the searches
  // read the weights of arcs 1..M only).
  const std::size_t arcs = static_cast<std::size_t>(MOL.M) + 1;
  std::fill(W.data(arcs), W.data(arcs) + arcs, 1);
  keys_.clear();
  const std::size_t n = static_cast<std::size_t>(MOL.NX) + 1;
  dist_.assign(n, -1);
  paths_.assign(n, 0);
  parent_.assign(n, 0);
  queue_.assign(n, 0);
  in_list.assign(n, 0);
}

// Arcs of x run from HEAD[x] to HEAD[x+1]-1. Atoms at distance cap are reached but not expanded,
// and a negative cap leaves every distance at -1, S included. The path count saturates at 2.
// Example: in the ring 1-2-3-4-1 from S=1, atom 3 is reached from 2 and again from 4 at depth 2,
// so its count becomes 2.
void ACFrameWork::distances_from(const TMoleculeFrg& MOL, Node S, std::int32_t cap) {
  std::fill(dist_.begin(), dist_.end(), -1);
  std::fill(paths_.begin(), paths_.end(), 0);
  if (cap < 0) return;
  std::size_t head = 0, tail = 0;
  dist_[S] = 0;
  paths_[S] = 1;
  parent_[S] = S;
  queue_[tail++] = S;
  const Node n = MOL.NX;
  while (head < tail) {
    const Node x = queue_[head++];
    if (dist_[x] >= cap) continue;
    const ARCNUM last = MOL.HEAD[x + 1];
    for (ARCNUM e = MOL.HEAD[x]; e < last; ++e) {
      const Node y = MOL.SUCC[e];
      // Successors outside 1..NX are skipped.
      if (y < 1 || y > n) continue;
      if (dist_[y] < 0) {
        dist_[y] = dist_[x] + 1;
        paths_[y] = paths_[x];
        parent_[y] = x;
        queue_[tail++] = y;
      } else if (dist_[y] == dist_[x] + 1) {
        paths_[y] = 2;  // a second way in: two or more shortest paths
      }
    }
  }
}

// Finds this cap's table by a linear scan, creating an (NX+1)×(NX+1) table of unknown slots on
// first use. at() raises when S*(NX+1)+T lies outside the table.
ACPathCache::Paths& ACPathCache::slot(std::int32_t VMAX, Node NX, Node S, Node T) {
  const std::size_t n = static_cast<std::size_t>(NX) + 1;
  Table* table = nullptr;
  for (auto& t : by_cap_) {
    if (t.cap == VMAX) table = &t;
  }
  if (table == nullptr) {
    by_cap_.push_back({VMAX, std::vector<Paths>(n * n)});
    table = &by_cap_.back();
  }
  return table->pairs.at(static_cast<std::size_t>(S) * n + T);
}

void ACFrameWork::shortest_paths(TMoleculeFrg& MOL, Node S, Node T, std::int32_t VMAX, NODEMATRIX& FPATH,
                                 TNODEINFO& FL, TNODECOST& FV, Node& FNP) {
  // A known slot is copied back in the same 1-based layout a search leaves: FNP rows, their
  // lengths in FL, and the one shared cost in each FV entry. FV[1] is set even when no rows are
  // stored, because callers read it.
  ACPathCache::Paths* shared = cache ? &cache->slot(VMAX, MOL.NX, S, T) : nullptr;
  if (shared && shared->known) {
    FNP = static_cast<Node>(shared->rows.size());
    FV[1] = shared->cost;
    for (std::size_t k = 0; k < shared->rows.size(); ++k) {
      const auto& atoms = shared->rows[k];
      auto& row = FPATH[k + 1];
      for (std::size_t j = 0; j < atoms.size(); ++j) row[j + 1] = atoms[j];
      FL[k + 1] = static_cast<Node>(atoms.size());
      FV[k + 1] = shared->cost;
    }
    return;
  }
  // A fresh result is stored without the unused column 0, so the next generator with the same cap
  // reuses it.
  search(MOL, S, T, VMAX, FPATH, FL, FV, FNP);
  if (shared) {
    shared->known = true;
    shared->cost = FV[1];
    shared->rows.resize(FNP);
    for (Node k = 1; k <= FNP; ++k) {
      const auto& row = FPATH[k];
      shared->rows[k - 1].assign(row.data() + 1, row.data() + 1 + FL[k]);
    }
  }
}

// The breadth-first tree is used only when T was reached by exactly one shortest path of at most
// VMAX bonds; otherwise YENEQ runs. Example: chain 1-2-3 with S=1 and T=3 gives d=2, row[3..1] =
// 3,2,1, FL[1]=3 and FV[1]=2.
void ACFrameWork::search(TMoleculeFrg& MOL, Node S, Node T, std::int32_t VMAX, NODEMATRIX& FPATH, TNODEINFO& FL,
                         TNODECOST& FV, Node& FNP) {
  const std::int32_t d = dist_[T];
  if (d < 0 || paths_[T] != 1 || d > VMAX) {
    MOL.YENEQ(W, S, T, FPATH, FL, FV, FNP, VMAX);
    return;
  }
  // One shortest path: the search would report exactly this one.
  auto& row = FPATH[1];
  Node x = T;
  for (std::int32_t j = d + 1; j >= 1; --j) {
    row[j] = x;
    x = parent_[x];
  }
  FL[1] = static_cast<Node>(d + 1);
  FV[1] = d;
  FNP = 1;
}

std::string_view ACMoleculeBonds::bond_text(Node a, Node b) const {
  const RBond* bond = mol_.FINDBOND(a, b);
  if (bond == nullptr) {
    throw Error("Atom-centred fragment: atoms " + std::to_string(a) + " and " + std::to_string(b) +
                " of a path are not bonded");
  }
  return bond->S.view();
}

namespace {

// The marked-atom and dynamic-bond rules of the atom-centred frames on path k.
template <typename Gen>
void filter_paths(Gen& gen, TMoleculeFrg& MOL, Node FNP, const TNODEINFO& FL, NODEMATRIX& FPATH) {
  // Column 0 is the keep flag. It is cleared first and set only when the path has at least LENMIN
  // atoms and passes both switches. MARKATOM 0 and 3 accept every path, 1 needs a marked end, 2
  // any marked atom and 4 both ends marked. DYNBND 0 accepts, 1 needs some dynamic bond or atom,
  // and 2 needs every bond dynamic. Any other value of either setting rejects the path.
  for (Node k = 1; k <= FNP; ++k) {
    const Node n = FL[k];
    auto& row = FPATH[k];
    row[0] = 0;
    if (static_cast<std::int32_t>(n) < gen.LENMIN() || n == 0) continue;
    const Node first = row[1];
    const Node last = row[n];
    bool mark = false;
    switch (gen.MARKATOM()) {
      case 0:
      case 3:
        mark = true;
        break;
      case 1:
        mark = MOL.ISMARKEDAT(first) || MOL.ISMARKEDAT(last);
        break;
      case 2:
        mark = gen.MRKATMINFRG(FPATH, k, n, MOL);
        break;
      case 4:
        mark = MOL.ISMARKEDAT(first) && MOL.ISMARKEDAT(last);
        break;
      default:
        mark = false;
    }
    if (!mark) continue;
    bool dyn = false;
    switch (gen.DYNBND()) {
      case 0:
        dyn = true;
        break;
      case 1:
        dyn = gen.DYNBONDINFRG(FPATH, k, n, MOL);
        break;
      case 2:
        dyn = gen.ALLDYNBONDINFRG(FPATH, k, n, MOL);
        break;
      default:
        dyn = false;
    }
    if (dyn) row[0] = 1;
  }
}

// The position ADDFRAGMENT returns, including -1 in strict mode, is not used; the list is emptied
// afterwards.
void add_lines(TFrgBase& gen, std::vector<ACLine>& lines) {
  for (const auto& line : lines) gen.ADDFRAGMENT(line.text, line.weight);
  lines.clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// Common frame

void TACFrame::PATHFILTER(TMoleculeFrg& MOL) { filter_paths(*this, MOL, FNP, FL, FPATH); }

// Each path is stored with its keep flag in column 0 and its cost. `listed` keeps an atom from
// entering the list twice across paths, and the caller resets the flags of the atoms it collected.
void TACFrame::COLLECTPATHS(TIACHolder& holder, std::vector<Node>& atoms, std::vector<char>& listed) {
  const bool pair = ISPAIR();
  for (Node k = 1; k <= FNP; ++k) {
    const Node n = FL[k];
    const auto& row = FPATH[k];
    TIPathHolder p;
    p.ICST = FV[k];
    p.IPATH.assign(row.data(), row.data() + n + 1);
    holder.LIPATHHOLDER.push_back(std::move(p));
    for (Node j = 1; j <= n; ++j) {
      if (pair && j != 1 && j != n) continue;
      const Node a = row[j];
      if (!listed[a]) {
        listed[a] = 1;
        atoms.push_back(a);
      }
    }
  }
}

// One writer pass runs per colour key, each with that key's labels and weight, which are built at
// most once per structure.
void TACFrame::WRITEFORM(TMoleculeFrg& MOL, const TIACHolder& LOPATH, const std::vector<Node>& atoms,
                         std::vector<ACLine>& TSL, std::int32_t ACID, ACForm form, TAtomBase& repa) {
  const ACMoleculeBonds bonds(MOL);
  for (int k = 0; k < COLORKEYS().count(); ++k) {
    const auto& key = FWORK.labels(*this, k, repa, MOL);
    WRITEACHOLDER(LOPATH, atoms, static_cast<Node>(ACID), form, key.labels, key.IW, bonds, TSL, FWORK.writer);
  }
}

void TACFrame::WRITEHOLDER(TMoleculeFrg& MOL, const TIACHolder& holder, Node S) {
  if (holder.has_kept_path()) {
    PATHTOSTRING(MOL, holder, FWORK.lines, S);
    add_lines(*this, FWORK.lines);
  }
  // The lines are emptied even when nothing was written.
  FWORK.lines.clear();
}

// ---------------------------------------------------------------------------
// One fragment per centre

void TACBase::MOLTOFRGLST(TMoleculeFrg& MOL) {
  // One holder serves every centre. Only the flags of the atoms collected are reset, so the cost
  // of clearing follows the atoms touched rather than NX.
  const Node nx = to_node(MOL.READPNX());
  INITCOLORPERATOM(MOL);
  FWORK.begin_structure(MOL);
  TIACHolder holder;
  for (Node S = 1; S <= nx; ++S) {
    check_work_budget();
    holder.AC = S;
    SEARCHCENTRE(MOL, S, [&](std::size_t) { COLLECTPATHS(holder, FATINFRG, FWORK.in_list); });
    WRITEHOLDER(MOL, holder, S);
    holder.CLEAR();
    for (const Node a : FATINFRG) FWORK.in_list[a] = 0;
    FATINFRG.clear();
  }
}

// ---------------------------------------------------------------------------
// One fragment per centre and path length

void TACFXBase::MOLTOFRGLST(TMoleculeFrg& MOL) {
  const Node nx = to_node(MOL.READPNX());
  INITCOLORPERATOM(MOL);
  FWORK.begin_structure(MOL);
  const std::int32_t lmin = LENMIN();
  const std::int32_t lmax = LENMAX();
  // Each holder covers one path length. Example: LENMIN 2 and LENMAX 4 give three holders, indices
  // 0..2, for paths of 2, 3 and 4 atoms. An empty window yields no fragments.
  FHOLDERS.assign(lmax >= lmin ? static_cast<std::size_t>(lmax - lmin + 1) : 0, TIACHolder{});
  if (FHOLDERS.empty()) return;
  // Atoms already in each holder's atom list.
  std::vector<std::vector<char>> listed(FHOLDERS.size(), std::vector<char>(static_cast<std::size_t>(nx) + 1, 0));
  for (Node S = 1; S <= nx; ++S) {
    check_work_budget();
    for (auto& h : FHOLDERS) h.AC = S;
    SEARCHCENTRE(MOL, S, [&](std::size_t h) { COLLECTPATHS(FHOLDERS[h], FHOLDERS[h].ATINFRG, listed[h]); });
    for (std::size_t h = 0; h < FHOLDERS.size(); ++h) {
      WRITEHOLDER(MOL, FHOLDERS[h], S);
      for (const Node a : FHOLDERS[h].ATINFRG) listed[h][a] = 0;
      FHOLDERS[h].CLEAR();
    }
  }
}

}  // namespace brisendal
