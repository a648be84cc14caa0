#pragma once

// Atom triplets: for every three atoms whose pairwise distances all lie in the
// size window, one string naming each atom by its label followed by the
// distance between the two others, the parts sorted and joined with "-"
// (C001-N002-O001 for the chain C-N-O).

#include <cstdint>

#include "fragment/atom_labels.h"
#include "fragment/generators/path_sequences.h"
#include "fragment/generators/triplet_core.h"

namespace brisendal {

class TMoleculeFrg;

class TTriplet : public TSequences {
 public:
  explicit TTriplet(FragmentVocabulary* S) : TSequences(S) {}

  void MOLTOFRGLST(TMoleculeFrg& MOL) override;
  // The triplets filter no paths; never called.
  void PATHFILTER(TMoleculeFrg& MOL) override;

  // Window distances of the last structure.
  const TripletDistances& DISTANCES() const noexcept { return FDIST; }

  // Farthest two atoms of a triplet may lie apart, in bonds.
  static constexpr std::int32_t DISTANCECAP = 20;

 private:
  TAtomSymbol FREPA;
  TripletDistances FDIST;  // FDISTM and the window neighbours of each atom
};

}  // namespace brisendal
