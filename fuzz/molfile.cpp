// The V2000 molfile and SDF reader, into both molecule classes. A molecule the
// fragment class reads is written and read back; then the colour fields the
// record carries are collected and the ring bonds marked.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/string_list.h"
#include "common/string_table.h"
#include "fuzz_support.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"
#include "molfile_checks.h"

namespace {

using brisendal::Error;
using brisendal::StringList;
using brisendal::TMoleculeFrg;
using brisendal::fuzz::expect;

// The names of the data fields of the record (">  <name>" lines), at most three.
StringList field_names(const StringList& lines) {
  StringList names;
  for (const std::string& line : lines) {
    if (line.size() > 5 && line.compare(0, 4, ">  <") == 0 && line.back() == '>') {
      names.add(line.substr(4, line.size() - 5));
      if (names.count() == 3) break;
    }
  }
  return names;
}

bool near(double a, double b) { return std::fabs(a - b) <= 0.000051; }

// The charge codes the writer gives as "M  CHG" values that read back as the
// same code (+3 .. -3).
bool plain_charge(std::uint8_t code) { return code >= 1 && code <= 7 && code != 4; }

// Written and read back: the same atoms with their coordinates (to 4
// decimals), symbols, map numbers, charges, isotopes and radicals, the same bonded
// atom pairs, and every changing atom still a dynamic atom.
void write_and_read_back(const TMoleculeFrg& mol) {
  StringList written;
  try {
    written = mol.RETURNSDFTSTRINGLIST();
  } catch (const Error&) {
    return;  // a value wider than its field: refused, as the writer says
  }
  if (!brisendal::fuzz::values_fit(mol) || !brisendal::fuzz::name_is_plain(mol)) return;
  auto back = std::make_unique<TMoleculeFrg>();
  try {
    back->LOADSDF(written);
  } catch (const Error& e) {
    expect(false, "the reader refuses what the writer wrote",
           std::string(e.what()) + "\n" + written.text());
  }
  const std::string& text = written.text();
  expect(back->READPNX() == mol.READPNX() && back->READPM() == mol.READPM(),
         "the written molecule reads back with other counts", text);
  for (int i = 1; i <= mol.READPNX(); ++i) {
    expect(back->ATOMAT(i).S.view() == mol.ATOMAT(i).S.view(),
           "an atom reads back with another symbol", text);
    expect(near(back->GETX(i), mol.GETX(i)) && near(back->GETY(i), mol.GETY(i)) &&
               near(back->GETZCOORD(i), mol.GETZCOORD(i)),
           "an atom reads back at other coordinates", text);
    expect(back->ATOMAT(i).I[mol.FOFFATOMMAP] == mol.ATOMAT(i).I[mol.FOFFATOMMAP],
           "an atom map number changed", text);
    const std::uint8_t charge = mol.GETFORMALCHARGE(i);
    if (plain_charge(charge)) {
      expect(back->GETFORMALCHARGE(i) == charge, "a charge changed",
             "atom " + std::to_string(i) + ": code " + std::to_string(charge) + ", read back " +
                 std::to_string(back->GETFORMALCHARGE(i)) + "\n" + text);
    }
    expect(back->GETISOTOPEAT(i) == mol.GETISOTOPEAT(i), "an isotope changed", text);
    expect(back->GETRADICALAT(i) == mol.GETRADICALAT(i), "a radical changed", text);
    const brisendal::RAtom* a = &mol.ATOMAT(i);
    if (mol.ATDYNCHARGE(a) != 0 || mol.ATDYNRADICAL(a) != 0 || mol.ATDYNISOTOPE(a) != 0) {
      expect(back->ISDYNATOM(i), "a changing atom reads back as a plain atom", text);
    }
    for (int j = i + 1; j <= mol.READPNX(); ++j) {
      expect((mol.FINDBOND(i, j) == nullptr) == (back->FINDBOND(i, j) == nullptr),
             "the bonded atom pairs changed", text);
    }
  }
}

void colour_fields_and_rings(TMoleculeFrg& mol, const StringList& lines) {
  const StringList names = field_names(lines);
  StringList terms{"Default"};
  for (const std::string& name : names) terms.add(name);
  StringList keys;
  brisendal::StringTable table;
  try {
    mol.LOADSDFFIELD(lines, terms, keys, table);
  } catch (const Error&) {
  }
  mol.ANNOTATECYCLEBND(true);
  mol.ANNOTATECYCLEBND(false);
  try {
    mol.LOADSDFFIELDBDCOLOR(lines, names.empty() ? std::string_view("Default") : names[0]);
  } catch (const Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const StringList lines = StringList::from_text(brisendal::fuzz::as_text(data, size));

  auto rxn = std::make_unique<brisendal::TMoleculeRXN>();
  try {
    rxn->LOADSDF(lines);
  } catch (const Error&) {
    expect(rxn->READPNX() == 0 && rxn->READPM() == 0,
           "a refused molfile left atoms in the molecule");
  }

  auto frg = std::make_unique<TMoleculeFrg>();
  try {
    frg->LOADSDF(lines);
  } catch (const Error&) {
    expect(frg->READPNX() == 0 && frg->READPM() == 0,
           "a refused molfile left atoms in the molecule");
    return 0;
  }
  write_and_read_back(*frg);
  // Last: colour labels and ring marks change bond texts that the writer
  // would write as they are.
  colour_fields_and_rings(*frg, lines);
  return 0;
}
