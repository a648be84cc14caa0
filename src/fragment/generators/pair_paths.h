#pragma once

// Atom pairs: the labels of a shortest path's two ends around its length in
// bonds (C2O), with the end bonds in the second form (C-2-O). Every kept
// shortest path of a pair is written.

#include "fragment/generators/path_forms.h"

namespace brisendal {

// Writes every shortest path, as an atom pair.
class TShrtPthAtmPair : public TPathForm<TShortestPath, LabelledAtoms::Ends, PAIRREADING> {
 public:
  using TPathForm::TPathForm;
};

// Writes every shortest path, as an atom pair with its end bonds.
class TShrtPthAtmBndPair : public TPathForm<TShortestPath, LabelledAtoms::Ends, PAIRBONDSREADING> {
 public:
  using TPathForm::TPathForm;
};

}  // namespace brisendal
