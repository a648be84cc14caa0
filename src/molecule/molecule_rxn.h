#pragma once

// The molecule in which reactions are read and condensed into their CGR: a
// TMoleculeBase with the same property-slot layout as TMoleculeFrg.

#include <cstdint>
#include <string_view>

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
};

}  // namespace brisendal
