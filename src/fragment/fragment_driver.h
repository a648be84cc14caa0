#pragma once

// The fragmentation driver: one generator per scheme entry, in scheme order,
// all adding to one fragment vocabulary, run structure after structure on the
// molecule the driver loads from molfile lines.
//
//   TFragment d;
//   for (const DefFrg& e : scheme) d.ADDTESSARON(e);      // may refuse an entry
//   for (each structure) {
//     d.FRGRESET();
//     d.MOLTOFRGLST(molfile_lines);
//     for (int i = 0; i < d.GETFRGLST().count(); ++i)     // position i: index i + 1
//       use(d.GETFRGLST()[i], d.GETFRGLST().COUNT(i));
//   }

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/string_list.h"
#include "fragment/frg_base.h"
#include "fragment/generators/ac_frame.h"
#include "fragment/scheme.h"
#include "fragment/vocabulary.h"
#include "molecule/molecule_frg.h"

namespace brisendal {

// A scheme entry the family table refuses.
class TUFragmentException : public Error {
 public:
  explicit TUFragmentException(const std::string& message) : Error(message, "TUFragmentException") {}
};

inline constexpr std::string_view UNSUPPORTEDCOMBINATION = "ERROR: Unsupported combination of arguments";

// The generator classes a scheme entry can become.
enum class TGeneratorClass : std::uint8_t {
  TAtmCnt,
  TShrtPthAtm,
  TShrtPthAtmPair,
  TAllPathAtm,
  TShrtPthBnd,
  TAllPathBond,
  TShrtPthAtmBnd,
  TShrtPthAtmBndPair,
  TAllPathAtmBond,
  TACPathAtom,
  TACAtmPair,
  TACPathBnd,
  TACPathAtmBnd,
  TACAtmBndPair,
  TACFXPathAtom,
  TACFXAtmPair,
  TACFXPathBnd,
  TACFXPathAtmBnd,
  TACFXAtmBndPair,
  TTriplet,
};

// The family table: the class that FRGTYPE, ATOMPAIRS and DOALLWAYS select;
// nullopt for a refused entry.
std::optional<TGeneratorClass> GENERATORCLASS(const DefFrg& DFRG);
// The class name, e.g. "TShrtPthAtmBnd".
std::string_view GENERATORCLASSNAME(TGeneratorClass c);
// A new generator of class c on vocabulary S, nothing set yet.
std::unique_ptr<TFrgBase> NEWGENERATOR(TGeneratorClass c, FragmentVocabulary* S);

class TFragment {
 public:
  TFragment();
  virtual ~TFragment();
  TFragment(const TFragment&) = delete;
  TFragment& operator=(const TFragment&) = delete;

  // Creates the generator the entry selects, appends it and copies the
  // entry's settings into it. A refused entry raises TUFragmentException
  // "ERROR: Unsupported combination of arguments" and adds nothing.
  void ADDTESSARON(const DefFrg& DFRG);
  void ADDTESSARON(const DefFrg* PDFRG);

  // Before each structure: every count 0 (names and positions stay), every
  // generator's NEWFRG false, the molecule emptied.
  void FRGRESET();

  // Loads the molfile line list and runs every generator on it in scheme
  // order; the counts of this structure are left in the vocabulary.
  virtual void MOLTOFRGLST(const StringList& MOLLIST);

  // The vocabulary itself (the driver keeps it): strings in order of first
  // appearance with their count cells; position + 1 is the descriptor index.
  const FragmentVocabulary& GETFRGLST() const noexcept { return FTOTFRGLIST; }

  // Empties the molecule and loads the structure into it.
  void SETMOL(const StringList& MOLLIST);

  // Frees every count cell and empties the vocabulary, resets the generators'
  // NEWFRG, empties the molecule.
  void CLEAR();

  const FragmentVocabulary& TOTFRGLIST() const noexcept { return FTOTFRGLIST; }
  int FRGMNTCOUNT() const noexcept { return static_cast<int>(FFRGMNTS.size()); }
  // The generator of entry i, in scheme order (a range error outside).
  TFrgBase& FRGMNT(int i) const;
  TMoleculeFrg& MOL() noexcept { return *FMOL; }
  const TMoleculeFrg& MOL() const noexcept { return *FMOL; }
  bool GETFRGPERATOM() const noexcept { return FGETFRGPERATOM; }
  bool BCYCLE() const noexcept { return FBCYCLE; }

 private:
  void SHAREPATHS();

  FragmentVocabulary FTOTFRGLIST;
  std::vector<std::unique_ptr<TFrgBase>> FFRGMNTS;
  std::unique_ptr<TMoleculeFrg> FMOL;  // large: held on the heap
  // Shortest paths of the loaded structure, shared by the atom-centred
  // generators; emptied whenever a structure is loaded.
  std::unique_ptr<ACPathCache> FPATHS;
  bool FGETFRGPERATOM = false;  // per-atom fragment lists: never wanted here
  bool FBCYCLE = false;
};

}  // namespace brisendal
