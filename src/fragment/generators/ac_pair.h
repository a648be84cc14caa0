#pragma once

// Atom-centred pairs: each collected path written as the centre's label, the
// number of bonds and the far atom's label (TACAtmPair), with the first and
// the last bond of the path in the bond forms (TACAtmBndPair); the FX twins
// write one fragment per centre and path length. For the chain C-N=O seen
// from C, window 2..3: (C1N),(C2O),xC and (C-1-N),(C-2=O),xC.

#include "fragment/generators/ac_frame.h"

namespace brisendal {

using TACAtmPair = TACGenerator<TACBase, ACForm::AtomPair>;
using TACAtmBndPair = TACGenerator<TACBase, ACForm::BondPair>;
using TACFXAtmPair = TACGenerator<TACFXBase, ACForm::AtomPair>;
using TACFXAtmBndPair = TACGenerator<TACFXBase, ACForm::BondPair>;

}  // namespace brisendal
