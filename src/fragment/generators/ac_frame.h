#pragma once

// Frame of the atom-centred generators. For every atom taken as the centre,
// the equal-cost shortest paths from it to every atom whose shortest path
// holds LENMIN..LENMAX atoms (the centre's own one-atom path included when
// LENMIN <= 1) are collected and filtered; a centre with at least one kept
// path is written as fragment texts such as (C),(CN),(CO),xC.
//   TACBase:   one fragment per centre, paths of every length of the window;
//   TACFXBase: one fragment per centre and path length.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fragment/atom_labels.h"
#include "fragment/generators/ac_writer.h"
#include "fragment/generators/path_sequences.h"
#include "molecule/graph.h"
#include "molecule/molecule_frg.h"

namespace brisendal {

// The equal-cost shortest paths of one structure, kept for the atom-centred
// generators of one driver: generators with the same cost cap search each
// (centre, target) pair once per structure. The driver empties it whenever it
// loads a structure.
class ACPathCache {
 public:
  struct Paths {
    bool known = false;
    std::int32_t cost = 0;                // FV[1]: bonds of each path, MAXCOST for none
    std::vector<std::vector<Node>> rows;  // atoms of each path, centre first
  };
  void reset() { by_cap_.clear(); }
  // The slot of the pair (S, T) under cap VMAX in a structure of NX atoms.
  Paths& slot(std::int32_t VMAX, Node NX, Node S, Node T);

 private:
  struct Table {
    std::int32_t cap = 0;
    std::vector<Paths> pairs;
  };
  std::vector<Table> by_cap_;
};

// Work shared by both frames: arc weights, distances from the centre, the
// labels of each colour key built once per structure, the writer's buffers.
class ACFrameWork {
 public:
  ACFrameWork();

  // Before each structure: unit weights on arcs 0..M, label cache emptied.
  void begin_structure(const TMoleculeFrg& MOL);
  // Breadth-first distances (bonds) from S, at most `cap` bonds; -1 beyond;
  // with the number of shortest paths to each atom (counted up to 2).
  void distances_from(const TMoleculeFrg& MOL, Node S, std::int32_t cap);
  std::int32_t distance(Node T) const { return dist_[T]; }
  // The equal-cost shortest paths from the last source to T into the path
  // table, as the equal-cost path search reports them: the one path straight
  // from the breadth-first tree when it is the only one, else the search.
  void shortest_paths(TMoleculeFrg& MOL, Node S, Node T, std::int32_t VMAX, NODEMATRIX& FPATH, TNODEINFO& FL,
                      TNODECOST& FV, Node& FNP);

  // Paths shared with the other atom-centred generators of the driver; none
  // when the generator runs alone.
  ACPathCache* cache = nullptr;

  // The labels of colour key `k` of gen's COLORKEYS for this structure, built
  // through INITMF on first use.
  struct KeyLabels {
    bool ready = false;
    std::int32_t IW = 1;
    AtomLabels labels;
  };
  template <typename Gen>
  const KeyLabels& labels(Gen& gen, int k, TAtomBase& repa, TMoleculeFrg& MOL);

  TARCCOST W;
  ACWriterWork writer;
  std::vector<char> in_list;  // atom number -> already in the atom list
  std::vector<ACLine> lines;  // ACFRGLST: the lines of one centre

 private:
  void search(TMoleculeFrg& MOL, Node S, Node T, std::int32_t VMAX, NODEMATRIX& FPATH, TNODEINFO& FL,
              TNODECOST& FV, Node& FNP);

  std::vector<KeyLabels> keys_;
  std::vector<std::int32_t> dist_;
  std::vector<std::uint8_t> paths_;  // shortest paths from the source, 2 meaning two or more
  std::vector<Node> parent_;
  std::vector<Node> queue_;
};

// The bond texts of a molecule as the driver left them for this generator.
class ACMoleculeBonds : public ACBondTexts {
 public:
  explicit ACMoleculeBonds(const TMoleculeFrg& MOL) : mol_(MOL) {}
  std::string_view bond_text(Node a, Node b) const override;

 private:
  const TMoleculeFrg& mol_;
};

// What the two atom-centred frames share: the path table, the path filter,
// the search of one centre's targets and the writer steps per colour key.
class TACFrame : public TSequences {
 public:
  TACFrame() = default;
  explicit TACFrame(FragmentVocabulary* S) : TSequences(S) {}

  // Keep flag of each of the FNP paths of the path table.
  void PATHFILTER(TMoleculeFrg& MOL) override;
  // The fragment writer: appends to TSL one line per text of centre ACID,
  // each with its weight; LOPATH holds the centre's collected paths.
  virtual void PATHTOSTRING(TMoleculeFrg& MOL, const TIACHolder& LOPATH, std::vector<ACLine>& TSL,
                            std::int32_t ACID) = 0;

  Node NP() const noexcept { return FNP; }
  // The driver's path store (not owned), or none.
  void SHAREPATHS(ACPathCache* cache) noexcept { FWORK.cache = cache; }

 protected:
  // For each target of centre S inside the window: the path search, the
  // filter, then collect(holder_index) with the paths in the table; the
  // holder index is the path length minus LENMIN.
  template <typename Collect>
  void SEARCHCENTRE(TMoleculeFrg& MOL, Node S, Collect&& collect);
  // Appends the FNP paths of the table to `holder` and their atoms to
  // `atoms` (pair classes: only the path ends), each atom once.
  void COLLECTPATHS(TIACHolder& holder, std::vector<Node>& atoms, std::vector<char>& listed);
  // Writes `holder` when one of its paths is kept and adds its lines.
  void WRITEHOLDER(TMoleculeFrg& MOL, const TIACHolder& holder, Node S);
  // The common writer steps with one path-string form, per colour key.
  void WRITEFORM(TMoleculeFrg& MOL, const TIACHolder& LOPATH, const std::vector<Node>& atoms,
                 std::vector<ACLine>& TSL, std::int32_t ACID, ACForm form, TAtomBase& repa);

  Node FNP = 0;
  TNODEINFO FL;
  TNODECOST FV;
  NODEMATRIX FPATH;
  ACFrameWork FWORK;
};

class TACBase : public TACFrame {
 public:
  TACBase() = default;
  explicit TACBase(FragmentVocabulary* S) : TACFrame(S) {}

  void MOLTOFRGLST(TMoleculeFrg& MOL) override;
  const std::vector<Node>& ATINFRG() const noexcept { return FATINFRG; }

 protected:
  void WRITEFORM(TMoleculeFrg& MOL, const TIACHolder& LOPATH, std::vector<ACLine>& TSL, std::int32_t ACID,
                 ACForm form) {
    TACFrame::WRITEFORM(MOL, LOPATH, FATINFRG, TSL, ACID, form, FREPAC);
  }

  TAtomSymbol FREPAC;
  std::vector<Node> FATINFRG;  // atoms of the current centre's paths (pair classes: ends only)
};

class TACFXBase : public TACFrame {
 public:
  TACFXBase() = default;
  explicit TACFXBase(FragmentVocabulary* S) : TACFrame(S) {}

  void MOLTOFRGLST(TMoleculeFrg& MOL) override;

 protected:
  // The atom list is the holder's own.
  void WRITEFORM(TMoleculeFrg& MOL, const TIACHolder& LOPATH, std::vector<ACLine>& TSL, std::int32_t ACID,
                 ACForm form) {
    TACFrame::WRITEFORM(MOL, LOPATH, LOPATH.ATINFRG, TSL, ACID, form, REPAC);
  }

  TAtomSymbol REPAC;
  std::vector<TIACHolder> FHOLDERS;  // one per path length LENMIN..LENMAX
};

// An atom-centred class: a frame and the form of its path strings.
template <typename Frame, ACForm Form>
class TACGenerator : public Frame {
 public:
  explicit TACGenerator(FragmentVocabulary* S) : Frame(S) {}
  void PATHTOSTRING(TMoleculeFrg& MOL, const TIACHolder& LOPATH, std::vector<ACLine>& TSL,
                    std::int32_t ACID) override {
    this->WRITEFORM(MOL, LOPATH, TSL, ACID, Form);
  }
};

// ---------------------------------------------------------------------------

template <typename Gen>
const ACFrameWork::KeyLabels& ACFrameWork::labels(Gen& gen, int k, TAtomBase& repa, TMoleculeFrg& MOL) {
  if (keys_.size() <= static_cast<std::size_t>(k)) keys_.resize(static_cast<std::size_t>(k) + 1);
  KeyLabels& kl = keys_[static_cast<std::size_t>(k)];
  if (!kl.ready) {
    std::int32_t IW = 1;
    gen.INITMF(gen.COLORKEYS()[k], IW, repa, MOL);
    kl.IW = IW;
    kl.labels = gen.COLORPERATOM();
    kl.ready = true;
  }
  return kl;
}

template <typename Collect>
void TACFrame::SEARCHCENTRE(TMoleculeFrg& MOL, Node S, Collect&& collect) {
  const std::int32_t lmin = LENMIN();
  const std::int32_t lmax = LENMAX();
  const Node nx = MOL.NX;
  // Targets whose distance puts them outside the window are skipped before
  // the path search; the search would report them outside it anyway.
  FWORK.distances_from(MOL, S, lmax - 1);
  for (Node T = 1; T <= nx; ++T) {
    const std::int32_t d = FWORK.distance(T);
    if (d < 0 || d + 1 < lmin || d + 1 > lmax) continue;
    FWORK.shortest_paths(MOL, S, T, lmax, FPATH, FL, FV, FNP);
    const std::int32_t atoms = FV[1] + 1;
    if (atoms < lmin || atoms > lmax) continue;
    PATHFILTER(MOL);
    collect(static_cast<std::size_t>(atoms - lmin));
  }
}

}  // namespace brisendal
