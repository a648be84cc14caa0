// The fragmentation driver on the written molfile of a real reaction's CGR,
// under a scheme file holding one entry of every family.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fragment/driver_fixtures.h"
#include "fragment/fragment_driver.h"
#include "fragment/scheme.h"
#include "grading/reaction_conversions.h"

namespace brisendal {
namespace {

StringList cgr_molfile(const std::string& rxn_name) {
  std::ifstream in(std::string(TESTDATADIR) + "/cgr_rdkit/" + rxn_name, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return RXN_TO_FRG(StringList::from_text(text))->RETURNSDFTSTRINGLIST();
}

std::map<std::string, int> run(const std::vector<DefFrg>& scheme, const StringList& lines) {
  TFragment d;
  for (const auto& e : scheme) d.ADDTESSARON(e);
  d.FRGRESET();
  d.MOLTOFRGLST(lines);
  std::map<std::string, int> out;
  for (int i = 0; i < d.GETFRGLST().count(); ++i) out[d.GETFRGLST()[i]] += d.GETFRGLST().COUNT(i);
  return out;
}

TEST(DriverOnACgr, SchemeFileWithEveryFamilyFragmentsTheDielsAlderCgr) {
  const auto scheme = test::read_scheme(test::kEveryFamilyScheme);
  ASSERT_EQ(scheme.size(), 20u);
  const StringList lines = cgr_molfile("diels_alder.rxn");
  const auto all = run(scheme, lines);
  // Six carbons; the bonds that form and change read as dynamic bonds.
  EXPECT_EQ(all.at("C"), 6);  // atom counts
  bool dynamic = false;
  for (const auto& [s, n] : all) dynamic = dynamic || s.find("0>1") != std::string::npos;
  EXPECT_TRUE(dynamic);
  // Every generator adds something, and the whole scheme adds what each of
  // its entries adds alone.
  std::map<std::string, int> sum;
  for (const auto& e : scheme) {
    const auto part = run({e}, lines);
    int total = 0;
    for (const auto& [s, n] : part) {
      sum[s] += n;
      total += n;
    }
    EXPECT_GT(total, 0) << GENERATORCLASSNAME(*GENERATORCLASS(e));
  }
  EXPECT_EQ(sum, all);
}

}  // namespace
}  // namespace brisendal
