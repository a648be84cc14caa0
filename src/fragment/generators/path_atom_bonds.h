#pragma once

// Atom-and-bond sequences: atom labels and bond texts alternating along a
// path (C-C=O).

#include <string>

#include "fragment/atom_labels.h"
#include "fragment/generators/path_frame.h"
#include "fragment/generators/path_readings.h"

namespace brisendal {

// Writes every simple path.
class TAllPathAtmBond : public TAllPath {
 public:
  explicit TAllPathAtmBond(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::All; }
  TAtomBase* LABELTABLE() override { return &FREPA; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    ATOMBONDSREADING(R, BACKWARD, OUT);
  }

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

// Writes every shortest path.
class TShrtPthAtmBnd : public TShortestPath {
 public:
  explicit TShrtPthAtmBnd(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::All; }
  TAtomBase* LABELTABLE() override { return &FREPA; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    ATOMBONDSREADING(R, BACKWARD, OUT);
  }

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

}  // namespace brisendal
