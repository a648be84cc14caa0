/*
 * Counts atoms by label. For each colour key, every label alternative of each atom 1..NX is added
 * as one fragment with the key's weight.
 */
#include "fragment/generators/atom_count.h"

#include "molecule/molecule_frg.h"

namespace brisendal {

void TAtmCnt::MOLTOFRGLST(TMoleculeFrg& MOL) {
  const Node nx = to_node(MOL.READPNX());
  std::int32_t IW = 1;
  INITCOLORPERATOM(MOL);
  for (int key = 0; key < FCOLORKEYS.count(); ++key) {
    INITMF(FCOLORKEYS[key], IW, FREPA, MOL);
    for (Node i = 1; i <= nx; ++i) {
      for (const std::string& label : FCOLORPERATOM[i]) ADDFRAGMENT(label, IW);
    }
  }
}

}  // namespace brisendal
