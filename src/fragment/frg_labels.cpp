// The parts of the generator base that read a molecule: the atom label
// alternatives for one colour key and the path tests.

#include <string>

#include "common/convert.h"
#include "common/split.h"
#include "fragment/atom_labels.h"
#include "fragment/charge_code.h"
#include "fragment/frg_base.h"
#include "molecule/molecule_frg.h"

namespace brisendal {

namespace {

// Codes 23 through 97, both ends included, count as dynamic bonds; both path tests read the bond
// code through this one check.
bool is_dynamic_bond_code(TB code) { return code >= 23 && code <= 97; }

// A path step between two atoms with no bond between them raises Error naming both atoms, so
// callers can read the returned bond's code without a null check.
const RBond& path_bond(const TMoleculeFrg& MOL, Node x, Node y) {
  const PRBond bond = MOL.FINDBOND(x, y);
  if (bond == nullptr) {
    throw Error("TFrgBase - ERROR: atoms " + format_int(x) + " and " + format_int(y) +
                " of a path are not bonded");
  }
  return *bond;
}

}  // namespace

// The structure is loaded into a molecule local to this call, so no molecule held elsewhere is
// touched.
void TFrgBase::SDFTOFRGLST(const StringList& MOLSDF) {
  TMoleculeFrg mol;
  mol.LOADSDF(MOLSDF);
  MOLTOFRGLST(mol);
}

void TFrgBase::INITCOLORPERATOM(TMoleculeFrg& MOL) {
  // One list per atom number 0..NX of this structure; lists of an earlier
  // structure are dropped, not kept.
  FCOLORPERATOM.resize(static_cast<std::size_t>(MOL.READPNX()) + 1);
  for (auto& labels : FCOLORPERATOM) labels.clear();
}

// Each call empties the lists of atoms 1..NX, growing the table for a larger structure, and resets
// IW to 1, so the result reflects only this key. The "Default" key sets each atom string from the
// atom's symbol text and keeps weight 1. Any other key passes the hash entry for the key to REPA,
// which supplies the weight and the atom strings.
void TFrgBase::INITMF(const std::string& COLORKEY, std::int32_t& IW, TAtomBase& REPA,
                      TMoleculeFrg& MOL) {
  const Node nx = to_node(MOL.READPNX());
  if (FCOLORPERATOM.size() < static_cast<std::size_t>(nx) + 1) {
    FCOLORPERATOM.resize(static_cast<std::size_t>(nx) + 1);
  }
  for (Node i = 1; i <= nx; ++i) FCOLORPERATOM[i].clear();
  IW = 1;
  const bool default_key = COLORKEY == COLORKEY_DEFAULT;
  if (default_key) {
    for (Node i = 1; i <= nx; ++i) REPA.SETATOMSTRING(i, MOL.GETS(i).view());
  } else {
    IW = REPA.INITATOMSTRINGWEIGHT(FCOLORHASH.get(COLORKEY));
  }
  for (Node i = 1; i <= nx; ++i) {
    auto& MF = FCOLORPERATOM[i];
    if (default_key) {
      // The symbol text is one label, whatever characters it holds.
      MF.push_back(REPA.GETATOMSTRING(i));
    } else {
      // A non-default atom string holds its alternatives separated by "/"; each piece becomes one
      // label.
      MF = strict_split(REPA.GETATOMSTRING(i), '/');
    }
    if (MF.empty()) continue;
    const RAtom* atom = &MOL.ATOMAT(i);
    // One suffix is built per atom and appended to every alternative. The dynamic charge, radical
    // and isotope texts come first, then "&FC..&", "&RA..&", "&IS..&" and "&MA&" in that fixed
    // order. Example: with USERADICAL, radical 2 and empty dynamic texts, the label "C" becomes
    // "C&RA2&".
    std::string suffix = MOL.ATDYNCHARGES(atom);
    suffix += MOL.ATDYNRADICALS(atom);
    suffix += MOL.ATDYNISOTOPES(atom);
    if (FUSEFORMALCHARGE) {
      const std::uint8_t code = MOL.GETFORMALCHARGE(atom);
      if (code != 0) suffix += "&FC" + REPA.CONVERTFORMALCHARGE(code) + "&";
    }
    if (FUSERADICAL) {
      const std::uint8_t radical = MOL.GETRADICALAT(atom);
      if (radical != 0) suffix += "&RA" + format_int(radical) + "&";
    }
    if (FUSEISOTOPE) {
      const std::uint8_t isotope = MOL.GETISOTOPEAT(atom);
      if (isotope != 0) suffix += "&IS" + format_int(isotope) + "&";
    }
    // Only MARKATOM mode 3 writes the mark into the label; the path filter handles the other
    // modes.
    if (FMARKATOM == 3 && MOL.ISMARKEDAT(atom)) suffix += "&MA&";
    if (!suffix.empty()) {
      for (auto& alternative : MF) alternative += suffix;
    }
  }
}

// Checks each consecutive pair row[i], row[i+1] for i = 1..LNELEN-1 and stops at the first dynamic
// bond or dynamic end atom. A one-atom path has no pairs and gives false, even when that atom is
// dynamic.
bool TFrgBase::DYNBONDINFRG(const NODEMATRIX& PTH, Node LNEINDX, Node LNELEN,
                            TMoleculeFrg& MOL) const {
  const TNODEINFO& row = PTH[LNEINDX];
  for (int i = 1; i + 1 <= LNELEN; ++i) {
    const Node x = row[i];
    const Node y = row[i + 1];
    if (is_dynamic_bond_code(path_bond(MOL, x, y).B)) return true;
    if (MOL.ISDYNATOM(x) || MOL.ISDYNATOM(y)) return true;
  }
  return false;
}

// Stops at the first bond that is not dynamic. A one-atom path has no bonds and so passes.
bool TFrgBase::ALLDYNBONDINFRG(const NODEMATRIX& PTH, Node LNEINDX, Node LNELEN,
                               TMoleculeFrg& MOL) const {
  const TNODEINFO& row = PTH[LNEINDX];
  for (int i = 1; i + 1 <= LNELEN; ++i) {
    if (!is_dynamic_bond_code(path_bond(MOL, row[i], row[i + 1]).B)) return false;
  }
  return true;
}

// Unlike the two bond tests, this visits every atom 1..LNELEN, so a one-atom path can pass.
bool TFrgBase::MRKATMINFRG(const NODEMATRIX& PTH, Node LNEINDX, Node LNELEN,
                           TMoleculeFrg& MOL) const {
  const TNODEINFO& row = PTH[LNEINDX];
  for (int i = 1; i <= LNELEN; ++i) {
    if (MOL.ISMARKEDAT(row[i])) return true;
  }
  return false;
}

}  // namespace brisendal
