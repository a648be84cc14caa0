/*
 * Builds V2000 molfile text for tests from plain atom and bond specs. counts_line, atom_line and
 * bond_line each render one fixed-column record with format_int and format_fixed. molfile stitches
 * them into a StringList in the order header, counts, atoms, bonds, tail, closing line. The
 * defaults give a carbon at the origin and a type 1 bond from atom 1 to atom 2, so carbons(n) plus
 * a few BondSpecs describes a small chain.
 */
#pragma once

// Small V2000 molfiles for the tests, laid out column by column.

#include <string>
#include <vector>

#include "common/convert.h"
#include "common/string_list.h"

namespace brisendal::fixtures {

inline std::string counts_line(int atoms, int bonds) {
  // The two counts fill columns 1-6; the rest of the line is fixed text ending in the version tag.
  return format_int(atoms, 3) + format_int(bonds, 3) + "  0  0  0  0  0  0  0  0999 V2000";
}

struct AtomSpec {
  std::string symbol = "C";
  double x = 0, y = 0, z = 0;
  int charge = 0;  // columns 37-39
  int stereo = 0;  // columns 40-42
  int mark = 0;    // columns 55-57
  int map = 0;     // columns 61-63
};

inline std::string atom_line(const AtomSpec& a) {
  std::string sym = a.symbol;
  while (sym.size() < 3) sym += ' ';
  // Three ten-column coordinates and a space put the symbol at columns 32-34, and " 0" then brings
  // charge to 37-39, as the AtomSpec notes expect.
  return format_fixed(a.x, 4, 10) + format_fixed(a.y, 4, 10) + format_fixed(a.z, 4, 10) + " " +
         sym + " 0" + format_int(a.charge, 3) + format_int(a.stereo, 3) + "  0  0  0  0" +
         format_int(a.mark, 3) + "  0" + format_int(a.map, 3) + "  0  0";
}

struct BondSpec {
  int t = 1, h = 2, type = 1;
  int stereo = 0;    // columns 10-12
  int mark = 0;      // columns 13-15
  int topology = 0;  // columns 16-18
  int rc = 0;        // columns 19-21
};

inline std::string bond_line(const BondSpec& b) {
  // Atoms take columns 1-3 and 4-6 and type 7-9, so stereo starts at 10 as BondSpec notes.
  return format_int(b.t, 3) + format_int(b.h, 3) + format_int(b.type, 3) + format_int(b.stereo, 3) +
         format_int(b.mark, 3) + format_int(b.topology, 3) + format_int(b.rc, 3);
}

// Name, two header lines, counts, atoms, bonds, `tail` lines, "M  END".
inline StringList molfile(const std::vector<AtomSpec>& atoms, const std::vector<BondSpec>& bonds,
                          const std::vector<std::string>& tail = {},
                          const std::string& name = "fixture") {
  StringList lines;
  lines.add(name);
  lines.add("  brisendal tests");
  lines.add("");
  // Both counts come from the vector sizes, so they match the records written; tail lines are not
  // counted.
  lines.add(counts_line(static_cast<int>(atoms.size()), static_cast<int>(bonds.size())));
  for (const auto& a : atoms) lines.add(atom_line(a));
  for (const auto& b : bonds) lines.add(bond_line(b));
  for (const auto& t : tail) lines.add(t);
  lines.add("M  END");
  return lines;
}

// n carbon atoms.
inline std::vector<AtomSpec> carbons(int n) { return std::vector<AtomSpec>(static_cast<std::size_t>(n)); }

}  // namespace brisendal::fixtures
