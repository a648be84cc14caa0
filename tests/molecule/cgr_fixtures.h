/*
 * Writes V2000 molfile and RXN texts from a FixtureMol. molfile_lines emits three header lines,
 * the counts line, one atom line per atom carrying its map number, one bond line per bond, then
 * one property line for each atom with a nonzero charge, isotope or radical, and "M  END". rxn
 * puts the header and a reactant/product counts line first, then a "$MOL" line and molfile_lines
 * for each reactant and after that for each product.
 */
#pragma once

// Small molfile and RXN texts written from a compact description, for the
// tests of the reaction condenser, the CGR writer and the conversions.

#include <string>
#include <vector>

#include "common/convert.h"
#include "common/string_list.h"

namespace brisendal::testing_fixtures {

struct FixtureAtom {
  std::string symbol;
  // Written into the atom line's map column; the tests use 0 for an unmapped atom.
  int map = 0;
  int charge = 0;   // signed charge, written in an "M  CHG" line
  int isotope = 0;  // mass number, written in an "M  ISO" line
  int radical = 0;  // written in an "M  RAD" line
  // Only x and y are kept; z is always written as 0.
  double x = 0, y = 0;
};

struct FixtureBond {
  // first and second are 1-based positions in FixtureMol::atoms; type is the molfile bond type.
  int first, second, type;
};

struct FixtureMol {
  std::vector<FixtureAtom> atoms;
  std::vector<FixtureBond> bonds;
};

inline std::vector<std::string> molfile_lines(const FixtureMol& mol, const std::string& name = "mol") {
  std::vector<std::string> out{name, "  fixture", ""};
  out.push_back(format_int(static_cast<long long>(mol.atoms.size()), 3) +
                format_int(static_cast<long long>(mol.bonds.size()), 3) +
                "  0  0  0  0  0  0  0  0999 V2000");
  for (const FixtureAtom& a : mol.atoms) {
    // The atom line's charge column is left at 0, so charges reach the text only through "M  CHG"
    // lines.
    out.push_back(format_fixed(a.x, 4, 10) + format_fixed(a.y, 4, 10) + format_fixed(0, 4, 10) + " " +
                  format_text(a.symbol, 3, true) + " 0  0  0  0  0  0  0  0  0" + format_int(a.map, 3) +
                  "  0  0");
  }
  for (const FixtureBond& b : mol.bonds) {
    out.push_back(format_int(b.first, 3) + format_int(b.second, 3) + format_int(b.type, 3) + "  0");
  }
  // Each nonzero value gets its own line with a count of 1 and the 1-based atom number; a zero
  // value writes no line, so it is the same as not giving the value.
  auto property = [&](const char* keyword, auto value_of) {
    for (std::size_t i = 0; i < mol.atoms.size(); ++i) {
      const int v = value_of(mol.atoms[i]);
      if (v != 0) out.push_back(std::string(keyword) + "  1" + format_int(static_cast<long long>(i + 1), 4) + format_int(v, 4));
    }
  };
  property("M  CHG", [](const FixtureAtom& a) { return a.charge; });
  property("M  ISO", [](const FixtureAtom& a) { return a.isotope; });
  property("M  RAD", [](const FixtureAtom& a) { return a.radical; });
  out.push_back("M  END");
  return out;
}

inline StringList molfile(const FixtureMol& mol, const std::string& name = "mol") {
  return StringList(molfile_lines(mol, name));
}

inline StringList rxn(const std::vector<FixtureMol>& reactants, const std::vector<FixtureMol>& products) {
  // Four lines before the counts line put it at index 4, the line the tests overwrite.
  StringList out{"$RXN", "", "  fixture", ""};
  out.add(format_int(static_cast<long long>(reactants.size()), 3) +
          format_int(static_cast<long long>(products.size()), 3));
  for (const auto* side : {&reactants, &products}) {
    for (const FixtureMol& mol : *side) {
      out.add("$MOL");
      for (std::string& line : molfile_lines(mol)) out.add(std::move(line));
    }
  }
  return out;
}

}  // namespace brisendal::testing_fixtures
