#pragma once

// Atom sequences: the labels of a path's atoms one after the other (CCO).

#include "fragment/generators/path_forms.h"

namespace brisendal {

// Writes every simple path.
class TAllPathAtm : public TPathForm<TAllPath, LabelledAtoms::All, ATOMSREADING> {
 public:
  using TPathForm::TPathForm;
};

// Writes every shortest path.
class TShrtPthAtm : public TPathForm<TShortestPath, LabelledAtoms::All, ATOMSREADING> {
 public:
  using TPathForm::TPathForm;
};

}  // namespace brisendal
