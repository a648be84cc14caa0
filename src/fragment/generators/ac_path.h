#pragma once

// Atom-centred path strings: each collected path written as the labels of its
// atoms (TACPathAtom), the texts of its bonds (TACPathBnd) or both
// alternating (TACPathAtmBnd); the FX twins write one fragment per centre and
// path length. For a carbon single-bonded to N and double-bonded to O, window
// 1..2: (C),(CN),(CO),xC  (),(-),(=),xC  (C),(C-N),(C=O),xC.

#include "fragment/generators/ac_frame.h"

namespace brisendal {

using TACPathAtom = TACGenerator<TACBase, ACForm::AtomPath>;
using TACPathBnd = TACGenerator<TACBase, ACForm::BondPath>;
using TACPathAtmBnd = TACGenerator<TACBase, ACForm::AtomBondPath>;
using TACFXPathAtom = TACGenerator<TACFXBase, ACForm::AtomPath>;
using TACFXPathBnd = TACGenerator<TACFXBase, ACForm::BondPath>;
using TACFXPathAtmBnd = TACGenerator<TACFXBase, ACForm::AtomBondPath>;

}  // namespace brisendal
