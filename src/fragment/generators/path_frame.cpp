/*
 * Finds the paths between atom pairs of a structure and turns them into fragment strings, for both
 * the all-simple-path and the shortest-path generators. For each start atom a, DISTANCESFROM runs
 * a breadth-first search. Each later atom b within the length window then gets its paths in FPATH
 * rows, PATHFILTER sets each row's keep flag in column 0, PATHTOSTRING writes the readings per
 * colour key and label choice, and ADDPAIRSTRINGS adds them. BEGINSTRUCTURE must come first and
 * ENDSTRUCTURE last.
 */
#include "fragment/generators/path_frame.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/convert.h"
#include "common/error.h"
#include "common/work_budget.h"
#include "molecule/molecule_frg.h"

namespace brisendal {

// ---------------------------------------------------------------------------
// TPathFrame

TPathFrame::TPathFrame() = default;

TPathFrame::TPathFrame(FragmentVocabulary* S) : TSequences(S) {}

TPathFrame::~TPathFrame() = default;

// Creates one empty cache entry per colour key, which LABELSFOR fills on demand. The distance
// array covers atoms 0..NX.
void TPathFrame::BEGINSTRUCTURE(TMoleculeFrg& MOL) {
  to_node(MOL.READPNX());
  INITCOLORPERATOM(MOL);
  label_cache_.assign(static_cast<std::size_t>(FCOLORKEYS.count()), KeyLabels{});
  distance_.assign(static_cast<std::size_t>(MOL.READPNX()) + 1, -1);
}

void TPathFrame::ENDSTRUCTURE() {
  FCOLORPERATOM.clear();
  label_cache_.clear();
}

// Breadth-first search over the arcs HEAD[x]..HEAD[x+1]-1. distance_ holds the number of bonds (-1
// if unreachable), before_ the atom each node was first reached from, and paths_ the shortest-path
// count capped at 2. In the ring 1-2-3-4-1, starting from atom 1, atom 3 has distance 2 and count
// 2.
const std::vector<int>& TPathFrame::DISTANCESFROM(TMoleculeFrg& MOL, Node a) {
  const Node nx = MOL.LIRE_NX();
  const std::size_t size = static_cast<std::size_t>(nx) + 1;
  distance_.assign(size, -1);
  paths_.assign(size, 0);
  before_.assign(size, 0);
  queue_.clear();
  distance_[a] = 0;
  paths_[a] = 1;
  queue_.push_back(a);
  for (std::size_t head = 0; head < queue_.size(); ++head) {
    const Node x = queue_[head];
    const int next = distance_[x] + 1;
    for (ARCNUM e = MOL.HEAD[x]; e < MOL.HEAD[x + 1]; ++e) {
      const Node y = MOL.SUCC[e];
      if (y < 1 || y > nx) continue;
      if (distance_[y] < 0) {
        distance_[y] = next;
        before_[y] = x;
        queue_.push_back(y);
      }
      // This also runs for the arc that first reaches y, so y sums the counts of all its parents
      // one level up. The cap keeps the count within a byte.
      if (distance_[y] == next) paths_[y] = static_cast<std::uint8_t>(std::min(2, paths_[y] + paths_[x]));
    }
  }
  return distance_;
}

// Walks before_ back from b, so the last DISTANCESFROM call must have started at the path's first
// atom. With d = 2: row[3] = b, row[2] = before_[b], row[1] = the start, FL = 3 and FV = 2.
void TPathFrame::STOREUNIQUEPATH(Node b) {
  const int d = distance_[b];
  TNODEINFO& row = FPATH[1];
  Node x = b;
  for (int i = d + 1; i >= 1; --i) {
    row[i] = x;
    x = before_[x];
  }
  FL[1] = static_cast<Node>(d + 1);
  FV[1] = d;
  FNP = 1;
}

// Unknown codes reject the path. FMARKATOM 0 and 3 accept every path, 1 needs one marked end, 4
// needs both ends marked, and 2 defers to MRKATMINFRG. FDYNBND 0 accepts, while 1 and 2 defer to
// the bond checks.
bool TPathFrame::PASSESRULES(TMoleculeFrg& MOL, Node i) {
  const Node len = FL[i];
  const Node first = FPATH[i][1];
  const Node last = FPATH[i][len];
  bool pass = false;
  switch (FMARKATOM) {
    case 0:
    case 3:
      pass = true;
      break;
    case 1:
      pass = MOL.ISMARKEDAT(first) || MOL.ISMARKEDAT(last);
      break;
    case 2:
      pass = MRKATMINFRG(FPATH, i, len, MOL);
      break;
    case 4:
      pass = MOL.ISMARKEDAT(first) && MOL.ISMARKEDAT(last);
      break;
    default:
      pass = false;
  }
  if (!pass) return false;
  switch (FDYNBND) {
    case 0:
      return true;
    case 1:
      return DYNBONDINFRG(FPATH, i, len, MOL);
    case 2:
      return ALLDYNBONDINFRG(FPATH, i, len, MOL);
    default:
      return false;
  }
}

// Keeps a copy per key, together with the weight INITMF leaves in IW, because INITMF rewrites
// FCOLORPERATOM for each key. Throws for a form with no label table, which PATHTOSTRING never asks
// for.
const TPathFrame::KeyLabels& TPathFrame::LABELSFOR(TMoleculeFrg& MOL, int key) {
  KeyLabels& entry = label_cache_.at(static_cast<std::size_t>(key));
  if (!entry.built) {
    TAtomBase* table = LABELTABLE();
    if (table == nullptr) throw Error("TPathFrame - ERROR: no atom label table");
    std::int32_t IW = 1;
    INITMF(FCOLORKEYS[key], IW, *table, MOL);
    entry.IW = IW;
    entry.atoms = FCOLORPERATOM;
    entry.built = true;
  }
  return entry;
}

// Only paths whose keep flag is 1 are written. Bond texts are looked up between consecutive atoms,
// and the call throws if two of them are not bonded. The bond-only form has weight 1, no labelled
// atom and a single reading per path.
void TPathFrame::PATHTOSTRING(TMoleculeFrg& MOL, PathFragmentList& TSLFRG) {
  const LabelledAtoms form = LABELLED();
  for (int key = 0; key < FCOLORKEYS.count(); ++key) {
    const KeyLabels* labels = nullptr;
    std::int32_t IW = 1;
    if (form != LabelledAtoms::None) {
      labels = &LABELSFOR(MOL, key);
      IW = labels->IW;
    }
    for (Node p = 1; p <= FNP; ++p) {
      const TNODEINFO& row = FPATH[p];
      if (row[0] != 1) continue;
      const int n = FL[p];
      FFW.clear();
      FBW.clear();

      bonds_.clear();
      for (int i = 1; i < n; ++i) {
        const PRBond bond = MOL.FINDBOND(row[i], row[i + 1]);
        if (bond == nullptr) {
          throw Error("TPathFrame - ERROR: atoms " + format_int(row[i]) + " and " +
                      format_int(row[i + 1]) + " of a path are not bonded");
        }
        bonds_.push_back(bond->S.view());
      }

      labelled_.clear();
      if (form == LabelledAtoms::All) {
        for (int i = 1; i <= n; ++i) labelled_.push_back(row[i]);
      } else if (form == LabelledAtoms::Ends) {
        labelled_.push_back(row[1]);
        labelled_.push_back(row[n]);
      }
      alternatives_.clear();
      bool any_empty = false;
      for (const Node x : labelled_) {
        const auto& alts = labels->atoms.at(x);
        if (alts.empty()) any_empty = true;
        alternatives_.push_back(&alts);
      }
      // An atom with no alternative for this key leaves this path without a string.
      if (any_empty) continue;

      // Label choices: the alternative of the atom nearest the path's first
      // atom varies slowest.
      const std::size_t k = alternatives_.size();
      choice_.assign(k, 0);
      chosen_.assign(k, nullptr);
      PathReading reading;
      reading.n = n;
      reading.bonds = bonds_.data();
      reading.distance = FV[p];
      bool done = false;
      while (!done) {
        for (std::size_t j = 0; j < k; ++j) chosen_[j] = &(*alternatives_[j])[choice_[j]];
        reading.labels = chosen_.data();
        std::string forward;
        std::string backward;
        READING(reading, false, forward);
        READING(reading, true, backward);
        // The byte-wise smaller direction is kept, so a path and its reverse give one string; a
        // tie keeps forwards. For example, C-N=O is kept over O=N-C.
        const bool take_backward = byte_compare(backward, forward) < 0;
        TSLFRG.push_back(PathFragment{take_backward ? backward : forward, IW, p});
        FFW.add(std::move(forward));
        FBW.add(std::move(backward));
        // Next choice: the last labelled atom's alternative moves first.
        std::size_t j = k;
        while (true) {
          if (j == 0) {
            done = true;
            break;
          }
          --j;
          if (++choice_[j] < alternatives_[j]->size()) break;
          choice_[j] = 0;
        }
      }
    }
  }
}

void TPathFrame::ADDPAIRSTRINGS(PathFragmentList& TSLFRG) {
  for (const PathFragment& f : TSLFRG) ADDFRAGMENT(f.FRG, f.IW);
  TSLFRG.clear();
}

// ---------------------------------------------------------------------------
// TAllPath

TAllPath::TAllPath() { NAS = 0; }

void TAllPath::PATHFILTER(TMoleculeFrg& MOL) {
  for (Node i = 1; i <= FNPATH; ++i) {
    FPATH[i][0] = 0;
    if (FLEN[i] < FLENMIN) continue;
    if (PASSESRULES(MOL, i)) FPATH[i][0] = 1;
  }
}

// Each unordered pair a < b is searched once. DFSALLPATH fills rows 1..FNPATH with simple paths of
// at most FLENMAX atoms, and the used rows are zeroed after writing.
void TAllPath::MOLTOFRGLST(TMoleculeFrg& MOL) {
  PathFragmentList TSLFRG;
  const Node nx = to_node(MOL.READPNX());
  FNPATH = 0;
  for (Node i = 1; i <= nx; ++i) {
    FLEN[i] = 0;
    for (Node j = 1; j <= nx; ++j) FPATH[i][j] = 0;
  }
  BEGINSTRUCTURE(MOL);
  for (Node a = 1; a <= nx; ++a) {
    const std::vector<int>& distance = DISTANCESFROM(MOL, a);
    for (Node b = a + 1; b <= nx; ++b) {
      check_work_budget();
      // No simple path of at most LENMAX atoms when even the shortest one is
      // longer: the search would find nothing.
      const int d = distance[b];
      if (d < 0 || d + 1 > FLENMAX) continue;
      MOL.DFSALLPATH(a, b, FNPATH, FLEN, FPATH, to_node(FLENMAX));
      PATHFILTER(MOL);
      if (FNPATH > 0) {
        PATHTOSTRING(MOL, TSLFRG);
        ADDPAIRSTRINGS(TSLFRG);
      }
      for (Node p = 1; p <= FNPATH; ++p) {
        for (Node j = 1; j <= FLEN[p]; ++j) FPATH[p][j] = 0;
        FLEN[p] = 0;
      }
      FNPATH = 0;
    }
  }
  ENDSTRUCTURE();
}

// ---------------------------------------------------------------------------
// TShortestPath

void TShortestPath::PATHFILTER(TMoleculeFrg& MOL) {
  for (Node i = 1; i <= FNP; ++i) {
    FPATH[i][0] = 0;
    if (FV[i] + 1 < FLENMIN) continue;
    if (PASSESRULES(MOL, i)) FPATH[i][0] = 1;
  }
}

// Every arc has weight 1, so the equal-cost search counts bonds, matching the breadth-first
// distances. Path rows are cleared once per start atom, column 0 included.
void TShortestPath::MOLTOFRGLST(TMoleculeFrg& MOL) {
  PathFragmentList TSLFRG;
  const Node nx = to_node(MOL.READPNX());
  BEGINSTRUCTURE(MOL);
  for (Node i = 1; i <= nx; ++i) {
    FL[i] = 0;
    for (Node j = 1; j <= nx; ++j) FPATH[i][j] = 0;
  }
  const ARCNUM m = MOL.LIRE_M();
  for (ARCNUM e = 0; e <= m; ++e) FW[e] = 1;
  for (Node a = 1; a <= nx; ++a) {
    const std::vector<int>& distance = DISTANCESFROM(MOL, a);
    for (Node b = a + 1; b <= nx; ++b) {
      check_work_budget();
      // The breadth-first distance is the cost the search would find: a pair
      // outside the window is skipped before the search.
      const int d = distance[b];
      if (d < 0 || d + 1 < FLENMIN || d + 1 > FLENMAX) continue;
      if (UNIQUEPATH(b)) {
        // One shortest path only: it is the one the equal-cost search reports.
        STOREUNIQUEPATH(b);
      } else {
        MOL.YENEQ(FW, a, b, FPATH, FL, FV, FNP, FLENMAX);
      }
      // If the first path's length falls outside the window, the pair writes nothing.
      if (!(FLENMIN <= FV[1] + 1 && FV[1] + 1 <= FLENMAX)) continue;
      PATHFILTER(MOL);
      PATHTOSTRING(MOL, TSLFRG);
      ADDPAIRSTRINGS(TSLFRG);
    }
    for (Node p = 1; p <= FNP; ++p) {
      for (Node j = 0; j <= FL[p]; ++j) FPATH[p][j] = 0;
      FL[p] = 0;
      FV[p] = 0;
    }
    FNP = 0;
  }
  ENDSTRUCTURE();
}

}  // namespace brisendal
