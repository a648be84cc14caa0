#pragma once

// The molecule the fragment engine works on: a TMoleculeBase whose byte
// properties sit in fixed property slots, with its molfile reader and accessors.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/string_list.h"
#include "common/string_table.h"
#include "molecule/colour_fields.h"
#include "molecule/molecule_base.h"
#include "molecule/molfile_writer.h"
#include "molecule/property_slots.h"

namespace brisendal {

class TMoleculeFrg : public TMoleculeBase, public RPropertySlots {
 public:
  TMoleculeFrg() = default;

  // Reads one V2000 molfile (the start of SDFSTR) into the empty molecule:
  // atoms, bonds, forward-star lists, "M  CHG"/"M  RAD"/"M  ISO" lines and
  // the data S-groups of dynamic bonds and atoms. On failure the molecule is
  // left cleared.
  void LOADSDF(const StringList& SDFSTR) override;
  // Applies the property lines of the molfile.
  void LOADSDFAGROUP(const StringList& SDFSTR);
  // Applies one property line; an entry that fails for any reason but an
  // unreadable number raises Error "ERROR LoadSDFAGroup/ParseGeneric:
  // improperly formated line in the SDF: " + the line.
  void PARSEGENERIC(std::string_view LNE, EDynWrd ETYPE, int LINE = 0);
  // The next property line from OFFSET on, or -1 at "M  END" or the last line.
  static int NEXTS(const StringList& SDFSTR, int OFFSET);

  // --- accessors: by atom number (an empty slot raises EMissingRecord) or by
  // record (nullptr raises EMissingRecord) ---
  bool ISMARKEDAT(const RAtom* A) const;
  bool ISCHARGEDAT(const RAtom* A) const;
  std::uint8_t GETFORMALCHARGE(const RAtom* A) const;
  std::uint8_t GETRADICALAT(const RAtom* A) const;
  std::uint8_t GETISOTOPEAT(const RAtom* A) const;
  double GETX(const RAtom* A) const;
  double GETY(const RAtom* A) const;
  // The z coordinate (GETZ is the element index).
  double GETZCOORD(const RAtom* A) const;
  std::uint8_t ATSTEREOPARITY(const RAtom* A) const;
  bool ISDYNATOM(const RAtom* A) const;
  std::uint8_t ATDYNCHARGE(const RAtom* A) const;
  std::uint8_t ATDYNRADICAL(const RAtom* A) const;
  std::uint8_t ATDYNISOTOPE(const RAtom* A) const;
  std::string ATDYNCHARGES(const RAtom* A) const;
  std::string ATDYNRADICALS(const RAtom* A) const;
  std::string ATDYNISOTOPES(const RAtom* A) const;
  std::uint8_t BDSTEREO(const RBond* B) const;
  std::uint8_t BDTOPOL(const RBond* B) const;

  template <std::integral N>
  bool ISMARKEDAT(N ID) const { return ISMARKEDAT(&ATOMAT(ID)); }
  template <std::integral N>
  bool ISCHARGEDAT(N ID) const { return ISCHARGEDAT(&ATOMAT(ID)); }
  template <std::integral N>
  std::uint8_t GETFORMALCHARGE(N ID) const { return GETFORMALCHARGE(&ATOMAT(ID)); }
  template <std::integral N>
  std::uint8_t GETRADICALAT(N ID) const { return GETRADICALAT(&ATOMAT(ID)); }
  template <std::integral N>
  std::uint8_t GETISOTOPEAT(N ID) const { return GETISOTOPEAT(&ATOMAT(ID)); }
  template <std::integral N>
  double GETX(N ID) const { return GETX(&ATOMAT(ID)); }
  template <std::integral N>
  double GETY(N ID) const { return GETY(&ATOMAT(ID)); }
  template <std::integral N>
  double GETZCOORD(N ID) const { return GETZCOORD(&ATOMAT(ID)); }
  template <std::integral N>
  std::uint8_t ATSTEREOPARITY(N ID) const { return ATSTEREOPARITY(&ATOMAT(ID)); }
  template <std::integral N>
  bool ISDYNATOM(N ID) const { return ISDYNATOM(&ATOMAT(ID)); }
  template <std::integral N>
  std::string ATDYNCHARGES(N ID) const { return ATDYNCHARGES(&ATOMAT(ID)); }
  template <std::integral N>
  std::string ATDYNRADICALS(N ID) const { return ATDYNRADICALS(&ATOMAT(ID)); }
  template <std::integral N>
  std::string ATDYNISOTOPES(N ID) const { return ATDYNISOTOPES(&ATOMAT(ID)); }

  // --- colour fields and ring bonds (colour_fields.cpp) ---

  // Empties STRHASH and MSSTR, then fills them from the colour terms PRPSTR:
  // "Default", or one key per value line of the named SDF field of SDFSTR
  // (name_1, name_2 ...) mapped to that line trimmed. A missing field, while
  // no term has given a key, writes the atom colour console line and raises
  // EColourField.
  void LOADSDFFIELD(const StringList& SDFSTR, const StringList& PRPSTR, StringList& MSSTR,
                    StringTable& STRHASH) const;
  // Sets the ring flag of every bond; a ring bond not flagged yet gets the
  // plain text of its code (BRESET) or its text followed by ".".
  void ANNOTATECYCLEBND(bool BRESET);
  // Relabels the bonds the bond colour field PRPSTR lists ("Default" or
  // empty: none). A missing field writes the bond colour console line and
  // raises EColourField.
  void LOADSDFFIELDBDCOLOR(const StringList& SDFSTR, std::string_view PRPSTR);

  // --- writing (molfile_writer.cpp) ---

  // The molecule as V2000 molfile lines: atom and bond blocks, charge,
  // isotope and radical lines, dynamic atoms and bonds as data S-groups.
  // A value wider than its field raises EMolfileWrite, but for a data
  // S-group's value, which ends its line and is written whole.
  StringList RETURNSDFTSTRINGLIST() const;
  // The atoms and bonds with dynamic, charge, isotope or radical values.
  RECORDMOL INITRECORD() const;
};

}  // namespace brisendal
