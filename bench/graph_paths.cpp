// All-pairs path searches on a 333-atom fused six-ring flake and a 333-atom
// chain, the plain step-by-step searches against the fast ones in one run:
// DFSALLPATH at LMAX 6 and 10 and YENEQ at LMAX 6, over every pair a < b as
// the path generators call them. Each form sums a fingerprint of everything it
// reports; after the runs the program prints, per case, the speed ratio and
// whether the fingerprints agree, and fails when they do not.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/convert.h"
#include "molecule/graph.h"
#include "molecule/graph_fixtures.h"
#include "molecule/paths_literal.h"

namespace brisendal {
namespace {

enum class Form { kLiteral, kFast };
enum class Search { kAllPaths, kEqualCost };

const T_GRAPHE_LISTE& shape(const std::string& name) {
  static const T_GRAPHE_LISTE flake = fixtures::flake(333);
  static const T_GRAPHE_LISTE chain = fixtures::chain(333);
  return name == "flake" ? flake : chain;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

struct Result {
  double seconds_per_run = 0;
  std::uint64_t fingerprint = 0;
  std::uint64_t paths = 0;
};

std::map<std::string, std::map<Form, Result>>& results() {
  static std::map<std::string, std::map<Form, Result>> r;
  return r;
}

// One pass over every pair of the shape; gives the fingerprint of the outputs.
std::uint64_t all_pairs(const T_GRAPHE_LISTE& g, Search search, Form form, int lmax,
                        std::uint64_t& paths) {
  NODEMATRIX rows;
  TNODEINFO len;
  TNODECOST cost;
  TARCCOST w;
  for (ARCNUM a = 0; a <= g.M; ++a) w[a] = 1;
  Node count = 0;
  std::uint64_t h = 0;
  paths = 0;
  const int n = g.NX;
  for (int a = 1; a <= n; ++a) {
    for (int b = a + 1; b <= n; ++b) {
      const Node s = static_cast<Node>(a), t = static_cast<Node>(b);
      if (search == Search::kAllPaths) {
        if (form == Form::kFast) {
          g.DFSALLPATH(s, t, count, len, rows, static_cast<Node>(lmax));
        } else {
          literal::DFSALLPATH(g, s, t, count, len, rows, static_cast<Node>(lmax));
        }
      } else if (form == Form::kFast) {
        g.YENEQ(w, s, t, rows, len, cost, count, lmax);
      } else {
        literal::YENEQ(g, w, s, t, rows, len, cost, count, lmax);
      }
      h = mix(h, count);
      for (int k = 1; k <= count; ++k) {
        h = mix(h, len[k]);
        if (search == Search::kEqualCost) h = mix(h, static_cast<std::uint32_t>(cost[k]));
        for (int i = 1; i <= len[k]; ++i) h = mix(h, rows[k][i]);
      }
      paths += count;
    }
  }
  return h;
}

void run_case(benchmark::State& state, const std::string& shape_name, Search search, int lmax,
              Form form) {
  const std::string key = std::string(search == Search::kAllPaths ? "DFSALLPATH" : "YENEQ") +
                          " LMAX " + std::to_string(lmax) + " " + shape_name;
  Result& r = results()[key][form];
  double total = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    // A fresh copy per run: the fast form starts with an empty workspace, as
    // it does for every new structure.
    const auto start = std::chrono::steady_clock::now();
    const T_GRAPHE_LISTE g = shape(shape_name);
    r.fingerprint = all_pairs(g, search, form, lmax, r.paths);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  r.seconds_per_run = total / static_cast<double>(runs);
  state.counters["paths"] = static_cast<double>(r.paths);
}

void register_cases() {
  struct Case {
    Search search;
    int lmax;
  };
  const Case cases[] = {{Search::kAllPaths, 6}, {Search::kAllPaths, 10}, {Search::kEqualCost, 6}};
  for (const char* shape_name : {"flake", "chain"}) {
    for (const Case& c : cases) {
      for (const Form form : {Form::kLiteral, Form::kFast}) {
        const std::string name =
            std::string(c.search == Search::kAllPaths ? "DFSALLPATH" : "YENEQ") + "/" +
            shape_name + "/LMAX" + std::to_string(c.lmax) +
            (form == Form::kLiteral ? "/literal" : "/fast");
        const std::string shape_text = shape_name;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& st) {
                                       run_case(st, shape_text, c.search, c.lmax, form);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.3)
            ->UseRealTime();
      }
    }
  }
}

// Prints one line per case; false when a fast form reported anything else.
bool report() {
  bool same = true;
  for (const auto& [key, forms] : results()) {
    const auto lit = forms.find(Form::kLiteral);
    const auto fast = forms.find(Form::kFast);
    if (lit == forms.end() || fast == forms.end()) continue;
    const bool equal = lit->second.fingerprint == fast->second.fingerprint &&
                       lit->second.paths == fast->second.paths;
    same = same && equal;
    console_line(key + ": literal " + format_fixed(lit->second.seconds_per_run * 1000, 2) +
                 " ms, fast " + format_fixed(fast->second.seconds_per_run * 1000, 2) +
                 " ms, ratio " +
                 format_fixed(lit->second.seconds_per_run / fast->second.seconds_per_run, 1) +
                 ", paths " + std::to_string(fast->second.paths) +
                 (equal ? ", same output" : ", OUTPUT DIFFERS"));
  }
  return same;
}

}  // namespace
}  // namespace brisendal

int main(int argc, char** argv) {
  brisendal::register_cases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return brisendal::report() ? 0 : 1;
}
