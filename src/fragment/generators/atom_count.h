#pragma once

// Atom counts: every atom is a fragment of its own, so the fragment strings
// are the atom labels and the counts say how many atoms of each label the
// structure has.

#include "fragment/atom_labels.h"
#include "fragment/frg_base.h"

namespace brisendal {

class TAtmCnt : public TFrgBase {
 public:
  explicit TAtmCnt(FragmentVocabulary* S) : TFrgBase(S) {}

  // Per colour key, every label alternative of atoms 1..NX, in atom order,
  // with the key's weight.
  void MOLTOFRGLST(TMoleculeFrg& MOL) override;

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

}  // namespace brisendal
