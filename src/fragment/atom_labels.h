#pragma once

// Atom representations: the scratch space of atom labels that every
// atom-labelling fragment generator keeps, one label text per atom number,
// filled with the atoms' symbol texts or from a microspecies line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/string_list.h"
#include "fragment/charge_code.h"

namespace brisendal {

inline constexpr std::string_view STRDFLT = "\xC2\xA7";  // "§": the label of an unlabelled atom
inline constexpr int ATSYMMAX = 4;      // width of an ATOMSTABLE entry in characters
inline constexpr int MAXATOMSUM = 118;  // number of ATOMSTABLE entries
// Largest atom number a microspecies line may name.
inline constexpr int MICROSPECIES_ATOM_LAST = 334;

class TRepresentationBase {
 public:
  TRepresentationBase() = default;
  virtual ~TRepresentationBase() = default;
  TRepresentationBase(const TRepresentationBase&) = default;
  TRepresentationBase& operator=(const TRepresentationBase&) = default;

  // Sets both flags False.
  virtual void CLEAR();

  bool USEMARKATOM() const noexcept { return FUSEMARKATOM; }
  void USEMARKATOM(bool v) noexcept { FUSEMARKATOM = v; }
  bool USEFORMALCHARGE() const noexcept { return FUSEFORMALCHARGE; }
  void USEFORMALCHARGE(bool v) noexcept { FUSEFORMALCHARGE = v; }

 protected:
  bool FUSEMARKATOM = false;
  bool FUSEFORMALCHARGE = false;
};

// One label text per atom number; atoms without an entry read as "§".
class TAtomBase : public TRepresentationBase {
 public:
  TAtomBase() = default;

  // Inherited CLEAR, every ATOMSTABLE entry empty, every label forgotten, the
  // stereo fields reset.
  void CLEAR() override;
  virtual void INIT_ATOMSTABLE() = 0;
  // The same as GETATOMSTRING(ID).
  virtual std::string GETSYMBOL(std::int32_t ID) const;
  // CONVERTFORMALCHARGEP(ID).
  virtual std::string CONVERTFORMALCHARGE(std::int32_t ID) const;

  // The label of atom INDX; "§" at or beyond the number of entries. A negative
  // INDX raises the list's index error.
  std::string GETATOMSTRING(std::int32_t INDX) const;
  // Pads the labels with "§" until entry INDX exists, then sets it.
  void SETATOMSTRING(std::int32_t INDX, std::string_view AVALUE);
  // Forgets every label, reads the labels of a microspecies line ("2 1:C 3:N/O":
  // a weight, then atom:label tokens separated by single blanks) and returns
  // its weight: 1 for an empty line or "?", else the integer written. A weight
  // that is neither prints a console line and raises ConvertError; an atom
  // number above 334 raises RangeError.
  std::int32_t INITATOMSTRINGWEIGHT(std::string_view MSSTR);

  // Number of label entries.
  int ATOMSTRINGCOUNT() const noexcept { return FATOMSTRING.count(); }

  bool USESTEREO() const noexcept { return FUSESTEREO; }
  void USESTEREO(bool v) noexcept { FUSESTEREO = v; }
  std::uint8_t STEREOPARITY() const noexcept { return FSTEREOPARITY; }
  void STEREOPARITY(std::uint8_t v) noexcept { FSTEREOPARITY = v; }

  // Entry i (1..MAXATOMSUM) of the symbol table; other indexes raise RangeError.
  std::string_view ATOMSTABLE(int i) const;
  int ATOMSTABLE_SIZE = 0;

 protected:
  // Entry i := at most ATSYMMAX characters of text.
  void SETATOMSTABLE(int i, std::string_view text);

 private:
  StringList FATOMSTRING;
  bool FUSESTEREO = false;
  std::uint8_t FSTEREOPARITY = 0;
  std::array<std::string, MAXATOMSUM> ATOMSTABLE_;
};

// The atom representation of every atom-labelling generator: created with its
// symbol table filled (element symbols 1..103, then "CD" "CT" "CB" "CA" "CO"
// "CN" "NI" "NA" "LP" at 104..112).
class TAtomSymbol : public TAtomBase {
 public:
  TAtomSymbol();
  void INIT_ATOMSTABLE() override;
};

}  // namespace brisendal
