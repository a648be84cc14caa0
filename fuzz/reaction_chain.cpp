// The grading chain of one structure without the aromatization step: the
// reaction text with its line breaks restored, the RXN line list cut into its
// molecules, the CGR, its molfile lines read back, the fragments under the
// built-in scheme, the descriptor vector, and the union graphs of both sides.
// The CGR molfile and the union graphs must read back when the molecules of
// the reaction hold values that fit the fields of a written molfile.

#include <memory>
#include <string>

#include "common/error.h"
#include "common/string_list.h"
#include "fragment/fragment_driver.h"
#include "fuzz_support.h"
#include "grading/descriptor.h"
#include "grading/grading.h"
#include "grading/reaction_conversions.h"
#include "molecule/cgr_rxn_text.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"
#include "molfile_checks.h"

namespace {

using brisendal::Error;
using brisendal::StringList;
using brisendal::fuzz::expect;

// A scheme file that does not exist: the driver gets the built-in entries.
constexpr const char* kNoSchemeFile = "/nonexistent/brisendal-fuzz/scheme.xml";

// `strict`: the CGR molfile reads back, so the fragments must come.
void fragments(const StringList& cgr_lines, int atoms, bool strict) {
  brisendal::TFragment driver;
  brisendal::load_scheme(driver, kNoSchemeFile);
  expect(driver.FRGMNTCOUNT() == 2, "the built-in scheme does not have its two entries");
  driver.FRGRESET();
  try {
    driver.MOLTOFRGLST(cgr_lines);
  } catch (const Error& e) {
    if (!strict) return;
    expect(false, "the built-in scheme fails on a CGR molfile",
           std::string(e.what()) + "\n" + cgr_lines.text());
  }
  brisendal::LRDsc vector;
  brisendal::LRDSC_CREATION(driver.GETFRGLST(), vector);
  expect(vector.count() == driver.GETFRGLST().count(), "the vector does not match the vocabulary");
  long long total = 0;
  for (int i = 0; i < vector.count(); ++i) {
    expect(vector[i].IDX == i + 1, "a descriptor index is not its position + 1");
    expect(vector[i].CNT >= 1, "a fragment of the vocabulary has no count");
    total += static_cast<long long>(vector[i].CNT);
  }
  // The atom counts alone give one fragment per atom.
  if (strict) expect(total >= atoms, "fewer fragments than atoms");
  if (vector.count() > 0) {
    brisendal::LRDsc copy = vector;
    expect(brisendal::TANDSCL(vector, copy) == 1.0, "a vector is not similar to itself");
  }
}

// Whether every component molfile reads and its values fit the fields of a
// written molfile: only then must the CGR and the union graphs read back.
bool components_fit(const StringList& rxn) {
  brisendal::RxnComponents parts;
  try {
    parts = brisendal::split_rxn_components(rxn);
  } catch (const Error&) {
    return false;
  }
  for (const auto* side : {&parts.reactants, &parts.products}) {
    for (const StringList& molfile : *side) {
      auto mol = std::make_unique<brisendal::TMoleculeRXN>();
      try {
        mol->LOADSDF(molfile);
      } catch (const Error&) {
        return false;
      }
      if (!brisendal::fuzz::values_fit(*mol)) return false;
    }
  }
  return true;
}

// `strict`: the union graphs must read back.
void union_graphs(const StringList& rxn, bool strict) {
  StringList reactants;
  StringList products;
  try {
    brisendal::RXN_TO_UNCGRAPHS(rxn, reactants, products);
  } catch (const Error&) {
    return;
  }
  for (const StringList* side : {&reactants, &products}) {
    auto mol = std::make_unique<brisendal::TMoleculeRXN>();
    try {
      mol->LOADSDF(*side);
    } catch (const Error& e) {
      if (!strict) continue;
      expect(false, "a union graph does not read back",
             std::string(e.what()) + "\n" + side->text());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text as it stands between the quotes of "student/mol".
  const std::string value = "\"" + std::string(brisendal::fuzz::as_text(data, size)) + "\"";
  const StringList rxn = brisendal::reaction_text(value);
  if (rxn.empty() || rxn[0] != "$RXN") return 0;  // a lone molfile is the molfile target's

  std::unique_ptr<brisendal::TMoleculeFrg> cgr;
  StringList cgr_lines;
  try {
    cgr = brisendal::RXN_TO_FRG(rxn);
    cgr_lines = cgr->RETURNSDFTSTRINGLIST();
  } catch (const Error&) {
    return 0;
  }
  const bool strict = components_fit(rxn);
  if (strict) {
    auto back = std::make_unique<brisendal::TMoleculeFrg>();
    try {
      back->LOADSDF(cgr_lines);
    } catch (const Error& e) {
      expect(false, "the CGR molfile does not read back",
             std::string(e.what()) + "\n" + cgr_lines.text());
    }
    expect(back->READPNX() == cgr->READPNX() && back->READPM() == cgr->READPM(),
           "the CGR molfile reads back with other counts", cgr_lines.text());
  }
  fragments(cgr_lines, cgr->READPNX(), strict);
  union_graphs(rxn, strict);
  return 0;
}
