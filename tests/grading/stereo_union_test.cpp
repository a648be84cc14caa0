// The stereo comparison on real reactions: each side is merged into one graph
// and written, the lone pairs go, and InChI reads the graph. Grading reads
// each reaction as drawn; the same reaction as Indigo aromatized it must give
// the same descriptors. RDKit drew the reactions and wrote each side as one
// molecule of its own; all must agree.
#if __has_include("grading/reaction_conversions.h")

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "common/string_list.h"
#include "grading/reaction_conversions.h"
#include "grading/reaction_prep.h"
#include "grading/stereo_inchi.h"
#include "grading/stereo_scratch_dir.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;

StringList stereo_file(const std::string& name) {
  std::ifstream in(fs::path(TESTDATADIR) / "stereo" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return StringList::from_text(ss.str());
}

// RDKit's counts per fixture: tetrahedral centres, E/Z double bonds.
std::map<std::string, std::pair<int, int>> rdkit_counts() {
  std::map<std::string, std::pair<int, int>> counts;
  std::ifstream in(fs::path(TESTDATADIR) / "stereo" / "expected.txt");
  std::string name, smiles, labels;
  int centres = 0;
  int double_bonds = 0;
  while (in >> name >> smiles >> centres >> double_bonds >> labels) {
    counts[name] = {centres, double_bonds};
  }
  return counts;
}

int signs(const record_output& out) {
  int n = 0;
  for (const std::string& entry : out.ATOM_STEREO) {
    for (char c : entry) n += (c == '+' || c == '-') ? 1 : 0;
  }
  return n;
}

TEST(StereoUnionGraphs, EachSideGivesTheStereoRdkitAssigns) {
  ScratchDir dir;
  const auto counts = rdkit_counts();
  for (const std::string name :
       {"esterification", "alkene_bromination", "phenylethanol_acetylation"}) {
    for (const std::string variant : {"", "_lp"}) {
      for (const bool aromatized : {false, true}) {
        SCOPED_TRACE(name + variant + (aromatized ? ", aromatized" : ", as drawn"));
        const StringList drawn_rxn = stereo_file(name + variant + ".rxn");
        const StringList rxn = aromatized ? LP_AROMATIZE_REAC(drawn_rxn) : drawn_rxn;
        StringList reactants;
        StringList products;
        RXN_TO_UNCGRAPHS(rxn, reactants, products);
        STRIP_LP(reactants);
        STRIP_LP(products);
        for (auto& [side, graph] : {std::pair<std::string, StringList*>{"reactants", &reactants},
                                    std::pair<std::string, StringList*>{"products", &products}}) {
          SCOPED_TRACE(side);
          const record_output got = ADD_STEREOUNC(*graph, "union", dir.path());
          StringList drawn = stereo_file(name + "_" + side + ".mol");
          const record_output want = ADD_STEREOUNC(drawn, "union", dir.path());
          EXPECT_EQ(got.ATOM_STEREO, want.ATOM_STEREO);
          EXPECT_EQ(got.BOND_STEREO, want.BOND_STEREO);
          const auto& [centres, double_bonds] = counts.at(name + "_" + side);
          EXPECT_EQ(signs(got), centres);
          EXPECT_EQ(static_cast<int>(got.BOND_STEREO.size()), double_bonds);
        }
      }
    }
  }
}

}  // namespace
}  // namespace brisendal

#endif  // __has_include("grading/reaction_conversions.h")
