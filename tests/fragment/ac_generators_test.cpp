// The ten atom-centred generators on hand-derived fixtures, through the driver.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "fragment/generators/ac_frame.h"

namespace brisendal {
namespace {

using test::Counts;
using test::entry;
using test::fragment;
using test::molfile;

// One generator's check: frgtype selects the family, pairs picks its pair form, and name only
// labels failures.
struct Row {
  const char* name;
  std::uint8_t frgtype;
  bool pairs;
  Counts expected;
};

// Builds a one-entry scheme per row with the shared window lmin..lmax and compares the molfile's
// fragment counts with the row's expectation.
void check_rows(const test::FixtureMolecule& m, std::uint8_t lmin, std::uint8_t lmax, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    EXPECT_EQ(fragment({entry(r.frgtype, lmin, lmax, r.pairs)}, molfile(m)), r.expected) << r.name;
  }
}

// C single-bonded to N and double-bonded to O, window 1..2.
TEST(ACGenerators, CarbonWithNAndOWindowOneToTwo) {
  // Each line lists one centre's path texts in ascending byte order, then "x" and the centre's
  // label. Families 7 to 9 write one line per path length, so C gives both "(C),xC" and
  // "(CN),(CO),xC". A pair text puts the bond count between the two end labels, and a bond pair
  // puts the first and last bonds around it, as in "(C=1=O)".
  check_rows(test::carbon_n_o(), 1, 2,
             {
                 {"TACPathAtom", 4, false, {{"(C),(CN),(CO),xC", 1}, {"(N),(NC),xN", 1}, {"(O),(OC),xO", 1}}},
                 {"TACPathBnd", 5, false, {{"(),(-),(=),xC", 1}, {"(),(-),xN", 1}, {"(),(=),xO", 1}}},
                 {"TACPathAtmBnd", 6, false,
                  {{"(C),(C-N),(C=O),xC", 1}, {"(N),(N-C),xN", 1}, {"(O),(O=C),xO", 1}}},
                 {"TACFXPathAtom", 7, false,
                  {{"(C),xC", 1}, {"(CN),(CO),xC", 1}, {"(N),xN", 1}, {"(NC),xN", 1}, {"(O),xO", 1}, {"(OC),xO", 1}}},
                 {"TACFXPathBnd", 8, false,
                  {{"(),xC", 1}, {"(-),(=),xC", 1}, {"(),xN", 1}, {"(-),xN", 1}, {"(),xO", 1}, {"(=),xO", 1}}},
                 {"TACFXPathAtmBnd", 9, false,
                  {{"(C),xC", 1},
                   {"(C-N),(C=O),xC", 1},
                   {"(N),xN", 1},
                   {"(N-C),xN", 1},
                   {"(O),xO", 1},
                   {"(O=C),xO", 1}}},
                 {"TACAtmPair", 4, true, {{"(C0C),(C1N),(C1O),xC", 1}, {"(N0N),(N1C),xN", 1}, {"(O0O),(O1C),xO", 1}}},
                 // A one-atom path in a bond pair has no bond: empty bond texts.
                 {"TACAtmBndPair", 6, true,
                  {{"(C-1-N),(C0C),(C=1=O),xC", 1}, {"(N-1-C),(N0N),xN", 1}, {"(O0O),(O=1=C),xO", 1}}},
                 {"TACFXAtmPair", 7, true,
                  {{"(C0C),xC", 1},
                   {"(C1N),(C1O),xC", 1},
                   {"(N0N),xN", 1},
                   {"(N1C),xN", 1},
                   {"(O0O),xO", 1},
                   {"(O1C),xO", 1}}},
                 {"TACFXAtmBndPair", 9, true,
                  {{"(C0C),xC", 1},
                   {"(C-1-N),(C=1=O),xC", 1},
                   {"(N0N),xN", 1},
                   {"(N-1-C),xN", 1},
                   {"(O0O),xO", 1},
                   {"(O=1=C),xO", 1}}},
             });
}

// The chain C-N=O, window 2..3: the middle atom lies inside the C and O paths.
TEST(ACGenerators, ChainCNOWindowTwoToThree) {
  // With LENMIN 2 no centre writes its one-atom path. C reaches O through N in three atoms, so the
  // bond pair "(C-2=O)" shows the first bond, a distance of two bonds, and the last bond.
  check_rows(test::chain_c_n_o(), 2, 3,
             {
                 {"TACPathAtom", 4, false, {{"(CN),(CNO),xC", 1}, {"(NC),(NO),xN", 1}, {"(ON),(ONC),xO", 1}}},
                 {"TACPathBnd", 5, false, {{"(-),(-=),xC", 1}, {"(-),(=),xN", 1}, {"(=),(=-),xO", 1}}},
                 {"TACPathAtmBnd", 6, false,
                  {{"(C-N),(C-N=O),xC", 1}, {"(N-C),(N=O),xN", 1}, {"(O=N),(O=N-C),xO", 1}}},
                 {"TACFXPathAtom", 7, false,
                  {{"(CN),xC", 1}, {"(CNO),xC", 1}, {"(NC),(NO),xN", 1}, {"(ON),xO", 1}, {"(ONC),xO", 1}}},
                 {"TACAtmPair", 4, true, {{"(C1N),(C2O),xC", 1}, {"(N1C),(N1O),xN", 1}, {"(O1N),(O2C),xO", 1}}},
                 {"TACAtmBndPair", 6, true,
                  {{"(C-1-N),(C-2=O),xC", 1}, {"(N-1-C),(N=1=O),xN", 1}, {"(O=1=N),(O=2-C),xO", 1}}},
                 {"TACFXAtmPair", 7, true,
                  {{"(C1N),xC", 1}, {"(C2O),xC", 1}, {"(N1C),(N1O),xN", 1}, {"(O1N),xO", 1}, {"(O2C),xO", 1}}},
                 {"TACFXAtmBndPair", 9, true,
                  {{"(C-1-N),xC", 1},
                   {"(C-2=O),xC", 1},
                   {"(N-1-C),(N=1=O),xN", 1},
                   {"(O=1=N),xO", 1},
                   {"(O=2-C),xO", 1}}},
             });
}

// Cyclopropanol oxidised to cyclopropanone: ring C1 C2 C3, C1-O4 from single to
// double ("1>2"), window 2..4.
TEST(ACGenerators, CyclopropanoneCgrWindowTwoToFour) {
  // Only shortest paths are written. C1 reaches C2, C3 and O4 in two atoms, while C2 and C3 each
  // reach O4 through C1, giving "(CCO)" and the bond path "(-1>2)". Identical lines from C2 and C3
  // merge into a count of 2. When one bond is both first and last, the pair text repeats it:
  // "(C1>211>2O)".
  check_rows(test::cyclopropanone_cgr(), 2, 4,
             {
                 {"TACPathAtom", 4, false,
                  {{"(CC),(CC),(CO),xC", 1}, {"(CC),(CC),(CCO),xC", 2}, {"(OC),(OCC),(OCC),xO", 1}}},
                 {"TACPathBnd", 5, false,
                  {{"(-),(-),(1>2),xC", 1}, {"(-),(-),(-1>2),xC", 2}, {"(1>2),(1>2-),(1>2-),xO", 1}}},
                 {"TACPathAtmBnd", 6, false,
                  {{"(C-C),(C-C),(C1>2O),xC", 1},
                   {"(C-C),(C-C),(C-C1>2O),xC", 2},
                   {"(O1>2C),(O1>2C-C),(O1>2C-C),xO", 1}}},
                 {"TACFXPathAtom", 7, false,
                  {{"(CC),(CC),(CO),xC", 1},
                   {"(CC),(CC),xC", 2},
                   {"(CCO),xC", 2},
                   {"(OC),xO", 1},
                   {"(OCC),(OCC),xO", 1}}},
                 {"TACFXPathBnd", 8, false,
                  {{"(-),(-),(1>2),xC", 1},
                   {"(-),(-),xC", 2},
                   {"(-1>2),xC", 2},
                   {"(1>2),xO", 1},
                   {"(1>2-),(1>2-),xO", 1}}},
                 {"TACFXPathAtmBnd", 9, false,
                  {{"(C-C),(C-C),(C1>2O),xC", 1},
                   {"(C-C),(C-C),xC", 2},
                   {"(C-C1>2O),xC", 2},
                   {"(O1>2C),xO", 1},
                   {"(O1>2C-C),(O1>2C-C),xO", 1}}},
                 {"TACAtmPair", 4, true,
                  {{"(C1C),(C1C),(C1O),xC", 1}, {"(C1C),(C1C),(C2O),xC", 2}, {"(O1C),(O2C),(O2C),xO", 1}}},
                 {"TACAtmBndPair", 6, true,
                  {{"(C-1-C),(C-1-C),(C1>211>2O),xC", 1},
                   {"(C-1-C),(C-1-C),(C-21>2O),xC", 2},
                   {"(O1>211>2C),(O1>22-C),(O1>22-C),xO", 1}}},
                 {"TACFXAtmPair", 7, true,
                  {{"(C1C),(C1C),(C1O),xC", 1},
                   {"(C1C),(C1C),xC", 2},
                   {"(C2O),xC", 2},
                   {"(O1C),xO", 1},
                   {"(O2C),(O2C),xO", 1}}},
                 {"TACFXAtmBndPair", 9, true,
                  {{"(C-1-C),(C-1-C),(C1>211>2O),xC", 1},
                   {"(C-1-C),(C-1-C),xC", 2},
                   {"(C-21>2O),xC", 2},
                   {"(O1>211>2C),xO", 1},
                   {"(O1>22-C),(O1>22-C),xO", 1}}},
             });
}

TEST(ACGenerators, WindowEdges) {
  const auto m = molfile(test::carbon_n_o());
  // LENMAX below LENMIN: nothing at all.
  for (std::uint8_t t : {4, 5, 6, 7, 8, 9}) EXPECT_TRUE(fragment({entry(t, 3, 2)}, m).empty()) << int(t);
  // LENMIN 2: no one-atom path; an atom without neighbours gives nothing.
  const test::FixtureMolecule lone = {{"C", "N"}, {}, {}};
  EXPECT_TRUE(fragment({entry(4, 2, 5)}, molfile(lone)).empty());
  // Window 1..5 still gives each unbonded atom only its own one-atom path.
  EXPECT_EQ(fragment({entry(4, 1, 5)}, molfile(lone)), (Counts{{"(C),xC", 1}, {"(N),xN", 1}}));
  // A window starting at 0 is accepted, and the bond family writes empty parentheses for a
  // one-atom path.
  EXPECT_EQ(fragment({entry(5, 0, 1)}, molfile(lone)), (Counts{{"(),xC", 1}, {"(),xN", 1}}));
}

TEST(ACGenerators, TwoShortestPathsAcrossARingAreBothWritten) {
  // Six-ring of carbons: the opposite atom is reached by two paths.
  const test::FixtureMolecule ring = {
      {"C", "C", "C", "C", "C", "C"},
      {{1, 2, 1, ""}, {2, 3, 1, ""}, {3, 4, 1, ""}, {4, 5, 1, ""}, {5, 6, 1, ""}, {6, 1, 1, ""}},
      {}};
  // Window 4..4 keeps only the opposite atom, three bonds away. Both paths to it are written, and
  // all six centres give the same line, hence the count 6.
  EXPECT_EQ(fragment({entry(4, 4, 4, true)}, molfile(ring)), (Counts{{"(C3C),(C3C),xC", 6}}));
  EXPECT_EQ(fragment({entry(4, 4, 4)}, molfile(ring)), (Counts{{"(CCCC),(CCCC),xC", 6}}));
}

// A path kept by the filter makes its centre write every collected path.
TEST(ACGenerators, DynamicBondRuleDecidesWhichCentresAreWritten) {
  const auto m = molfile(test::cyclopropanone_cgr());
  // Only C1 and O4 end up written, because within window 2..2 C2 and C3 have no path over C1-O4.
  DefFrg d = entry(4, 2, 2, true);
  d.DYNBND = 1;
  // Every centre has the C1-O4 bond on a path of two atoms or none at all.
  EXPECT_EQ(fragment({d}, m), (Counts{{"(C1C),(C1C),(C1O),xC", 1}, {"(O1C),xO", 1}}));
  d.DYNBND = 2;
  EXPECT_EQ(fragment({d}, m), (Counts{{"(C1C),(C1C),(C1O),xC", 1}, {"(O1C),xO", 1}}));
  d.DYNBND = 3;
  EXPECT_TRUE(fragment({d}, m).empty());
  // DYNBND 1 never keeps the one-atom path; DYNBND 2 always does.
  DefFrg one = entry(4, 1, 1);
  one.DYNBND = 1;
  EXPECT_TRUE(fragment({one}, m).empty());
  one.DYNBND = 2;
  // Two entries result: one line shared by the three carbons and one for O4.
  EXPECT_EQ(fragment({one}, m).size(), 2u);
}

// Checks every family in both forms on two reaction fixtures. Renumbering the atoms must not
// change the lines; the results are compared as multisets, so only their order may differ.
TEST(ACGenerators, RenumberingGivesTheSameCounts) {
  const std::vector<test::FixtureMolecule> molecules = {test::cyclopropanone_cgr(), test::methylcyclohexanol_cgr()};
  for (const auto& m : molecules) {
    const int n = static_cast<int>(m.atoms.size());
    for (std::uint8_t t = 4; t <= 9; ++t) {
      for (bool pairs : {false, true}) {
        // Families 5 and 8 have no pair form in the tables above, so their pair runs are skipped.
        if (pairs && (t == 5 || t == 8)) continue;
        const std::vector<DefFrg> scheme = {entry(t, 1, 5, pairs)};
        const auto expected = test::multiset(fragment(scheme, molfile(m)));
        // A non-empty baseline keeps an all-empty output from passing trivially.
        EXPECT_FALSE(expected.empty());
        for (const auto& perm : test::renumberings(n, 4)) {
          EXPECT_EQ(test::multiset(fragment(scheme, molfile(m, perm))), expected)
              << "family " << int(t) << (pairs ? " pairs" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace brisendal

namespace brisendal {
namespace {

// The frame as first written: one path search for every (centre, target)
// pair, no distance pruning, a linear search of the atom list; labels are the
// symbol texts (colour key "Default", no suffix).
test::Counts literal_frame(const StringList& lines, ACForm form, bool fixed_length, bool pair, int lmin, int lmax) {
  TFragment d;  // only for its vocabulary-free molecule loading
  d.SETMOL(lines);
  TMoleculeFrg& mol = d.MOL();
  mol.ANNOTATECYCLEBND(true);
  const Node n = mol.NX;
  AtomLabels labels(n + 1);
  // Labels are indexed by atom number from 1, leaving slot 0 unused. Each atom gets one label: its
  // symbol text.
  for (Node a = 1; a <= n; ++a) labels[a] = {std::string(mol.GETS(a).view())};
  const ACMoleculeBonds bonds(mol);
  TARCCOST w;
  // Every arc costs 1, so a path's cost is its bond count, one less than its atom count.
  w.fill(1);
  NODEMATRIX pm;
  TNODEINFO len;
  TNODECOST cost;
  Node np = 0;
  std::vector<std::pair<std::string, int>> out;
  const auto add = [&](const std::string& s) {
    for (auto& [t, c] : out) {
      if (t == s) {
        ++c;
        return;
      }
    }
    out.emplace_back(s, 1);
  };
  // Fixed-length forms get one holder per path length, so window 3..5 gives three holders indexed
  // by atoms minus lmin; other forms share one holder. max(0, ...) keeps an inverted window from
  // giving a negative size.
  const int groups = fixed_length ? std::max(0, lmax - lmin + 1) : 1;
  ACWriterWork work;
  for (Node s = 1; s <= n; ++s) {
    std::vector<TIACHolder> holders(static_cast<std::size_t>(groups));
    for (Node t = 1; t <= n; ++t) {
      // Every target, s itself included, gets its own path search with no pruning. This exhaustive
      // result is what the pruned generator must reproduce.
      mol.YENEQ(w, s, t, pm, len, cost, np, lmax);
      // The target s itself costs 0, so it counts as one atom. A target whose first path lies
      // outside the window adds nothing.
      const int atoms = cost[1] + 1;
      if (atoms < lmin || atoms > lmax) continue;
      TIACHolder& h = holders[fixed_length ? static_cast<std::size_t>(atoms - lmin) : 0];
      for (Node k = 1; k <= np; ++k) {
        TIPathHolder p;
        p.ICST = cost[k];
        // IPATH starts with a keep flag, 1 when the path has at least lmin atoms, followed by the
        // path's atom numbers from pm.
        p.IPATH.push_back(len[k] >= lmin ? 1 : 0);
        for (Node j = 1; j <= len[k]; ++j) p.IPATH.push_back(pm[k][j]);
        for (Node j = 1; j <= len[k]; ++j) {
          // Pair forms collect only a path's two end atoms into ATINFRG, other forms collect all
          // its atoms, and each atom is added once.
          if (pair && j != 1 && j != len[k]) continue;
          if (std::find(h.ATINFRG.begin(), h.ATINFRG.end(), pm[k][j]) == h.ATINFRG.end()) {
            h.ATINFRG.push_back(pm[k][j]);
          }
        }
        h.LIPATHHOLDER.push_back(std::move(p));
      }
    }
    for (auto& h : holders) {
      // A holder with no kept path, such as an empty length group, writes nothing.
      if (!h.has_kept_path()) continue;
      std::vector<ACLine> lines_out;
      WRITEACHOLDER(h, h.ATINFRG, s, form, labels, 1, bonds, lines_out, work);
      for (const auto& l : lines_out) add(l.text);
    }
  }
  return out;
}

// Runs all ten families on fused rings for windows 1..4 and 3..5 and requires the fragment output
// to equal the exhaustive search. Families 4 to 6 are the atom, bond and atom-bond paths, and 7 to
// 9 are their fixed-length forms. The pair flag turns 4 and 7 into atom pairs and 6 and 9 into
// bond pairs.
TEST(ACGenerators, DistancePruningGivesTheLiteralFrameOutput) {
  struct Case {
    std::uint8_t frgtype;
    bool pair;
    ACForm form;
    bool fx;
  };
  const std::vector<Case> cases = {
      {4, false, ACForm::AtomPath, false},    {5, false, ACForm::BondPath, false},
      {6, false, ACForm::AtomBondPath, false}, {4, true, ACForm::AtomPair, false},
      {6, true, ACForm::BondPair, false},     {7, false, ACForm::AtomPath, true},
      {8, false, ACForm::BondPath, true},     {9, false, ACForm::AtomBondPath, true},
      {7, true, ACForm::AtomPair, true},      {9, true, ACForm::BondPair, true},
  };
  const auto lines = molfile(test::fused_rings(3, 4));
  for (const Case& c : cases) {
    for (auto [lmin, lmax] : std::vector<std::pair<int, int>>{{1, 4}, {3, 5}}) {
      const auto fast = fragment({entry(c.frgtype, static_cast<std::uint8_t>(lmin), static_cast<std::uint8_t>(lmax),
                                        c.pair)},
                                 lines);
      EXPECT_EQ(fast, literal_frame(lines, c.form, c.fx, c.pair, lmin, lmax))
          << int(c.frgtype) << (c.pair ? " pair " : " ") << lmin << ".." << lmax;
    }
  }
}

}  // namespace
}  // namespace brisendal

namespace brisendal {
namespace {

// Labels from an atom colour field: texts holding a comma, a blank or a double
// quote are quoted; alternatives multiply the lines; the key's weight counts.
TEST(ACGenerators, LabelsFromAColourFieldQuotingAlternativesAndWeights) {
  StringList lines = molfile(test::carbon_n_o());
  // Appends two data fields, "lab" and "alt", after the molfile lines, ending with "$$$$". Labels
  // are given per atom as number:text. In "alt" the leading 3 is the weight that every count of
  // its lines shows.
  for (const char* l : {">  <lab>", "? 1:C,x \"2:N y\" 3:O\"q", "", ">  <alt>", "3 1:C 2:N/S 3:O", "", "$$$$"}) {
    lines.add(l);
  }
  DefFrg quoted = entry(4, 1, 2);
  quoted.COLORAFIELDS = "lab";
  // A path text holding a comma, blank or quote is wrapped in quotes, with inner quotes doubled,
  // as the O"q label shows.
  EXPECT_EQ(fragment({quoted}, lines), (Counts{{"\"(C,x)\",\"(C,xN y)\",\"(C,xO\"\"q)\",xC,x", 1},
                                               {"\"(N y)\",\"(N yC,x)\",xN y", 1},
                                               {"\"(O\"\"q)\",\"(O\"\"qC,x)\",xO\"q", 1}}));
  DefFrg alt = entry(4, 1, 2);
  alt.COLORAFIELDS = "alt";
  // Atom 2's alternatives N and S give two C lines and separate N and S centres, each with weight
  // 3. The O line involves no atom 2, so it stays at 3 rather than doubling.
  EXPECT_EQ(fragment({alt}, lines), (Counts{{"(C),(CN),(CO),xC", 3},
                                            {"(C),(CO),(CS),xC", 3},
                                            {"(N),(NC),xN", 3},
                                            {"(S),(SC),xS", 3},
                                            {"(O),(OC),xO", 3}}));
  // Both keys, "Default" first: each key adds its own texts with its weight.
  DefFrg both = entry(5, 1, 1);
  both.COLORAFIELDS = "Default;alt";
  // With window 1..1 each line is "()" plus the centre. C, N and O get 1 from Default plus 3 from
  // alt, 4 in all, while S appears only under alt and gets 3.
  EXPECT_EQ(fragment({both}, lines), (Counts{{"(),xC", 4}, {"(),xN", 4}, {"(),xS", 3}, {"(),xO", 4}}));
}

}  // namespace
}  // namespace brisendal
