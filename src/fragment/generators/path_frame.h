#pragma once

// The frame of the path generators: for every two atoms a < b of a structure,
// the paths between them (every simple path, or every shortest path), the
// path filter, and the writing of each kept path as fragment strings (label
// choices, forward and backward readings, the byte-wise smaller one kept).
// A concrete generator only says which atoms of a path carry a label and how
// one reading is written.

#include <cstdint>
#include <string>
#include <vector>

#include "common/string_list.h"
#include "fragment/generators/path_sequences.h"
#include "molecule/graph.h"

namespace brisendal {

class TAtomBase;

// One fragment string of an atom pair, with its weight and the row of the
// path that produced it.
struct PathFragment {
  std::string FRG;
  std::int32_t IW = 1;
  std::int32_t PATH = 0;
};
using PathFragmentList = std::vector<PathFragment>;

// Which atoms of a path carry a label in its fragment strings.
enum class LabelledAtoms { All, Ends, None };

// One kept path as a reading is written from it: its atom count, the bond
// texts between consecutive atoms, the chosen label of each labelled atom
// (in path order) and its cost in bonds.
struct PathReading {
  int n = 0;
  const std::string_view* bonds = nullptr;    // bonds[0..n-2]: bond of atoms i+1, i+2
  const std::string* const* labels = nullptr;  // All: n labels; Ends: 2; None: none
  std::int32_t distance = 0;
};

// Shared by the all-path and the shortest-path frames: the path table, the
// work lists, the string-building frame and the bookkeeping of one structure.
class TPathFrame : public TSequences {
 public:
  TPathFrame();
  explicit TPathFrame(FragmentVocabulary* S);
  ~TPathFrame() override;

  // Appends the fragment strings of the kept paths of the current atom pair
  // to TSLFRG, in the order colour key, path row, label choice; never touches
  // the vocabulary.
  virtual void PATHTOSTRING(TMoleculeFrg& MOL, PathFragmentList& TSLFRG);

  // The path table (rows 1..FNP; FPATH[k][0] is the keep flag).
  Node PATHCOUNT() const noexcept { return FNP; }
  const TNODEINFO& PATHLENGTHS() const noexcept { return FL; }
  const TNODECOST& PATHCOSTS() const noexcept { return FV; }
  const NODEMATRIX& PATHS() const noexcept { return FPATH; }

 protected:
  // The form of a concrete generator.
  virtual LabelledAtoms LABELLED() const = 0;
  // The label table INITMF fills (forms with labels only).
  virtual TAtomBase* LABELTABLE() { return nullptr; }
  // Appends the forward (or backward) reading of one label choice to OUT.
  virtual void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const = 0;

  // The per-structure preparation of both frames: label lists per atom, an
  // empty label cache, the BFS distances that prune the pairs.
  void BEGINSTRUCTURE(TMoleculeFrg& MOL);
  // The end of a structure: the label lists and the cache are emptied.
  void ENDSTRUCTURE();
  // Adds the strings of one pair to the vocabulary, then empties TSLFRG.
  void ADDPAIRSTRINGS(PathFragmentList& TSLFRG);
  // Breadth-first search from atom a: bond distances to every atom (-1: not
  // reachable), whether each atom has exactly one shortest path from a, and
  // the atom before each one on such a path.
  const std::vector<int>& DISTANCESFROM(TMoleculeFrg& MOL, Node a);
  // The atoms of the one shortest path from the last search's source to b
  // into row 1 of the table (only when UNIQUEPATH(b)).
  bool UNIQUEPATH(Node b) const { return paths_[b] == 1; }
  void STOREUNIQUEPATH(Node b);
  // The marked-atom and dynamic-bond rules on row i.
  bool PASSESRULES(TMoleculeFrg& MOL, Node i);

  Node FNP = 0;
  TNODEINFO FL;
  TNODECOST FV;
  NODEMATRIX FPATH;
  StringList FFW;  // forward readings of the last path written
  StringList FBW;  // backward readings of the last path written
  StringList FMF;  // unused

 private:
  // Labels of one colour key, built once per structure on first use.
  struct KeyLabels {
    bool built = false;
    std::int32_t IW = 1;
    std::vector<std::vector<std::string>> atoms;  // entry x: alternatives of atom x
  };
  const KeyLabels& LABELSFOR(TMoleculeFrg& MOL, int key);

  std::vector<KeyLabels> label_cache_;
  std::vector<int> distance_;
  std::vector<std::uint8_t> paths_;  // shortest paths from the source, counted up to 2
  std::vector<Node> before_;
  std::vector<Node> queue_;
  // Per-path scratch of PATHTOSTRING.
  std::vector<std::string_view> bonds_;
  std::vector<Node> labelled_;
  std::vector<const std::vector<std::string>*> alternatives_;
  std::vector<std::size_t> choice_;
  std::vector<const std::string*> chosen_;
};

// Every simple path between two atoms with at most LENMAX atoms.
class TAllPath : public TPathFrame {
 public:
  TAllPath();
  explicit TAllPath(FragmentVocabulary* S) : TAllPath() { FFRGLST = S; }

  void MOLTOFRGLST(TMoleculeFrg& MOL) override;
  // Keep flag of every row: at least LENMIN atoms, then the marked-atom and
  // dynamic-bond rules.
  void PATHFILTER(TMoleculeFrg& MOL) override;

 protected:
  // The table under the names of this frame.
  Node& FNPATH = FNP;
  TNODEINFO& FLEN = FL;
};

// Every shortest path (all of equal cost, at most 20) between two atoms whose
// shortest path has LENMIN..LENMAX atoms.
class TShortestPath : public TPathFrame {
 public:
  TShortestPath() = default;
  explicit TShortestPath(FragmentVocabulary* S) : TPathFrame(S) {}

  void MOLTOFRGLST(TMoleculeFrg& MOL) override;
  // Keep flag of every row: cost + 1 at least LENMIN, then the marked-atom
  // and dynamic-bond rules.
  void PATHFILTER(TMoleculeFrg& MOL) override;

 private:
  TARCCOST FW;  // arc weights, all 1; reused between structures
};

}  // namespace brisendal
