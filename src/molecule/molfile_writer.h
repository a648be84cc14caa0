#pragma once

// Writing a molecule (a CGR above all) as V2000 molfile lines: the method
// TMoleculeFrg::RETURNSDFTSTRINGLIST (molecule_frg.h) with the record of the
// atoms and bonds that carry something beyond the atom and bond blocks.

#include <string>
#include <vector>

#include "molecule/code_tables.h"
#include "molecule/molfile_lines.h"

namespace brisendal {

// The atoms and bonds the writer lists after the bond block, each in atom
// order or in the order of a bond's first arc. The pointers refer to the
// molecule's own records.
struct RECORDMOL {
  std::vector<const RAtom*> ADYNA;  // dynamic-atom byte not 0
  std::vector<const RBond*> ADYNB;  // dynamic bond codes 23..97, each bond once
  std::vector<const RAtom*> ADYNR;  // dynamic-radical byte not 0
  std::vector<const RAtom*> ADYNC;  // dynamic-charge byte not 0
  std::vector<const RAtom*> ADYNI;  // dynamic-isotope byte not 0
  std::vector<const RAtom*> ACHG;   // formal-charge byte not 0
  std::vector<const RAtom*> AISO;   // isotope byte not 0
  std::vector<const RAtom*> ARAD;   // radical byte not 0
};

// The local date as the header line of a written molfile carries it:
// day/month/year, "15/12/2026".
std::string molfile_date_text();

}  // namespace brisendal
