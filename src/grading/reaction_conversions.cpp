/*
 * Turns reaction texts into TMoleculeFrg objects. RXN_TO_FRG loads a TMoleculeRXN and passes it to
 * CGR_TO_FRG, which copies its atoms and bonds. RXN_TO_UNCGRAPHS splits the components, merges
 * each side into one union graph and writes it back as molfile lines.
 */
#include "grading/reaction_conversions.h"

#include <utility>
#include <vector>

#include "molecule/cgr.h"
#include "molecule/cgr_rxn_text.h"

namespace brisendal {

std::unique_ptr<TMoleculeFrg> RXN_TO_FRG(const StringList& RXNFILE) {
  auto CGR = std::make_unique<TMoleculeRXN>();
  if (RXNFILE[0] == "$RXN") {
    CGR->CREATECGRTEST(RXNFILE);
  } else {
    CGR->LOADSDF(RXNFILE);
  }
  return CGR_TO_FRG(*CGR);
}

std::unique_ptr<TMoleculeFrg> CGR_TO_FRG(const TMoleculeRXN& CGR) {
  auto R = std::make_unique<TMoleculeFrg>();
  copy_atoms_and_bonds(CGR, *R);
  return R;
}

namespace {

// The union graph of the components, written as molfile lines onto `out`.
void write_union(const std::vector<StringList>& molfiles, StringList& out) {
  std::vector<std::unique_ptr<TMoleculeRXN>> mols;
  for (const StringList& molfile : molfiles) {
    mols.push_back(std::make_unique<TMoleculeRXN>());
    mols.back()->LOADSDF(molfile);
  }
  TMoleculeRXN union_graph;
  union_graph.CREATEUNCGRAPH(mols);
  const std::unique_ptr<TMoleculeFrg> frg = CGR_TO_FRG(union_graph);
  for (const std::string& line : frg->RETURNSDFTSTRINGLIST()) out.add(line);
}

}  // namespace

void RXN_TO_UNCGRAPHS(const StringList& RXNFILE, StringList& REACTUNC, StringList& PRODUNC) {
  const RxnComponents components = split_rxn_components(RXNFILE);
  StringList reactants;
  StringList products;
  // Both sides are built in locals before anything is appended, so a failure on either side leaves
  // REACTUNC and PRODUNC as they were.
  write_union(components.reactants, reactants);
  write_union(components.products, products);
  for (const std::string& line : reactants) REACTUNC.add(line);
  for (const std::string& line : products) PRODUNC.add(line);
}

}  // namespace brisendal
