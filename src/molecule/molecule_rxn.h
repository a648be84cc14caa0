#pragma once

// The molecule in which reactions are read and condensed into their CGR: a
// TMoleculeBase with the same property-slot layout as TMoleculeFrg.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/string_list.h"
#include "molecule/molecule_base.h"
#include "molecule/property_slots.h"

namespace brisendal {

class TMoleculeRXN : public TMoleculeBase, public RPropertySlots {
 public:
  TMoleculeRXN() = default;

  // Reads one V2000 molfile, as TMoleculeFrg::LOADSDF does. On failure the
  // molecule is left cleared.
  void LOADSDF(const StringList& SDFSTR) override;
  void LOADSDFAGROUP(const StringList& SDFSTR);
  // Applies one property line: an atom number above 334 raises RangeError, an
  // entry naming no atom of the molecule raises the ParseGeneric Error.
  void PARSEGENERIC(std::string_view LNE, EDynWrd ETYPE, int LINE = 0);
  static int NEXTS(const StringList& SDFSTR, int OFFSET);

  // --- accessors on records (nullptr raises EMissingRecord) ---
  bool ISCHARGEDAT(const RAtom* A) const;
  std::uint8_t GETFORMALCHARGE(const RAtom* A) const;
  std::uint8_t GETRADICALAT(const RAtom* A) const;
  std::uint8_t GETISOTOPEAT(const RAtom* A) const;
  std::uint8_t GETATOMMAP(const RAtom* A) const;
  std::uint8_t ATDYNCHARGE(const RAtom* A) const;
  std::uint8_t ATDYNRADICAL(const RAtom* A) const;
  std::uint8_t ATDYNISOTOPE(const RAtom* A) const;

  // --- union graphs and the CGR (cgr.cpp) ---

  // Builds in this new molecule the CGR of the RXN line list (line 0 "$RXN"):
  // the product atoms with their changes of charge, radical and isotope, the
  // product bonds with their changes and the bonds the reaction breaks. Atoms
  // are paired by atom map number only.
  void CREATECGRTEST(const StringList& RXNFILE);
  // Makes this new molecule the union of MOLS: their atoms, molecule after
  // molecule, and every bond once.
  void CREATEUNCGRAPH(const std::vector<std::unique_ptr<TMoleculeRXN>>& MOLS);
  // Writes into the product atom PATP the dynamic bytes of its change from
  // the reactant atom PATR.
  void MODIFYPATCGR(const RAtom* PATR, RAtom* PATP) const;
  // Gives PBOP the code and text of the change from PBOR to PBOP.
  void MODIFYPBOCGR(const RBond* PBOR, RBond* PBOP) const;
  // Fills PBO as the no-bond record (code 98, text "0") between AT and AH.
  void INITIATEPBO(RBond* PBO, Node AT, Node AH);
};

}  // namespace brisendal
