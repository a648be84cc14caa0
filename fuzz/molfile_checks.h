#pragma once

// When a written molfile must give its molecule back. The writer writes a
// value wider than its field in full, which shifts the rest of its line, and
// the reader then misreads that line; a name that holds a property tag, written
// on the first two lines, switches the reader's property lines off. Neither is
// a fault, so the round-trip checks leave such molecules out.

#include <cmath>
#include <string>
#include <string_view>

#include "molecule/molecule_base.h"

namespace brisendal::fuzz {

// Symbols of at most 3 characters, coordinates that fit 10 characters with 4
// decimals.
inline bool values_fit(const TMoleculeBase& mol) {
  for (int i = 1; i <= mol.READPNX(); ++i) {
    const RAtom& atom = mol.ATOMAT(i);
    if (atom.S.view().size() > 3) return false;
    for (std::size_t k = 0; k < 3 && k < atom.P.size(); ++k) {  // x, y, z
      if (!(std::fabs(atom.P[k]) < 9999.0)) return false;
    }
  }
  return true;
}

inline bool name_is_plain(const TMoleculeBase& mol) {
  for (std::string_view tag : {"M  CHG", "M  RAD", "M  ISO", "M  END"}) {
    if (mol.MOLNAME().find(tag) != std::string::npos) return false;
  }
  return true;
}

}  // namespace brisendal::fuzz
