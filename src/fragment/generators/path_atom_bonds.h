#pragma once

// Atom-and-bond sequences: atom labels and bond texts alternating along a
// path (C-C=O).

#include "fragment/generators/path_forms.h"

namespace brisendal {

// Writes every simple path.
class TAllPathAtmBond : public TPathForm<TAllPath, LabelledAtoms::All, ATOMBONDSREADING> {
 public:
  using TPathForm::TPathForm;
};

// Writes every shortest path.
class TShrtPthAtmBnd : public TPathForm<TShortestPath, LabelledAtoms::All, ATOMBONDSREADING> {
 public:
  using TPathForm::TPathForm;
};

}  // namespace brisendal
