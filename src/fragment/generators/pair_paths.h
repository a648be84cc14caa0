#pragma once

// Atom pairs: the labels of a shortest path's two ends around its length in
// bonds (C2O), with the end bonds in the second form (C-2-O). Every kept
// shortest path of a pair is written.

#include <string>

#include "fragment/atom_labels.h"
#include "fragment/generators/path_frame.h"
#include "fragment/generators/path_readings.h"

namespace brisendal {

// Writes every shortest path, as an atom pair.
class TShrtPthAtmPair : public TShortestPath {
 public:
  explicit TShrtPthAtmPair(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::Ends; }
  TAtomBase* LABELTABLE() override { return &FREPA; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    PAIRREADING(R, BACKWARD, OUT);
  }

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

// Writes every shortest path, as an atom pair with its end bonds.
class TShrtPthAtmBndPair : public TShortestPath {
 public:
  explicit TShrtPthAtmBndPair(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::Ends; }
  TAtomBase* LABELTABLE() override { return &FREPA; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    PAIRBONDSREADING(R, BACKWARD, OUT);
  }

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

}  // namespace brisendal
