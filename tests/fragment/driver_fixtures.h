#pragma once

// Small molecules written as V2000 molfile lines for the driver and generator
// tests, with atom renumbering, and a helper that fragments them under a list
// of scheme entries.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/convert.h"
#include "common/string_list.h"
#include "fragment/fragment_driver.h"
#include "fragment/scheme.h"

namespace brisendal::test {

struct FixtureBond {
  int a;
  int b;
  int type;             // molfile bond type; 8 with a dynbond text
  std::string dynbond;  // "1>2" for a dynamic bond
};

struct FixtureMolecule {
  std::vector<std::string> atoms;  // element symbols, atom 1 first
  std::vector<FixtureBond> bonds;
  std::vector<int> marks;          // not written (the reader sets no marks)
};

// Molfile lines of `m` with atom i renumbered to perm[i - 1] (1-based; empty:
// identity) and the bonds in the order given.
inline StringList molfile(const FixtureMolecule& m, std::vector<int> perm = {}) {
  const int n = static_cast<int>(m.atoms.size());
  if (perm.empty()) {
    perm.resize(static_cast<std::size_t>(n));
    std::iota(perm.begin(), perm.end(), 1);
  }
  std::vector<int> at(static_cast<std::size_t>(n) + 1);  // new number -> old
  for (int i = 1; i <= n; ++i) at[static_cast<std::size_t>(perm[static_cast<std::size_t>(i - 1)])] = i;
  StringList out;
  out.add("fixture");
  out.add("  brisendal");
  out.add("");
  out.add(format_int(n, 3) + format_int(static_cast<long long>(m.bonds.size()), 3) +
          "  0  0  0  0  0  0  0  0999 V2000");
  for (int k = 1; k <= n; ++k) {
    const int old = at[static_cast<std::size_t>(k)];
    out.add(format_fixed(old * 1.0, 4, 10) + format_fixed(0.0, 4, 10) + format_fixed(0.0, 4, 10) + " " +
            format_text(m.atoms[static_cast<std::size_t>(old - 1)], 3, true) +
            " 0  0  0  0  0  0  0  0  0  0  0  0");
  }
  std::vector<std::string> groups;
  for (const auto& b : m.bonds) {
    const int a = perm[static_cast<std::size_t>(b.a - 1)];
    const int c = perm[static_cast<std::size_t>(b.b - 1)];
    out.add(format_int(a, 3) + format_int(c, 3) + format_int(b.type, 3) + "  0  0  0  0");
    if (!b.dynbond.empty()) {
      const int k = static_cast<int>(groups.size() / 4) + 1;
      groups.push_back("M  SAL" + format_int(k, 4) + "  2" + format_int(a, 4) + format_int(c, 4));
      groups.push_back("M  SDT" + format_int(k, 4) + " dynbond");
      groups.push_back("M  SDD" + format_int(k, 4) + " " + format_fixed(0.0, 4, 10) + format_fixed(0.0, 4, 10) +
                       "    DAU   ALL  0       0");
      groups.push_back("M  SED" + format_int(k, 4) + format_text(b.dynbond, 4, false));
    }
  }
  if (!groups.empty()) {
    std::string sty = "M  STY" + format_int(static_cast<long long>(groups.size() / 4), 3);
    for (std::size_t k = 1; k <= groups.size() / 4; ++k) sty += format_int(static_cast<long long>(k), 4) + " DAT";
    out.add(sty);
    for (auto& g : groups) out.add(g);
  }
  out.add("M  END");
  return out;
}

// Carbon 1 with a single bond to nitrogen 2 and a double bond to oxygen 3.
inline FixtureMolecule carbon_n_o() { return {{"C", "N", "O"}, {{1, 2, 1, ""}, {1, 3, 2, ""}}, {}}; }
// The chain C-N=O.
inline FixtureMolecule chain_c_n_o() { return {{"C", "N", "O"}, {{1, 2, 1, ""}, {2, 3, 2, ""}}, {}}; }
// Cyclopropanol oxidised to cyclopropanone as a CGR: ring C1 C2 C3 of single
// bonds, the C1-O4 bond going from single to double.
inline FixtureMolecule cyclopropanone_cgr() {
  return {{"C", "C", "C", "O"}, {{1, 2, 1, ""}, {2, 3, 1, ""}, {1, 3, 1, ""}, {1, 4, 8, "1>2"}}, {}};
}
// 4-methylcyclohexanol with its C-O bond formed in the reaction: a six-ring
// whose opposite atoms have two shortest paths.
inline FixtureMolecule methylcyclohexanol_cgr() {
  return {{"C", "C", "C", "C", "C", "C", "O", "C"},
          {{1, 2, 1, ""}, {2, 3, 1, ""}, {3, 4, 1, ""}, {4, 5, 1, ""}, {5, 6, 1, ""}, {6, 1, 1, ""},
           {1, 7, 8, "0>1"}, {4, 8, 1, ""}},
          {}};
}

// A row of `rings` fused six-rings (two chains of 2 * rings + 1 carbons joined
// at every other position), with `extra` atoms: an O on atom 1 whose bond is
// formed in the reaction, then a chain of carbons on the last atom.
inline FixtureMolecule fused_rings(int rings, int extra) {
  FixtureMolecule m;
  const int len = 2 * rings + 1;
  for (int i = 0; i < 2 * len; ++i) m.atoms.push_back(i % 7 == 3 ? "N" : "C");
  for (int i = 1; i < len; ++i) {
    m.bonds.push_back({i, i + 1, i % 2 == 0 ? 2 : 1, ""});
    m.bonds.push_back({len + i, len + i + 1, 1, ""});
  }
  for (int i = 1; i <= len; i += 2) m.bonds.push_back({i, len + i, 1, ""});
  int last = 2 * len;
  for (int e = 0; e < extra; ++e) {
    m.atoms.push_back(e == 0 ? "O" : "C");
    const int atom = static_cast<int>(m.atoms.size());
    if (e == 0) {
      m.bonds.push_back({1, atom, 8, "0>1"});
    } else {
      m.bonds.push_back({last, atom, 1, ""});
      last = atom;
    }
  }
  return m;
}

inline DefFrg entry(std::uint8_t frgtype, std::uint8_t lmin, std::uint8_t lmax, bool pairs = false,
                    bool allways = false) {
  DefFrg d;
  d.FRGTYPE = frgtype;
  d.LMIN = lmin;
  d.LMAX = lmax;
  d.ATOMPAIRS = pairs;
  d.DOALLWAYS = allways;
  return d;
}

using Counts = std::vector<std::pair<std::string, int>>;

// The vocabulary entries with a non-zero count after the last structure, in
// vocabulary order.
inline Counts counts_of(const TFragment& d) {
  Counts out;
  const auto& v = d.GETFRGLST();
  for (int i = 0; i < v.count(); ++i) {
    if (v.COUNT(i) != 0) out.emplace_back(v[i], v.COUNT(i));
  }
  return out;
}

// A scheme file holding one entry of every family, in family-table order.
inline const char* const kEveryFamilyScheme = R"XML(<?xml version="1.0"?>
<Fragmentations>
  <Header>every family</Header>
  <Fragmentation Min="1" Max="1" Topology="E" Atom="A" Bond="NoCB"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="A" Bond="NoCB"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="A" Bond="NoCB" AtomPairs="True"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="A" Bond="NoCB" DoAllWays="True"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="NoCA" Bond="B"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="NoCA" Bond="B" DoAllWays="True"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="A" Bond="B"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="A" Bond="B" AtomPairs="True"/>
  <Fragmentation Min="2" Max="4" Topology="I" Atom="A" Bond="B" DoAllWays="True"/>
  <!-- atom-centred -->
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="NoCB" Extended="NoFX"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="NoCB" Extended="NoFX" AtomPairs="True"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="NoCA" Bond="B" Extended="NoFX"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="B"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="B" AtomPairs="True"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="NoCB" Extended="FX"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="NoCB" Extended="FX" AtomPairs="True"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="NoCA" Bond="B" Extended="FX"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="B" Extended="FX"/>
  <Fragmentation Min="1" Max="3" Topology="II" Atom="A" Bond="B" Extended="FX" AtomPairs="True"/>
  <Fragmentation Min="2" Max="4" Topology="III" Atom="A" Bond="B" FormalCharge="True"/>
</Fragmentations>
)XML";

// The entries of a scheme file with the text `xml`, read the way the grading
// route reads them.
inline std::vector<DefFrg> read_scheme(const std::string& xml) {
  // Tests run in parallel processes: every call gets a file of its own.
  const auto path = std::filesystem::temp_directory_path() /
                    ("brisendal_test_scheme_" + std::to_string(std::random_device{}()) + ".xml");
  std::ofstream(path, std::ios::binary) << xml;
  std::vector<DefFrg> out;
  {
    TXMLFrg r(path.string(), true);
    r.READFRAGMENTATIONS();
    while (!r.STOP()) {
      DefFrg e;
      r.READFRAGMENTATION(&e);
      out.push_back(e);
      r.NEXTFRAGMENTATION();
    }
  }
  std::filesystem::remove(path);
  return out;
}

inline Counts fragment(const std::vector<DefFrg>& scheme, const StringList& mol) {
  TFragment d;
  for (const auto& e : scheme) d.ADDTESSARON(e);
  d.FRGRESET();
  d.MOLTOFRGLST(mol);
  return counts_of(d);
}

// The counts as a multiset, whatever the order of first appearance.
inline std::map<std::string, int> multiset(const Counts& c) {
  std::map<std::string, int> m;
  for (const auto& [s, n] : c) m[s] += n;
  return m;
}

// A few fixed renumberings of n atoms (seeded, so every run is the same).
inline std::vector<std::vector<int>> renumberings(int n, int count) {
  std::vector<std::vector<int>> out;
  std::vector<int> p(static_cast<std::size_t>(n));
  std::iota(p.begin(), p.end(), 1);
  std::reverse(p.begin(), p.end());
  out.push_back(p);
  std::mt19937 rng(20261215);
  for (int k = 1; k < count; ++k) {
    std::shuffle(p.begin(), p.end(), rng);
    out.push_back(p);
  }
  return out;
}

}  // namespace brisendal::test
