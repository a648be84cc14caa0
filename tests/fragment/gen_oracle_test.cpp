// The path generators against a literal version of their frame: every atom
// pair searched, the labels rebuilt for every pair and colour key, a linear
// vocabulary. The fast frame must give the same vocabulary, in the same
// order, with the same counts.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/convert.h"
#include "gen_fixtures.h"
#include "molecule/molfile_fixtures.h"

namespace brisendal {
namespace {

using fixtures::AtomSpec;
using fixtures::BondSpec;
using genfix::Gen;

using OrderedCounts = std::vector<std::pair<std::string, int>>;

// Linear search: a name already present gets w added, so both repeats and first-appearance order
// behave like a vocabulary; a new name is appended only when not strict, and in strict mode it is
// dropped.
void literal_add(OrderedCounts& vocab, const std::string& frg, int w, bool strict) {
  for (auto& [name, count] : vocab) {
    if (name == frg) {
      count += w;
      return;
    }
  }
  if (!strict) vocab.emplace_back(frg, w);
}

bool all_paths(Gen g) {
  return g == Gen::AllPathAtm || g == Gen::AllPathBond || g == Gen::AllPathAtmBond;
}

// Tables of the literal frame, made once.
struct LiteralTables {
  // Held across calls so the matrices and the labeller are built once and reused for every
  // structure.
  FragmentVocabulary scratch;
  // Used only for its label tables and path tests; nothing reads its own vocabulary scratch.
  TAtmCnt labeller{&scratch};  // for INITMF and the path tests
  TAtomSymbol repa;
  NODEMATRIX path;
  TNODEINFO len;
  TNODECOST cost;
  TARCCOST w;
};

void literal_run(Gen g, TMoleculeFrg& mol, const genfix::Settings& s, LiteralTables& t,
                 OrderedCounts& vocab) {
  // Configuring the shared labeller with this run's settings makes INITCOLORPERATOM and INITMF
  // build labels under the same options and keys as the generator being checked.
  genfix::configure(t.labeller, s);
  TFrgBase* labeller = &t.labeller;
  labeller->INITCOLORPERATOM(mol);
  TAtomSymbol& repa = t.repa;
  const int nx = mol.READPNX();
  NODEMATRIX& path = t.path;
  TNODEINFO& len = t.len;
  TNODECOST& cost = t.cost;
  Node np = 0;
  TARCCOST& w = t.w;
  // Unit bond weights, so a path's cost counts its bonds and cost + 1 its atoms; the loop fills
  // indices 0 through LIRE_M inclusive.
  for (ARCNUM e = 0; e <= mol.LIRE_M(); ++e) w[e] = 1;
  // atoms marks the forms that read a label for every atom of the path, ends the pair forms that
  // read only the two end atoms; the bond forms read neither.
  const bool atoms = g == Gen::AllPathAtm || g == Gen::ShrtPthAtm || g == Gen::AllPathAtmBond ||
                     g == Gen::ShrtPthAtmBnd;
  const bool ends = g == Gen::ShrtPthAtmPair || g == Gen::ShrtPthAtmBndPair;

  // Pairs a < b in increasing order, the order in which the fast frame must add strings to the
  // vocabulary.
  for (int a = 1; a <= nx; ++a) {
    for (int b = a + 1; b <= nx; ++b) {
      if (all_paths(g)) {
        np = 0;
        // Collects every path of at most lmax atoms; a pair with none is skipped.
        mol.DFSALLPATH(to_node(a), to_node(b), np, len, path, to_node(s.lmax));
        if (np == 0) continue;
      } else {
        mol.YENEQ(w, to_node(a), to_node(b), path, len, cost, np, s.lmax);
        // The window is checked on cost[1], the first path: if it lies outside lmin..lmax the
        // whole pair is skipped. With window 3..3 on C1-C2-O3, pair (1,2) has cost 1, size 2, and
        // is dropped.
        if (!(s.lmin <= cost[1] + 1 && cost[1] + 1 <= s.lmax)) continue;
      }
      std::vector<int> kept;
      for (int p = 1; p <= np; ++p) {
        // Size in atoms: len for the all-path search, cost + 1 for the shortest-path search; paths
        // below lmin drop out one by one.
        const int size = all_paths(g) ? len[p] : cost[p] + 1;
        if (size < s.lmin) continue;
        const Node first = path[p][1], last = path[p][len[p]];
        bool pass = false;
        // MarkAtom 0 and 3 pass every path, 1 needs a marked end, 2 a marked atom on the path
        // through MRKATMINFRG, 4 both ends marked; 5 and any other value pass nothing.
        switch (s.markatom) {
          case 0: case 3: pass = true; break;
          case 1: pass = mol.ISMARKEDAT(first) || mol.ISMARKEDAT(last); break;
          case 2: pass = labeller->MRKATMINFRG(path, to_node(p), len[p], mol); break;
          case 4: pass = mol.ISMARKEDAT(first) && mol.ISMARKEDAT(last); break;
          default: pass = false;
        }
        if (pass) {
          // Checked only for paths the mark rule kept: DynBnd 1 uses DYNBONDINFRG, 2 uses
          // ALLDYNBONDINFRG, 3 and above reject every path.
          switch (s.dynbnd) {
            case 0: break;
            case 1: pass = labeller->DYNBONDINFRG(path, to_node(p), len[p], mol); break;
            case 2: pass = labeller->ALLDYNBONDINFRG(path, to_node(p), len[p], mol); break;
            default: pass = false;
          }
        }
        if (pass) kept.push_back(p);
      }
      // Strings of this pair are gathered over all keys and added to vocab only afterwards, so
      // every key's strings of one pair come before those of the next pair.
      std::vector<std::pair<std::string, int>> pair_strings;
      for (const auto& key : s.keys) {
        // iw starts at 1 and INITMF may set it to the key's weight; the bond forms skip INITMF, so
        // they count 1 per key.
        std::int32_t iw = 1;
        if (atoms || ends) labeller->INITMF(key, iw, repa, mol);
        for (const int p : kept) {
          const int n = len[p];
          std::vector<int> atom(static_cast<std::size_t>(n));
          std::vector<std::string> bond(static_cast<std::size_t>(n - 1));
          for (int i = 0; i < n; ++i) atom[static_cast<std::size_t>(i)] = path[p][i + 1];
          for (int i = 0; i + 1 < n; ++i) {
            // The text of the bond between consecutive path atoms is its label in the bond forms.
            bond[static_cast<std::size_t>(i)] =
                std::string(mol.FINDBOND(atom[static_cast<std::size_t>(i)],
                                         atom[static_cast<std::size_t>(i + 1)])->S.view());
          }
          // Bond forms leave labelled empty, so choose reaches the string step once with an empty
          // pick.
          std::vector<int> labelled;
          if (atoms) labelled = atom;
          if (ends) labelled = {atom.front(), atom.back()};
          // Every choice, the first labelled atom varying slowest.
          std::vector<std::string> pick(labelled.size());
          // Depth-first over each labelled atom's alternatives in COLORPERATOM, indexed by atom
          // number; an atom with no alternative yields no string for that key. Labels N/P then O/S
          // give NO, NS, PO, PS in that order.
          std::function<void(std::size_t)> choose = [&](std::size_t j) {
            if (j < labelled.size()) {
              for (const auto& alt : labeller->COLORPERATOM()[static_cast<std::size_t>(labelled[j])]) {
                pick[j] = alt;
                choose(j + 1);
              }
              return;
            }
            std::string fw, bw;
            // The path's cost, i.e. its bond count, written into the pair forms.
            const std::string d = format_int(cost[p]);
            switch (g) {
              case Gen::AllPathAtm: case Gen::ShrtPthAtm:
                for (int i = 0; i < n; ++i) fw += pick[static_cast<std::size_t>(i)];
                for (int i = n - 1; i >= 0; --i) bw += pick[static_cast<std::size_t>(i)];
                break;
              case Gen::AllPathBond: case Gen::ShrtPthBnd:
                for (int i = 0; i < n - 1; ++i) fw += bond[static_cast<std::size_t>(i)];
                for (int i = n - 2; i >= 0; --i) bw += bond[static_cast<std::size_t>(i)];
                break;
              case Gen::AllPathAtmBond: case Gen::ShrtPthAtmBnd:
                fw = pick[0];
                for (int i = 1; i < n; ++i) fw += bond[static_cast<std::size_t>(i - 1)] + pick[static_cast<std::size_t>(i)];
                bw = pick[static_cast<std::size_t>(n - 1)];
                for (int i = n - 2; i >= 0; --i) bw += bond[static_cast<std::size_t>(i)] + pick[static_cast<std::size_t>(i)];
                break;
              // Ends C and O two bonds apart give C2O read forwards and O2C backwards.
              case Gen::ShrtPthAtmPair:
                fw = pick[0] + d + pick[1];
                bw = pick[1] + d + pick[0];
                break;
              // The bonds next to each end frame the distance, e.g. C-21>2O for C-C1>2O.
              case Gen::ShrtPthAtmBndPair:
                fw = pick[0] + bond.front() + d + bond.back() + pick[1];
                bw = pick[1] + bond.back() + d + bond.front() + pick[0];
                break;
              case Gen::AtmCnt:
                break;
            }
            // The smaller of the two readings under byte comparison, so a path and its reverse
            // give one string.
            pair_strings.emplace_back(byte_compare(bw, fw) < 0 ? bw : fw, iw);
          };
          choose(0);
        }
      }
      // Added after every key of the pair, in the order gathered.
      for (const auto& [frg, weight] : pair_strings) literal_add(vocab, frg, weight, s.strict);
    }
  }
}

struct RandomStructure {
  StringList molfile;
  genfix::Settings settings;
};

RandomStructure random_structure(std::mt19937& rng) {
  // Uniform-ish value in lo..hi inclusive by modulo; hi must not be below lo.
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  const int n = pick(2, 11);
  const char* symbols[] = {"C", "C", "C", "N", "O", "Cl"};
  std::vector<AtomSpec> atoms;
  for (int i = 0; i < n; ++i) {
    // Charge code 3 on about one atom in ten, a mark on about one in three.
    atoms.push_back({.symbol = symbols[pick(0, 5)], .charge = pick(0, 9) == 0 ? 3 : 0,
                     .mark = pick(0, 2) == 0 ? 1 : 0});
  }
  std::vector<BondSpec> bonds;
  std::vector<std::string> tail;
  std::vector<std::pair<int, int>> seen;
  // A bond between x and y already added in either direction is skipped; kind 5 makes a dynamic
  // bond with its three property lines.
  auto add_bond = [&](int x, int y) {
    for (auto [p, q] : seen) {
      if ((p == x && q == y) || (p == y && q == x)) return;
    }
    seen.emplace_back(x, y);
    const int kind = pick(0, 5);
    if (kind == 5) {
      bonds.push_back({.t = x, .h = y, .type = 8});
      // Each group adds exactly three lines, so tail.size() / 3 + 1 is the next group number.
      const int g = static_cast<int>(tail.size()) / 3 + 1;
      tail.push_back("M  SAL" + format_int(g, 4) + "  2" + format_int(x, 4) + format_int(y, 4));
      tail.push_back("M  SDT" + format_int(g, 4) + " dynbond");
      tail.push_back("M  SED" + format_int(g, 4) + " " + (pick(0, 1) ? "1>2" : "0>1"));
    } else {
      // Kinds 0..4 map to types 1, 2, 3, 1, 4, so single bonds are twice as likely as each other
      // type.
      bonds.push_back({.t = x, .h = y, .type = kind == 4 ? 4 : 1 + kind % 3});
    }
  };
  for (int i = 2; i <= n; ++i) {
    // Each atom from 2 on joins an earlier atom with chance 7/8; a missed join leaves a separate
    // fragment.
    if (pick(0, 7) != 0) add_bond(pick(1, i - 1), i);  // a forest
  }
  const int extra = pick(0, 3);
  // Up to three extra bonds, only when there are more than two atoms; self pairs are skipped and
  // repeats dropped by add_bond.
  for (int k = 0; k < extra && n > 2; ++k) {
    const int x = pick(1, n), y = pick(1, n);
    if (x != y) add_bond(x, y);  // ring closures
  }
  const int dyn_atom = pick(1, n);
  // Half the structures get one dynamic atom.
  if (pick(0, 1)) {
    const int g = static_cast<int>(tail.size()) / 3 + 1;
    tail.push_back("M  SAL" + format_int(g, 4) + "  1" + format_int(dyn_atom, 4));
    tail.push_back("M  SDT" + format_int(g, 4) + " dynatom");
    tail.push_back("M  SED" + format_int(g, 4) + " c+1");
  }
  RandomStructure r{fixtures::molfile(atoms, bonds, tail), {}};
  auto& s = r.settings;
  // Drawn independently, so empty windows and lmin above lmax both occur.
  s.lmin = pick(0, 4);
  s.lmax = pick(0, 7);
  // About one structure in three gets a nonzero-range MarkAtom drawn from 0..5; likewise DynBnd
  // from 0..3.
  s.markatom = pick(0, 2) == 0 ? pick(0, 5) : 0;
  s.dynbnd = pick(0, 2) == 0 ? pick(0, 3) : 0;
  s.charges = pick(0, 1);
  s.strict = pick(0, 9) == 0;
  if (pick(0, 1)) {
    // Weight "?" or -2..3; each atom gets no entry, "C", "N/O" or an empty label, each with chance
    // one in four.
    std::string line = pick(0, 1) ? "?" : format_int(pick(-2, 3));
    for (int i = 1; i <= n; ++i) {
      const int k = pick(0, 3);
      if (k == 0) continue;
      line += " " + format_int(i) + ":" + (k == 1 ? "C" : k == 2 ? "N/O" : "");
    }
    s.keys = pick(0, 1) ? std::vector<std::string>{"Default", "ms"} : std::vector<std::string>{"ms"};
    s.microspecies = {{"ms", line}};
  }
  return r;
}

TEST(GeneratorOracle, FastFramesMatchTheLiteralFrame) {
  // Fixed seed so a failing round repeats; the message prints the molfile.
  std::mt19937 rng(20261215);
  int structures_with_strings = 0;
  LiteralTables tables;
  std::vector<std::unique_ptr<TFrgBase>> generators;
  // One generator per class, reused across all rounds and reconfigured each time, so any state
  // left from a previous structure would show up as a mismatch.
  for (const Gen g : genfix::path_generators()) generators.push_back(genfix::make(g, nullptr));
  for (int round = 0; round < 200; ++round) {
    const RandomStructure r = random_structure(rng);
    auto mol = genfix::load(r.molfile);
    for (std::size_t k = 0; k < generators.size(); ++k) {
      const Gen g = genfix::path_generators()[k];
      TFrgBase& f = *generators[k];
      // Strict runs start from a vocabulary that knows a few strings.
      FragmentVocabulary v;
      OrderedCounts expected;
      // Strict runs seed the same known strings, count 0, into both sides so the order and counts
      // stay comparable.
      if (r.settings.strict) {
        for (const char* known : {"CC", "-", "C-C", "C1C", "C-1-C"}) {
          v.append(known, 0);
          expected.emplace_back(known, 0);
        }
      }
      genfix::configure(f, r.settings);
      f.FRGLST(&v);
      f.MOLTOFRGLST(*mol);
      // Appends behind any seeded strings, exactly as the generator did in v.
      literal_run(g, *mol, r.settings, tables, expected);
      OrderedCounts got;
      for (int i = 0; i < v.count(); ++i) got.emplace_back(v[i], v.COUNT(i));
      ASSERT_EQ(got, expected) << genfix::name_of(g) << " round " << round << "\n"
                               << r.molfile.text("\n");
      // Counts generator runs that produced more than three strings; over 200 rounds and eight
      // generators more than 100 are required, so the random structures reach real paths.
      if (got.size() > 3) ++structures_with_strings;
    }
  }
  EXPECT_GT(structures_with_strings, 100);
}

}  // namespace
}  // namespace brisendal
