#pragma once

// Base of every fragment generator: the settings the driver copies from a
// scheme entry, the colour keys of the current structure, the atom label
// alternatives for one colour key, the one way a fragment string enters the
// vocabulary (ADDFRAGMENT) and the path tests shared by the path and
// atom-centred generators.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_list.h"
#include "common/string_table.h"
#include "molecule/graph.h"

namespace brisendal {

class FragmentVocabulary;
class TMoleculeFrg;
class TAtomBase;

// The colour key of a structure without atom colour fields.
inline constexpr std::string_view COLORKEY_DEFAULT = "Default";

class TFrgBase {
 public:
  // No vocabulary yet; every flag off; bond colour field "Default".
  TFrgBase();
  // TFrgBase(), then FRGLST := S (the driver's vocabulary, never owned).
  explicit TFrgBase(FragmentVocabulary* S);
  virtual ~TFrgBase();
  TFrgBase(const TFrgBase&) = delete;
  TFrgBase& operator=(const TFrgBase&) = delete;

  // --- virtual operations ---

  // Loads the molfile lines into a molecule of its own and runs MOLTOFRGLST
  // on it.
  virtual void SDFTOFRGLST(const StringList& MOLSDF);
  // Adds this generator's fragments of one structure to the vocabulary.
  virtual void MOLTOFRGLST(TMoleculeFrg& MOL) = 0;
  // MF := the strict split of MFSTR at "/".
  virtual void INITMF(std::string_view MFSTR, StringList& MF);
  // The label alternatives of atoms 1..NX for one colour key into
  // FCOLORPERATOM[1..NX]; IW := the key's fragment weight. REPA is scratch.
  virtual void INITMF(const std::string& COLORKEY, std::int32_t& IW, TAtomBase& REPA,
                      TMoleculeFrg& MOL);

  // Adds one occurrence of FRG with weight IW; returns its vocabulary
  // position, or -1 when strict mode kept a new string out. A count leaving
  // the signed 32-bit range raises IntOverflowError.
  std::int32_t ADDFRAGMENT(std::string_view FRG, std::int32_t IW);

  // Gives FCOLORPERATOM one empty label list per atom number 0..NX of MOL.
  void INITCOLORPERATOM(TMoleculeFrg& MOL);

  // Tests on the path PTH[LNEINDX][1..LNELEN]; the table is only read.
  // Some bond of the path is dynamic, or an atom at one of its bonds is.
  bool DYNBONDINFRG(const NODEMATRIX& PTH, Node LNEINDX, Node LNELEN, TMoleculeFrg& MOL) const;
  // Every bond of the path is dynamic (a one-atom path passes).
  bool ALLDYNBONDINFRG(const NODEMATRIX& PTH, Node LNEINDX, Node LNELEN, TMoleculeFrg& MOL) const;
  // Some atom of the path is marked.
  bool MRKATMINFRG(const NODEMATRIX& PTH, Node LNEINDX, Node LNELEN, TMoleculeFrg& MOL) const;

  // Empties the lists and the hash table, drops the vocabulary reference,
  // NEWFRG := False, bond colour field := "Default".
  void CLEAR();

  // --- properties ---
  std::int32_t N() const noexcept { return FN; }
  StringList& COLORTERMS() noexcept { return FCOLORTERMS; }
  const StringList& COLORTERMS() const noexcept { return FCOLORTERMS; }
  StringList& COLORKEYS() noexcept { return FCOLORKEYS; }
  const StringList& COLORKEYS() const noexcept { return FCOLORKEYS; }
  StringTable& COLORHASH() noexcept { return FCOLORHASH; }
  const StringTable& COLORHASH() const noexcept { return FCOLORHASH; }
  const std::string& COLORBONDSDFIELD() const noexcept { return FCOLORBONDSDFIELD; }
  void COLORBONDSDFIELD(std::string v) { FCOLORBONDSDFIELD = std::move(v); }
  bool STRICTFRG() const noexcept { return FSTRICTFRG; }
  void STRICTFRG(bool v) noexcept { FSTRICTFRG = v; }
  bool NEWFRG() const noexcept { return FNEWFRG; }
  void NEWFRG(bool v) noexcept { FNEWFRG = v; }
  std::uint8_t DYNBND() const noexcept { return FDYNBND; }
  void DYNBND(std::uint8_t v) noexcept { FDYNBND = v; }
  bool USEFORMALCHARGE() const noexcept { return FUSEFORMALCHARGE; }
  void USEFORMALCHARGE(bool v) noexcept { FUSEFORMALCHARGE = v; }
  bool USERADICAL() const noexcept { return FUSERADICAL; }
  void USERADICAL(bool v) noexcept { FUSERADICAL = v; }
  bool USEISOTOPE() const noexcept { return FUSEISOTOPE; }
  void USEISOTOPE(bool v) noexcept { FUSEISOTOPE = v; }
  bool ISPAIR() const noexcept { return FISPAIR; }
  void ISPAIR(bool v) noexcept { FISPAIR = v; }
  bool BCYCLE() const noexcept { return FBCYCLE; }
  void BCYCLE(bool v) noexcept { FBCYCLE = v; }
  std::uint8_t MARKATOM() const noexcept { return FMARKATOM; }
  void MARKATOM(std::uint8_t v) noexcept { FMARKATOM = v; }
  FragmentVocabulary* FRGLST() const noexcept { return FFRGLST; }
  void FRGLST(FragmentVocabulary* v) noexcept { FFRGLST = v; }
  bool GETFRGPERATOM() const noexcept { return FGETFRGPERATOM; }
  void GETFRGPERATOM(bool v) noexcept { FGETFRGPERATOM = v; }

  // The label alternatives of atom i for the last colour key INITMF handled
  // (entries 0..NX of the current structure; the path frames empty the lists
  // when a structure is done).
  const std::vector<std::vector<std::string>>& COLORPERATOM() const noexcept {
    return FCOLORPERATOM;
  }

 protected:
  std::int32_t FN = 0;
  StringList FCOLORTERMS;  // delimiter ";"
  StringList FCOLORKEYS;
  StringTable FCOLORHASH;
  std::string FCOLORBONDSDFIELD{COLORKEY_DEFAULT};
  bool FSTRICTFRG = false;
  bool FNEWFRG = false;
  std::uint8_t FDYNBND = 0;
  bool FUSEFORMALCHARGE = false;
  bool FUSERADICAL = false;
  bool FUSEISOTOPE = false;
  bool FISPAIR = false;
  bool FBCYCLE = false;
  std::uint8_t FMARKATOM = 0;
  FragmentVocabulary* FFRGLST = nullptr;  // not owned
  // Entry i: the label alternatives of atom i; entry 0 unused.
  std::vector<std::vector<std::string>> FCOLORPERATOM;
  bool FGETFRGPERATOM = false;
};

// Byte-wise, case-sensitive comparison of LIST[INDEX1] and LIST[INDEX2]:
// negative, 0 or positive (unsigned bytes; a prefix sorts first).
std::int32_t TSLCOMPARESTR(const StringList& LIST, std::int32_t INDEX1, std::int32_t INDEX2);
// The same comparison on two texts.
inline int TSLCOMPARESTR(std::string_view A, std::string_view B) noexcept {
  return byte_compare(A, B);
}

}  // namespace brisendal
