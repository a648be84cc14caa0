/*
 * Builds and runs a set of fragment generators over one molecule. GENERATORCLASS maps a scheme
 * entry's FRGTYPE and its ATOMPAIRS and DOALLWAYS flags to a class, and NEWGENERATOR creates it
 * bound to the driver's vocabulary FTOTFRGLIST. ADDTESSARON configures it from the entry and
 * recomputes which atom-centred generators share FPATHS. MOLTOFRGLST loads the molecule into FMOL
 * once and runs the generators in the order they were added; FRGRESET and CLEAR reset the
 * vocabulary, the generators, the molecule and the path store.
 */
#include "fragment/fragment_driver.h"

#include "common/split.h"
#include "common/work_budget.h"
#include "fragment/generators/ac_pair.h"
#include "fragment/generators/ac_path.h"
#include "fragment/generators/atom_count.h"
#include "fragment/generators/pair_paths.h"
#include "fragment/generators/path_atom_bonds.h"
#include "fragment/generators/path_atoms.h"
#include "fragment/generators/path_bonds.h"
#include "fragment/generators/path_sequences.h"
#include "fragment/generators/triplet.h"

namespace brisendal {

std::optional<TGeneratorClass> GENERATORCLASS(const DefFrg& DFRG) {
  using C = TGeneratorClass;
  const bool ap = DFRG.ATOMPAIRS;
  const bool daw = DFRG.DOALLWAYS;
  // Families 4..9: the atom-centred classes; neither flag, or AtomPairs alone
  // where the family has a pair form.
  const auto atom_centred = [&](C plain, std::optional<C> pair) -> std::optional<C> {
    if (daw) return std::nullopt;
    if (ap) return pair;
    return plain;
  };
  switch (DFRG.FRGTYPE) {
    // Atom counts take the class whatever the two flags say.
    case 0:
      return C::TAtmCnt;
    case 1:
      // Family 1 refuses both flags together, unlike family 3 below.
      if (ap && daw) return std::nullopt;
      if (ap) return C::TShrtPthAtmPair;
      if (daw) return C::TAllPathAtm;
      return C::TShrtPthAtm;
    case 2:
      // Family 2 has no pair form, so AtomPairs refuses it whatever DOALLWAYS says.
      if (ap) return std::nullopt;
      if (daw) return C::TAllPathBond;
      return C::TShrtPthBnd;
    case 3:
      // The pair test comes first: both flags build the pair class.
      if (ap) return C::TShrtPthAtmBndPair;
      if (daw) return C::TAllPathAtmBond;
      return C::TShrtPthAtmBnd;
    case 4:
      return atom_centred(C::TACPathAtom, C::TACAtmPair);
    case 5:
      return atom_centred(C::TACPathBnd, std::nullopt);
    case 6:
      return atom_centred(C::TACPathAtmBnd, C::TACAtmBndPair);
    case 7:
      return atom_centred(C::TACFXPathAtom, C::TACFXAtmPair);
    case 8:
      return atom_centred(C::TACFXPathBnd, std::nullopt);
    case 9:
      return atom_centred(C::TACFXPathAtmBnd, C::TACFXAtmBndPair);
    case 10:
      if (ap || daw) return std::nullopt;
      return C::TTriplet;
    default:
      // An unknown FRGTYPE gives no class, which ADDTESSARON turns into TUFragmentException.
      return std::nullopt;
  }
}

std::string_view GENERATORCLASSNAME(TGeneratorClass c) {
  switch (c) {
    case TGeneratorClass::TAtmCnt: return "TAtmCnt";
    case TGeneratorClass::TShrtPthAtm: return "TShrtPthAtm";
    case TGeneratorClass::TShrtPthAtmPair: return "TShrtPthAtmPair";
    case TGeneratorClass::TAllPathAtm: return "TAllPathAtm";
    case TGeneratorClass::TShrtPthBnd: return "TShrtPthBnd";
    case TGeneratorClass::TAllPathBond: return "TAllPathBond";
    case TGeneratorClass::TShrtPthAtmBnd: return "TShrtPthAtmBnd";
    case TGeneratorClass::TShrtPthAtmBndPair: return "TShrtPthAtmBndPair";
    case TGeneratorClass::TAllPathAtmBond: return "TAllPathAtmBond";
    case TGeneratorClass::TACPathAtom: return "TACPathAtom";
    case TGeneratorClass::TACAtmPair: return "TACAtmPair";
    case TGeneratorClass::TACPathBnd: return "TACPathBnd";
    case TGeneratorClass::TACPathAtmBnd: return "TACPathAtmBnd";
    case TGeneratorClass::TACAtmBndPair: return "TACAtmBndPair";
    case TGeneratorClass::TACFXPathAtom: return "TACFXPathAtom";
    case TGeneratorClass::TACFXAtmPair: return "TACFXAtmPair";
    case TGeneratorClass::TACFXPathBnd: return "TACFXPathBnd";
    case TGeneratorClass::TACFXPathAtmBnd: return "TACFXPathAtmBnd";
    case TGeneratorClass::TACFXAtmBndPair: return "TACFXAtmBndPair";
    case TGeneratorClass::TTriplet: return "TTriplet";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "";
}

std::unique_ptr<TFrgBase> NEWGENERATOR(TGeneratorClass c, FragmentVocabulary* S) {
  switch (c) {
    case TGeneratorClass::TAtmCnt: return std::make_unique<TAtmCnt>(S);
    case TGeneratorClass::TShrtPthAtm: return std::make_unique<TShrtPthAtm>(S);
    case TGeneratorClass::TShrtPthAtmPair: return std::make_unique<TShrtPthAtmPair>(S);
    case TGeneratorClass::TAllPathAtm: return std::make_unique<TAllPathAtm>(S);
    case TGeneratorClass::TShrtPthBnd: return std::make_unique<TShrtPthBnd>(S);
    case TGeneratorClass::TAllPathBond: return std::make_unique<TAllPathBond>(S);
    case TGeneratorClass::TShrtPthAtmBnd: return std::make_unique<TShrtPthAtmBnd>(S);
    case TGeneratorClass::TShrtPthAtmBndPair: return std::make_unique<TShrtPthAtmBndPair>(S);
    case TGeneratorClass::TAllPathAtmBond: return std::make_unique<TAllPathAtmBond>(S);
    case TGeneratorClass::TACPathAtom: return std::make_unique<TACPathAtom>(S);
    case TGeneratorClass::TACAtmPair: return std::make_unique<TACAtmPair>(S);
    case TGeneratorClass::TACPathBnd: return std::make_unique<TACPathBnd>(S);
    case TGeneratorClass::TACPathAtmBnd: return std::make_unique<TACPathAtmBnd>(S);
    case TGeneratorClass::TACAtmBndPair: return std::make_unique<TACAtmBndPair>(S);
    case TGeneratorClass::TACFXPathAtom: return std::make_unique<TACFXPathAtom>(S);
    case TGeneratorClass::TACFXAtmPair: return std::make_unique<TACFXAtmPair>(S);
    case TGeneratorClass::TACFXPathBnd: return std::make_unique<TACFXPathBnd>(S);
    case TGeneratorClass::TACFXPathAtmBnd: return std::make_unique<TACFXPathAtmBnd>(S);
    case TGeneratorClass::TACFXAtmBndPair: return std::make_unique<TACFXAtmBndPair>(S);
    case TGeneratorClass::TTriplet: return std::make_unique<TTriplet>(S);
  }
  // A value outside the enumerators raises the unsupported-combination exception instead of
  // returning null.
  throw TUFragmentException(std::string(UNSUPPORTEDCOMBINATION));
}

namespace {

// These six are exactly the pair forms GENERATORCLASS returns; a pair form added there but not
// here would be built without ISPAIR.
bool is_pair_class(TGeneratorClass c) {
  switch (c) {
    case TGeneratorClass::TShrtPthAtmPair:
    case TGeneratorClass::TShrtPthAtmBndPair:
    case TGeneratorClass::TACAtmPair:
    case TGeneratorClass::TACAtmBndPair:
    case TGeneratorClass::TACFXAtmPair:
    case TGeneratorClass::TACFXAtmBndPair:
      return true;
    default:
      return false;
  }
}

}  // namespace

TFragment::TFragment() : FMOL(std::make_unique<TMoleculeFrg>()), FPATHS(std::make_unique<ACPathCache>()) {}

TFragment::~TFragment() = default;

void TFragment::ADDTESSARON(const DefFrg* PDFRG) {
  // A null entry raises a plain Error, not the unsupported-combination exception.
  if (PDFRG == nullptr) throw Error("TFragment.AddTessaron: no scheme entry");
  ADDTESSARON(*PDFRG);
}

void TFragment::ADDTESSARON(const DefFrg& DFRG) {
  const auto cls = GENERATORCLASS(DFRG);
  if (!cls) throw TUFragmentException(std::string(UNSUPPORTEDCOMBINATION));
  // Every generator gets the same FTOTFRGLIST pointer, so all of them share one vocabulary.
  std::unique_ptr<TFrgBase> g = NEWGENERATOR(*cls, &FTOTFRGLIST);

  g->MARKATOM(DFRG.MARKATOM);
  g->USEFORMALCHARGE(DFRG.USEFORMALCHARGE);
  g->USERADICAL(DFRG.USERADICAL);
  g->USEISOTOPE(DFRG.USEISOTOPE);
  if (*cls != TGeneratorClass::TAtmCnt) {
    // Atom counts have no size window and no dynamic-bond rule.
    auto& seq = dynamic_cast<TSequences&>(*g);
    seq.LENMIN(DFRG.LMIN);
    seq.LENMAX(DFRG.LMAX);
    g->DYNBND(DFRG.DYNBND);
  }
  if (is_pair_class(*cls)) g->ISPAIR(true);

  g->STRICTFRG(DFRG.STRICTFRG);
  // Blanks also separate colour terms, so a field name holds none unless quoted.
  g->COLORTERMS().clear();
  for (auto& term : loose_split(DFRG.COLORAFIELDS, ';')) g->COLORTERMS().add(std::move(term));
  g->COLORBONDSDFIELD(DFRG.COLORBFIELDS);
  // Takes the driver's current FGETFRGPERATOM, not a field of the entry.
  g->GETFRGPERATOM(FGETFRGPERATOM);
  g->BCYCLE(DFRG.CYCLE);
  FFRGMNTS.push_back(std::move(g));
  // Sharing is recomputed on every add, since a new generator can give an earlier one a partner
  // with the same cap.
  SHAREPATHS();
}

void TFragment::SHAREPATHS() {
  // Atom-centred generators search the same paths when their caps agree: those
  // share the driver's path store; a generator alone with its cap searches
  // without it.
  const auto cap_of = [](TFrgBase* g) -> int {
    // Generators that are not TACFrame get -1 and are left out of the sharing.
    if (auto* ac = dynamic_cast<TACFrame*>(g)) return ac->LENMAX();
    return -1;
  };
  for (auto& g : FFRGMNTS) {
    const int cap = cap_of(g.get());
    if (cap < 0) continue;
    int same = 0;
    for (auto& h : FFRGMNTS) same += cap_of(h.get()) == cap ? 1 : 0;
    // The count includes g itself: caps 4, 4 and 6 give both cap-4 generators FPATHS and the cap-6
    // one nullptr.
    ACPathCache* store = same >= 2 ? FPATHS.get() : nullptr;
    dynamic_cast<TACFrame&>(*g).SHAREPATHS(store);
  }
}

TFrgBase& TFragment::FRGMNT(int i) const {
  // With no generators the upper bound is -1, so every i raises RangeError.
  check_range(i, 0, FRGMNTCOUNT() - 1, "generator");
  return *FFRGMNTS[static_cast<std::size_t>(i)];
}

// Differs from CLEAR in calling reset_counts instead of clear on FTOTFRGLIST and in leaving
// FGETFRGPERATOM and FBCYCLE as they are.
void TFragment::FRGRESET() {
  FTOTFRGLIST.reset_counts();
  for (auto& g : FFRGMNTS) g->NEWFRG(false);
  FMOL->CLEAR();
  FPATHS->reset();
}

void TFragment::SETMOL(const StringList& MOLLIST) {
  FMOL->CLEAR();
  // FPATHS is reset together with FMOL, before the new molecule is loaded.
  FPATHS->reset();
  FMOL->LOADSDF(MOLLIST);
}

void TFragment::MOLTOFRGLST(const StringList& MOLLIST) {
  SETMOL(MOLLIST);
  // The molecule is loaded once: ring texts follow the first generator that
  // marks them, and bond colours stay for the later generators.
  for (auto& g : FFRGMNTS) {
    // Checks the budget once per generator; a spent budget raises between generators, after the
    // earlier ones have run.
    check_work_budget();
    // Colour fields are read again for each generator, as each has its own terms, keys and hash,
    // while LOADSDF is not repeated.
    FMOL->LOADSDFFIELD(MOLLIST, g->COLORTERMS(), g->COLORKEYS(), g->COLORHASH());
    // ANNOTATECYCLEBND receives the negation of the generator's BCYCLE flag.
    FMOL->ANNOTATECYCLEBND(!g->BCYCLE());
    FMOL->LOADSDFFIELDBDCOLOR(MOLLIST, g->COLORBONDSDFIELD());
    g->MOLTOFRGLST(*FMOL);
  }
}

void TFragment::CLEAR() {
  FTOTFRGLIST.clear();
  // The generators stay in FFRGMNTS; they are only reset with NEWFRG(false).
  for (auto& g : FFRGMNTS) g->NEWFRG(false);
  FGETFRGPERATOM = false;
  FBCYCLE = false;
  FMOL->CLEAR();
  FPATHS->reset();
}

}  // namespace brisendal
