#pragma once

// Bond sequences: the texts of a path's bonds one after the other (-=); no atom
// labels, so every string counts 1 per colour key.

#include "fragment/generators/path_forms.h"

namespace brisendal {

// Writes every simple path.
class TAllPathBond : public TPathForm<TAllPath, LabelledAtoms::None, BONDSREADING> {
 public:
  using TPathForm::TPathForm;
};

// Writes every shortest path.
class TShrtPthBnd : public TPathForm<TShortestPath, LabelledAtoms::None, BONDSREADING> {
 public:
  using TPathForm::TPathForm;
};

}  // namespace brisendal
