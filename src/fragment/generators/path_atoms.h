#pragma once

// Atom sequences: the labels of a path's atoms one after the other (CCO).

#include <string>

#include "fragment/atom_labels.h"
#include "fragment/generators/path_frame.h"
#include "fragment/generators/path_readings.h"

namespace brisendal {

// Writes every simple path.
class TAllPathAtm : public TAllPath {
 public:
  explicit TAllPathAtm(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::All; }
  TAtomBase* LABELTABLE() override { return &FREPA; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    ATOMSREADING(R, BACKWARD, OUT);
  }

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

// Writes every shortest path.
class TShrtPthAtm : public TShortestPath {
 public:
  explicit TShrtPthAtm(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::All; }
  TAtomBase* LABELTABLE() override { return &FREPA; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    ATOMSREADING(R, BACKWARD, OUT);
  }

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

}  // namespace brisendal
