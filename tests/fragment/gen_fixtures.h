/*
 * Builds, configures and runs every fragment generator for the tests. make constructs the concrete
 * class for a Gen value, sets the pair flag and hands the Settings to configure, which writes the
 * window, mark and dynamic-bond rules, label options and colour keys onto the generator. load
 * turns molfile lines into a molecule. The two run overloads feed one molecule through a generator
 * into a fresh vocabulary and return its strings with their counts, so no count from an earlier
 * run reaches the next result.
 */
#pragma once

// Helpers of the generator tests: every generator class by name, a molecule
// read from molfile lines, and the vocabulary a run leaves behind.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/string_list.h"
#include "fragment/frg_base.h"
#include "fragment/generators/atom_count.h"
#include "fragment/generators/pair_paths.h"
#include "fragment/generators/path_atom_bonds.h"
#include "fragment/generators/path_atoms.h"
#include "fragment/generators/path_bonds.h"
#include "fragment/vocabulary.h"
#include "molecule/molecule_frg.h"

namespace brisendal::genfix {

// One value per generator class; all_generators lists them in declaration order, so AtmCnt is the
// first entry.
enum class Gen {
  AtmCnt,
  AllPathAtm,
  ShrtPthAtm,
  AllPathBond,
  ShrtPthBnd,
  AllPathAtmBond,
  ShrtPthAtmBnd,
  ShrtPthAtmPair,
  ShrtPthAtmBndPair,
};

inline const std::vector<Gen>& all_generators() {
  static const std::vector<Gen> all = {Gen::AtmCnt,         Gen::AllPathAtm,     Gen::ShrtPthAtm,
                                       Gen::AllPathBond,    Gen::ShrtPthBnd,     Gen::AllPathAtmBond,
                                       Gen::ShrtPthAtmBnd,  Gen::ShrtPthAtmPair, Gen::ShrtPthAtmBndPair};
  return all;
}

// Every entry but the first, so AtmCnt is left out; the slice is built once from the static list.
inline const std::vector<Gen>& path_generators() {
  static const std::vector<Gen> all(all_generators().begin() + 1, all_generators().end());
  return all;
}

// Class name used in failure messages; the final return is reached only for a value outside the
// enumerators.
inline std::string name_of(Gen g) {
  switch (g) {
    case Gen::AtmCnt: return "TAtmCnt";
    case Gen::AllPathAtm: return "TAllPathAtm";
    case Gen::ShrtPthAtm: return "TShrtPthAtm";
    case Gen::AllPathBond: return "TAllPathBond";
    case Gen::ShrtPthBnd: return "TShrtPthBnd";
    case Gen::AllPathAtmBond: return "TAllPathAtmBond";
    case Gen::ShrtPthAtmBnd: return "TShrtPthAtmBnd";
    case Gen::ShrtPthAtmPair: return "TShrtPthAtmPair";
    case Gen::ShrtPthAtmBndPair: return "TShrtPthAtmBndPair";
  }
  return "?";
}

// Settings a scheme entry would give; the colour key "Default" unless keys
// are listed.
struct Settings {
  // Window in atoms; configure passes it, and dynbnd, only to generators that are a TSequences.
  int lmin = 2;
  int lmax = 4;
  int markatom = 0;
  int dynbnd = 0;
  bool charges = false;
  bool radicals = false;
  bool isotopes = false;
  bool strict = false;
  std::vector<std::string> keys = {"Default"};
  std::vector<std::pair<std::string, std::string>> microspecies;  // key -> line
};

// Applies the settings to a generator (its colour keys replaced).
inline void configure(TFrgBase& f, const Settings& s) {
  // For a generator that is not a TSequences, lmin, lmax and dynbnd are ignored.
  if (auto* seq = dynamic_cast<TSequences*>(&f)) {
    seq->LENMIN(s.lmin);
    seq->LENMAX(s.lmax);
    seq->DYNBND(static_cast<std::uint8_t>(s.dynbnd));
  }
  f.MARKATOM(static_cast<std::uint8_t>(s.markatom));
  f.USEFORMALCHARGE(s.charges);
  f.USERADICAL(s.radicals);
  f.USEISOTOPE(s.isotopes);
  f.STRICTFRG(s.strict);
  // Both tables are cleared before filling, so a second configure replaces the keys and
  // microspecies lines of the first instead of adding to them; tests rely on this to reuse one
  // generator under new settings.
  f.COLORKEYS().clear();
  f.COLORHASH().clear();
  for (const auto& k : s.keys) f.COLORKEYS().add(k);
  for (const auto& [k, line] : s.microspecies) f.COLORHASH().add(k, line);
}

// v may be null: the tests that pass nullptr attach a vocabulary later through FRGLST.
inline std::unique_ptr<TFrgBase> make(Gen g, FragmentVocabulary* v, const Settings& s = {}) {
  std::unique_ptr<TFrgBase> f;
  switch (g) {
    case Gen::AtmCnt: f = std::make_unique<TAtmCnt>(v); break;
    case Gen::AllPathAtm: f = std::make_unique<TAllPathAtm>(v); break;
    case Gen::ShrtPthAtm: f = std::make_unique<TShrtPthAtm>(v); break;
    case Gen::AllPathBond: f = std::make_unique<TAllPathBond>(v); break;
    case Gen::ShrtPthBnd: f = std::make_unique<TShrtPthBnd>(v); break;
    case Gen::AllPathAtmBond: f = std::make_unique<TAllPathAtmBond>(v); break;
    case Gen::ShrtPthAtmBnd: f = std::make_unique<TShrtPthAtmBnd>(v); break;
    case Gen::ShrtPthAtmPair: f = std::make_unique<TShrtPthAtmPair>(v); break;
    case Gen::ShrtPthAtmBndPair: f = std::make_unique<TShrtPthAtmBndPair>(v); break;
  }
  // Only the two pair classes get the pair flag, and it is set before configure.
  f->ISPAIR(g == Gen::ShrtPthAtmPair || g == Gen::ShrtPthAtmBndPair);
  configure(*f, s);
  return f;
}

inline std::unique_ptr<TMoleculeFrg> load(const StringList& lines) {
  auto mol = std::make_unique<TMoleculeFrg>();
  mol->LOADSDF(lines);
  return mol;
}

inline std::unique_ptr<TMoleculeFrg> load(const char* text) {
  return load(StringList::from_text(text));
}

using Counts = std::map<std::string, int>;

inline Counts counts_of(const FragmentVocabulary& v) {
  Counts c;
  // A map keyed by string, so vocabulary order is lost; tests that check order read names()
  // instead.
  for (int i = 0; i < v.count(); ++i) c[v[i]] = v.COUNT(i);
  return c;
}

// The counts one generator leaves in a fresh vocabulary.
inline Counts run(Gen g, TMoleculeFrg& mol, const Settings& s = {}) {
  FragmentVocabulary v;
  auto f = make(g, &v, s);
  f->MOLTOFRGLST(mol);
  return counts_of(v);
}

// The counts an existing generator leaves in a fresh vocabulary (generators
// are large objects: tests that run many structures reuse them).
inline Counts run(TFrgBase& f, TMoleculeFrg& mol) {
  // The generator's vocabulary is pointed at the local one and detached again afterwards, so the
  // generator keeps no pointer to v once v is gone.
  FragmentVocabulary v;
  f.FRGLST(&v);
  f.MOLTOFRGLST(mol);
  f.FRGLST(nullptr);
  return counts_of(v);
}

}  // namespace brisendal::genfix
