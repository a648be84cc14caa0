// Every generator of the atom-count, sequence and pair families on a
// 333-atom fused-ring molecule and on a 30-atom drug-like CGR, window 2..6,
// and the built-in scheme's two entries (atom-and-bond sequences over
// shortest paths of 2 to 6 atoms, then atom counts) on both.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/convert.h"
#include "fragment/frg_base.h"
#include "fragment/generators/atom_count.h"
#include "fragment/generators/pair_paths.h"
#include "fragment/generators/path_atom_bonds.h"
#include "fragment/generators/path_atoms.h"
#include "fragment/generators/path_bonds.h"
#include "fragment/vocabulary.h"
#include "molecule/molecule_frg.h"
#include "molecule/molfile_fixtures.h"

namespace brisendal {
namespace {

using fixtures::AtomSpec;
using fixtures::BondSpec;

// A honeycomb sheet of 9 rows of 37 atoms (333 atoms, fused six-membered
// rings): neighbours along a row, and a rung down from every second atom.
StringList fused_rings() {
  const int rows = 9, cols = 37;
  std::vector<AtomSpec> atoms;
  std::vector<BondSpec> bonds;
  auto id = [&](int r, int c) { return r * cols + c + 1; };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      atoms.push_back({.symbol = (r * cols + c) % 17 == 0 ? "N" : "C", .x = c * 1.0, .y = r * 1.0});
      if (c + 1 < cols) bonds.push_back({.t = id(r, c), .h = id(r, c + 1), .type = 4});
      if (r + 1 < rows && (r + c) % 2 == 0) bonds.push_back({.t = id(r, c), .h = id(r + 1, c), .type = 4});
    }
  }
  return fixtures::molfile(atoms, bonds);
}

// A drug-like CGR of 30 atoms: an aromatic ring carrying an amide chain that
// closes a six-membered lactam, with a second ring, ester and halogen; three
// bonds change (one formed, one broken, one double to single) and one atom's
// charge changes.
StringList drug_like_cgr() {
  const std::vector<std::string> sym = {
      "C", "C", "C", "C", "C", "C",        // 1-6 benzene
      "C", "N", "C", "O", "C", "C",        // 7-12 amide chain
      "C", "C", "N", "C", "C", "C",        // 13-18 lactam ring part
      "O", "C", "C", "C", "C", "C", "C",   // 19-25 ester and cyclohexane
      "Cl", "F", "O", "N", "S"};           // 26-30 substituents
  std::vector<AtomSpec> atoms;
  for (std::size_t i = 0; i < sym.size(); ++i) atoms.push_back({.symbol = sym[i], .x = 1.0 * static_cast<double>(i)});
  std::vector<BondSpec> bonds = {
      {.t = 1, .h = 2, .type = 4},   {.t = 2, .h = 3, .type = 4},   {.t = 3, .h = 4, .type = 4},
      {.t = 4, .h = 5, .type = 4},   {.t = 5, .h = 6, .type = 4},   {.t = 6, .h = 1, .type = 4},
      {.t = 1, .h = 7, .type = 1},   {.t = 7, .h = 8, .type = 1},   {.t = 8, .h = 9, .type = 8},
      {.t = 9, .h = 10, .type = 2},  {.t = 9, .h = 11, .type = 1},  {.t = 11, .h = 12, .type = 1},
      {.t = 12, .h = 13, .type = 1}, {.t = 13, .h = 14, .type = 8}, {.t = 14, .h = 15, .type = 1},
      {.t = 15, .h = 16, .type = 1}, {.t = 16, .h = 11, .type = 1}, {.t = 16, .h = 17, .type = 1},
      {.t = 17, .h = 18, .type = 1}, {.t = 18, .h = 19, .type = 8}, {.t = 19, .h = 20, .type = 1},
      {.t = 20, .h = 21, .type = 1}, {.t = 21, .h = 22, .type = 1}, {.t = 22, .h = 23, .type = 1},
      {.t = 23, .h = 24, .type = 1}, {.t = 24, .h = 25, .type = 1}, {.t = 25, .h = 20, .type = 1},
      {.t = 3, .h = 26, .type = 1},  {.t = 4, .h = 27, .type = 1},  {.t = 18, .h = 28, .type = 2},
      {.t = 22, .h = 29, .type = 1}, {.t = 29, .h = 30, .type = 1}};
  const std::vector<std::string> tail = {
      "M  CHG  1  29   1",   "M  SAL   1  2   8   9", "M  SDT   1 dynbond", "M  SED   1 0>1",
      "M  SAL   2  2  13  14", "M  SDT   2 dynbond",   "M  SED   2 1>0",
      "M  SAL   3  2  18  19", "M  SDT   3 dynbond",   "M  SED   3 2>1",
      "M  SAL   4  1  29",     "M  SDT   4 dynatom",   "M  SED   4 c+1"};
  return fixtures::molfile(atoms, bonds, tail);
}

enum Gen {
  kAtmCnt,
  kAllPathAtm,
  kShrtPthAtm,
  kAllPathBond,
  kShrtPthBnd,
  kAllPathAtmBond,
  kShrtPthAtmBnd,
  kShrtPthAtmPair,
  kShrtPthAtmBndPair,
};

std::unique_ptr<TFrgBase> make(int g, FragmentVocabulary* v) {
  std::unique_ptr<TFrgBase> f;
  switch (g) {
    case kAtmCnt: f = std::make_unique<TAtmCnt>(v); break;
    case kAllPathAtm: f = std::make_unique<TAllPathAtm>(v); break;
    case kShrtPthAtm: f = std::make_unique<TShrtPthAtm>(v); break;
    case kAllPathBond: f = std::make_unique<TAllPathBond>(v); break;
    case kShrtPthBnd: f = std::make_unique<TShrtPthBnd>(v); break;
    case kAllPathAtmBond: f = std::make_unique<TAllPathAtmBond>(v); break;
    case kShrtPthAtmBnd: f = std::make_unique<TShrtPthAtmBnd>(v); break;
    case kShrtPthAtmPair: f = std::make_unique<TShrtPthAtmPair>(v); break;
    default: f = std::make_unique<TShrtPthAtmBndPair>(v); break;
  }
  if (auto* seq = dynamic_cast<TSequences*>(f.get())) {
    seq->LENMIN(2);
    seq->LENMAX(6);
  }
  f->COLORKEYS().add("Default");
  return f;
}

const char* kNames[] = {"TAtmCnt",        "TAllPathAtm",     "TShrtPthAtm",
                        "TAllPathBond",   "TShrtPthBnd",     "TAllPathAtmBond",
                        "TShrtPthAtmBnd", "TShrtPthAtmPair", "TShrtPthAtmBndPair"};

const StringList& molfile_of(int which) {
  static const StringList fused = fused_rings();
  static const StringList cgr = drug_like_cgr();
  return which == 0 ? cgr : fused;
}

// One generator, the molecule loaded once.
void BM_Generator(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  TMoleculeFrg mol;
  mol.LOADSDF(molfile_of(which));
  FragmentVocabulary v;
  auto f = make(g, &v);
  for (auto _ : state) {
    v.reset_counts();
    f->MOLTOFRGLST(mol);
  }
  state.SetLabel(std::string(kNames[g]) + (which == 0 ? " 30-atom CGR" : " 333-atom fused rings") +
                 ", " + format_int(v.count()) + " strings");
}

// The built-in scheme's two entries; with the molfile read each time when
// range(1) is 1.
void BM_BuiltInScheme(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool with_load = state.range(1) != 0;
  FragmentVocabulary v;
  auto sequences = make(kShrtPthAtmBnd, &v);
  auto counts = make(kAtmCnt, &v);
  auto mol = std::make_unique<TMoleculeFrg>();
  mol->LOADSDF(molfile_of(which));
  for (auto _ : state) {
    v.reset_counts();
    if (with_load) {
      mol->CLEAR();
      mol->LOADSDF(molfile_of(which));
    }
    sequences->MOLTOFRGLST(*mol);
    counts->MOLTOFRGLST(*mol);
  }
  state.SetLabel(std::string(which == 0 ? "30-atom CGR" : "333-atom fused rings") +
                 (with_load ? ", molfile read included" : ", generators only"));
}

void GeneratorArgs(benchmark::internal::Benchmark* b) {
  for (int which = 0; which <= 1; ++which) {
    for (int g = kAtmCnt; g <= kShrtPthAtmBndPair; ++g) b->Args({g, which});
  }
}

BENCHMARK(BM_Generator)->Apply(GeneratorArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltInScheme)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brisendal

BENCHMARK_MAIN();
