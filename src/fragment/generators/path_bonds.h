#pragma once

// Bond sequences: the texts of a path's bonds one after the other (-=); no atom
// labels, so every string counts 1 per colour key.

#include <string>

#include "fragment/generators/path_frame.h"
#include "fragment/generators/path_readings.h"

namespace brisendal {

// Writes every simple path.
class TAllPathBond : public TAllPath {
 public:
  explicit TAllPathBond(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::None; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    BONDSREADING(R, BACKWARD, OUT);
  }
};

// Writes every shortest path.
class TShrtPthBnd : public TShortestPath {
 public:
  explicit TShrtPthBnd(FragmentVocabulary* S) { FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return LabelledAtoms::None; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    BONDSREADING(R, BACKWARD, OUT);
  }
};

}  // namespace brisendal
