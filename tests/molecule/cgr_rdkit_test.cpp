// The bond and charge changes of the CGR against an independent reading of the
// same mapped reactions: tests/data/cgr_rdkit holds reactions written by RDKit
// and, in expected.txt, the changes RDKit itself sees between mapped atoms
// (make_fixtures.py wrote both once).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "molecule/cgr_codes.h"
#include "molecule/molecule_rxn.h"

namespace brisendal {
namespace {

struct Expected {
  std::set<std::tuple<int, int, int, int>> bonds;  // map a < map b, before, after
  std::map<int, std::pair<int, int>> charges;      // map -> before, after
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, Expected> read_expected() {
  std::map<std::string, Expected> all;
  std::istringstream in(read_file(std::string(TESTDATADIR) + "/cgr_rdkit/expected.txt"));
  std::string word, name;
  while (in >> word) {
    if (word == "reaction") {
      in >> name;
      all[name];
    } else if (word == "bond") {
      int a, b, before, after;
      in >> a >> b >> before >> after;
      all[name].bonds.insert({a, b, before, after});
    } else if (word == "charge") {
      int m, before, after;
      in >> m >> before >> after;
      all[name].charges[m] = {before, after};
    }
  }
  return all;
}

// The molfile bond type of a bond code, 0 for no bond.
int bond_type(int code) { return code == 98 ? 0 : code; }

TEST(CgrAgainstRdkit, DynamicBondsAreTheBondOrderChangesOfMappedPairs) {
  const auto expected = read_expected();
  ASSERT_GE(expected.size(), 16u);
  // The code of each change of bond type 0..4 -> 0..4, from the transition table.
  std::map<int, std::pair<int, int>> change_of_code;
  for (int before : {98, 1, 2, 3, 4}) {
    for (int after : {98, 1, 2, 3, 4}) {
      if (before != after) {
        change_of_code[MODIFYBONDORDER(static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after))] = {
            bond_type(before), bond_type(after)};
      }
    }
  }
  for (const auto& [name, want] : expected) {
    SCOPED_TRACE(name);
    const StringList rxn = StringList::from_text(read_file(std::string(TESTDATADIR) + "/cgr_rdkit/" + name + ".rxn"));
    TMoleculeRXN cgr;
    cgr.CREATECGRTEST(rxn);
    auto map_of = [&](int atom) { return static_cast<int>(cgr.GETATOMMAP(&cgr.ATOMAT(atom))); };
    std::set<std::tuple<int, int, int, int>> got;
    std::set<const RBond*> seen;
    for (ARCNUM a = 1; a <= cgr.M; ++a) {
      const RBond* b = cgr.GETBOND(a);
      if (!seen.insert(b).second) continue;  // each bond once
      const int x = std::min(map_of(b->T), map_of(b->H));
      const int y = std::max(map_of(b->T), map_of(b->H));
      if (b->B >= 23 && b->B <= 97) {
        ASSERT_TRUE(change_of_code.count(b->B)) << b->S.str();
        got.insert({x, y, change_of_code[b->B].first, change_of_code[b->B].second});
      } else {
        EXPECT_LE(b->B, 4) << "unchanged bond " << x << "-" << y;
      }
    }
    EXPECT_EQ(got, want.bonds);
    for (Node i = 1; i <= cgr.NX; ++i) {
      const RAtom* atom = &cgr.ATOMAT(i);
      const int m = map_of(i);
      const auto it = want.charges.find(m);
      const int dyn = cgr.ATDYNCHARGE(atom);
      if (it == want.charges.end()) {
        EXPECT_EQ(dyn, 0) << "map " << m;
      } else {
        EXPECT_EQ(dyn, COMPAREPROPERTY(it->second.first, it->second.second)) << "map " << m;
        EXPECT_EQ(atom->I[cgr.FOFFDYNATM], 1);
      }
    }
  }
}

}  // namespace
}  // namespace brisendal
