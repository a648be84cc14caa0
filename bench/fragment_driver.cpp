// The atom-centred generators and the triplets on a 333-atom fused-ring
// molecule at LMAX 6, and the whole driver over a scheme holding one entry of
// every family on a 30-atom CGR.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fragment/driver_fixtures.h"
#include "fragment/fragment_driver.h"

namespace brisendal {
namespace {

struct Family {
  const char* name;
  std::uint8_t frgtype;
  bool pairs;
  bool allways;
};

const std::vector<Family> kAtomCentred = {
    {"TACPathAtom", 4, false, false},   {"TACPathBnd", 5, false, false},    {"TACPathAtmBnd", 6, false, false},
    {"TACAtmPair", 4, true, false},     {"TACAtmBndPair", 6, true, false},  {"TACFXPathAtom", 7, false, false},
    {"TACFXPathBnd", 8, false, false},  {"TACFXPathAtmBnd", 9, false, false}, {"TACFXAtmPair", 7, true, false},
    {"TACFXAtmBndPair", 9, true, false}, {"TTriplet", 10, false, false},
};

// One entry of every family: atom counts, the nine path classes, the ten
// atom-centred classes and the triplets.
std::vector<DefFrg> every_family(std::uint8_t lmax) {
  std::vector<DefFrg> s;
  s.push_back(test::entry(0, 0, 0));
  for (const Family& f : std::vector<Family>{{"", 1, false, false}, {"", 1, true, false}, {"", 1, false, true},
                                             {"", 2, false, false}, {"", 2, false, true}, {"", 3, false, false},
                                             {"", 3, true, false}, {"", 3, false, true}}) {
    s.push_back(test::entry(f.frgtype, 2, lmax, f.pairs, f.allways));
  }
  for (const Family& f : kAtomCentred) s.push_back(test::entry(f.frgtype, f.frgtype == 10 ? 2 : 1, lmax, f.pairs));
  return s;
}

void run(benchmark::State& state, const std::vector<DefFrg>& scheme, const StringList& lines) {
  TFragment d;
  for (const auto& e : scheme) d.ADDTESSARON(e);
  for (auto _ : state) {
    d.FRGRESET();
    d.MOLTOFRGLST(lines);
    benchmark::DoNotOptimize(d.GETFRGLST().count());
  }
  state.counters["vocabulary"] = d.GETFRGLST().count();
  state.counters["atoms"] = d.MOL().NX;
}

void BM_OneClass333Atoms(benchmark::State& state) {
  const Family& f = kAtomCentred[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(f.name);
  static const StringList lines = test::molfile(test::fused_rings(82, 3));
  run(state, {test::entry(f.frgtype, 2, 6, f.pairs)}, lines);
}
BENCHMARK(BM_OneClass333Atoms)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void BM_EveryFamily30AtomCgr(benchmark::State& state) {
  const auto lmax = static_cast<std::uint8_t>(state.range(0));
  state.SetLabel("LMAX " + std::to_string(lmax));
  static const StringList lines = test::molfile(test::fused_rings(6, 4));
  run(state, every_family(lmax), lines);
}
BENCHMARK(BM_EveryFamily30AtomCgr)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

// Each entry of that scheme alone, to see where the time goes.
void BM_OneEntry30AtomCgr(benchmark::State& state) {
  const auto scheme = every_family(6);
  const DefFrg& e = scheme[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(GENERATORCLASSNAME(*GENERATORCLASS(e))));
  static const StringList lines = test::molfile(test::fused_rings(6, 4));
  run(state, {e}, lines);
}
BENCHMARK(BM_OneEntry30AtomCgr)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brisendal

BENCHMARK_MAIN();
