// Renumbering the atoms of a structure changes no fragment string and no
// count, for every generator class.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/convert.h"
#include "gen_fixtures.h"
#include "molecule/molfile_fixtures.h"

namespace brisendal {
namespace {

using fixtures::AtomSpec;
using fixtures::BondSpec;
using genfix::Counts;
using genfix::Gen;

// A four-membered ring C1=C2-C3-N4-C1 with O5 on C3 by a dynamic bond
// ("1>2"), O5 charged -1, C2 marked, C3 a dynamic atom ("c+1"). perm[i] is
// the new number of atom i + 1.
StringList renumbered(const std::vector<int>& perm) {
  const std::vector<AtomSpec> atoms = {
      {.symbol = "C"}, {.symbol = "C", .mark = 1}, {.symbol = "C"}, {.symbol = "N"}, {.symbol = "O"}};
  const std::vector<BondSpec> bonds = {{.t = 1, .h = 2, .type = 2},
                                       {.t = 2, .h = 3, .type = 1},
                                       {.t = 3, .h = 4, .type = 1},
                                       {.t = 4, .h = 1, .type = 1},
                                       {.t = 3, .h = 5, .type = 8}};
  std::vector<AtomSpec> new_atoms(atoms.size());
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    new_atoms[static_cast<std::size_t>(perm[i] - 1)] = atoms[i];
  }
  std::vector<BondSpec> new_bonds;
  for (const auto& b : bonds) {
    new_bonds.push_back({.t = perm[static_cast<std::size_t>(b.t - 1)],
                         .h = perm[static_cast<std::size_t>(b.h - 1)],
                         .type = b.type});
  }
  auto num = [&](int old) { return format_int(perm[static_cast<std::size_t>(old - 1)], 4); };
  return fixtures::molfile(
      new_atoms, new_bonds,
      {"M  CHG  1" + num(5) + "  -1", "M  SAL   1  2" + num(3) + num(5), "M  SDT   1 dynbond",
       "M  SED   1 1>2", "M  SAL   2  1" + num(3), "M  SDT   2 dynatom", "M  SED   2 c+1"});
}

TEST(GeneratorInvariance, EveryRenumberingGivesTheSameCounts) {
  std::vector<genfix::Settings> settings(2);
  settings[0].lmin = 2;
  settings[0].lmax = 5;
  settings[0].charges = true;
  settings[0].markatom = 3;
  settings[1].lmin = 3;
  settings[1].lmax = 4;
  settings[1].markatom = 2;
  settings[1].dynbnd = 1;
  settings[1].keys = {"Default", "ms"};
  // The microspecies labels name atoms by number, so they are left out of
  // the renumbering: the second key labels every atom X/Y.
  settings[1].microspecies = {{"ms", "2 1:X/Y 2:X/Y 3:X/Y 4:X/Y 5:X/Y"}};

  std::vector<std::unique_ptr<TFrgBase>> generators;
  for (const auto& s : settings) {
    for (const Gen g : genfix::all_generators()) generators.push_back(genfix::make(g, nullptr, s));
  }
  std::vector<int> perm(5);
  std::iota(perm.begin(), perm.end(), 1);
  std::vector<std::vector<Counts>> reference;
  int renumberings = 0;
  do {
    auto mol = genfix::load(renumbered(perm));
    std::vector<Counts> results;
    for (auto& f : generators) results.push_back(genfix::run(*f, *mol));
    if (reference.empty()) {
      reference = {results};
      for (const auto& c : results) EXPECT_FALSE(c.empty());
    } else {
      ASSERT_EQ(results, reference[0]) << "renumbering " << renumberings;
    }
    ++renumberings;
  } while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_EQ(renumberings, 120);
}

}  // namespace
}  // namespace brisendal
