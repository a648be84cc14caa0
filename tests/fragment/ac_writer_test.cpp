/*
 * These tests check the atom-centred key writer WRITEACHOLDER. It takes a holder with a centre
 * atom (AC), its paths and fragment atoms, plus an output form, per-atom label alternatives and
 * bond texts. Each result line joins the sorted path strings with commas and ends with ",x" and
 * the centre label. Bonds answers bond-text lookups, path builds one path record, and write runs
 * the writer with fresh scratch space and returns only the texts.
 */
#include "fragment/generators/ac_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brisendal {
namespace {

// Bond texts of a small hand-made molecule, looked up in both directions.
class Bonds : public ACBondTexts {
 public:
  // Each bond is stored under both atom orders, so the writer may ask for (a, b) or (b, a).
  Bonds(std::initializer_list<std::tuple<Node, Node, std::string>> bonds) {
    for (const auto& [a, b, s] : bonds) {
      texts_[{a, b}] = s;
      texts_[{b, a}] = s;
    }
  }
  // map::at throws std::out_of_range for a pair that was never listed, so a lookup of an
  // unexpected bond makes the test fail.
  std::string_view bond_text(Node a, Node b) const override { return texts_.at({a, b}); }

 private:
  std::map<std::pair<Node, Node>, std::string> texts_;
};

TIPathHolder path(std::vector<Node> atoms, bool kept = true) {
  TIPathHolder p;
  // ICST is the bond count of the path, so a one-atom path gets 0 and path({1, 2}) gets 1.
  p.ICST = static_cast<std::int32_t>(atoms.size()) - 1;
  // IPATH starts with the kept flag (1 or 0) and then lists the atoms; path({1, 2}) gives {1, 1,
  // 2}.
  p.IPATH.push_back(kept ? 1 : 0);
  p.IPATH.insert(p.IPATH.end(), atoms.begin(), atoms.end());
  return p;
}

std::vector<std::string> write(const TIACHolder& h, const std::vector<Node>& atoms, ACForm form,
                               const AtomLabels& labels, const ACBondTexts& bonds, std::int32_t IW = 1) {
  std::vector<ACLine> lines;
  ACWriterWork work;
  // The holder's own AC is passed as the centre, and a new ACWriterWork is used on every call so
  // that no scratch state carries over between tests.
  WRITEACHOLDER(h, atoms, h.AC, form, labels, IW, bonds, lines, work);
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // Every written line must carry the weight passed as IW.
    EXPECT_EQ(l.weight, IW);
    out.push_back(l.text);
  }
  return out;
}

// Atom 1 C, single bond to atom 2 N, double bond to atom 3 O.
const Bonds kCNO = {{1, 2, "-"}, {1, 3, "="}};
// Index 0 is left empty because atoms are numbered from 1. Each entry lists the alternative labels
// of one atom.
const AtomLabels kCNOLabels = {{}, {"C"}, {"N"}, {"O"}};

TIACHolder carbon_centre() {
  TIACHolder h;
  h.AC = 1;
  // The centre path comes first, followed by the paths from C to N and from C to O.
  h.LIPATHHOLDER = {path({1}), path({1, 2}), path({1, 3})};
  h.ATINFRG = {1, 2, 3};
  return h;
}

TEST(ACWriter, EveryFormOnTheCarbonCentre) {
  const TIACHolder h = carbon_centre();
  struct Case {
    ACForm form;
    std::string text;
  };
  // In the pair forms, the one-atom path prints as label, bond count and end label ("(C0C)"). The
  // BondPair line lists "(C-1-N)" before "(C0C)" because the sort is by bytes and '-' comes before
  // '0'.
  for (const Case& c : std::vector<Case>{{ACForm::AtomPath, "(C),(CN),(CO),xC"},
                                         {ACForm::BondPath, "(),(-),(=),xC"},
                                         {ACForm::AtomBondPath, "(C),(C-N),(C=O),xC"},
                                         {ACForm::AtomPair, "(C0C),(C1N),(C1O),xC"},
                                         {ACForm::BondPair, "(C-1-N),(C0C),(C=1=O),xC"}}) {
    EXPECT_EQ(write(h, h.ATINFRG, c.form, kCNOLabels, kCNO), std::vector<std::string>{c.text});
  }
}

TEST(ACWriter, QuotesPathStringsHoldingACommaABlankOrADoubleQuote) {
  const TIACHolder h = carbon_centre();
  const AtomLabels labels = {{}, {"C"}, {"N x"}, {"O\"q,"}};
  // A quoted field has its inner double quotes doubled, so the label O"q, becomes "(CO""q,)".
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::AtomPath, labels, kCNO),
            std::vector<std::string>{"(C),\"(CN x)\",\"(CO\"\"q,)\",xC"});
  // The centre label after ",x" is never quoted.
  const AtomLabels centre = {{}, {"C a,\""}, {"N"}, {"O"}};
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::BondPath, centre, kCNO),
            std::vector<std::string>{"(),(-),(=),xC a,\""});
  // A field holding a blank, a tab or a double quote is quoted. Bytes above ASCII alone do not
  // cause quoting.
  EXPECT_EQ(DELIMITEDTEXT({"a", "b c", "\t", "\"", "x\xC2\xA7"}), "a,\"b c\",\"\t\",\"\"\"\",x\xC2\xA7");
  // An empty field list joins to an empty string.
  EXPECT_EQ(DELIMITEDTEXT({}), "");
}

TEST(ACWriter, CombinationsRunWithTheFirstListedAtomFastest) {
  const TIACHolder h = carbon_centre();
  const AtomLabels labels = {{}, {"C"}, {"N", "S"}, {"O", "P"}};
  // Two alternatives on each of two atoms give four lines. Atom 2 changes fastest (N, S, N, S) and
  // atom 3 slowest (O, O, P, P). The path strings within each line are sorted afterwards, which is
  // why S comes after O in the second line.
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::AtomPath, labels, kCNO),
            (std::vector<std::string>{"(C),(CN),(CO),xC", "(C),(CO),(CS),xC", "(C),(CN),(CP),xC",
                                      "(C),(CP),(CS),xC"}));
  // In the bond form only the centre's alternatives count.
  const AtomLabels centre = {{}, {"a", "b"}, {"N", "S"}, {"O"}};
  // Only the two centre alternatives make separate lines, so the N/S alternatives of atom 2 create
  // no extra lines.
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::BondPath, centre, kCNO),
            (std::vector<std::string>{"(),(-),(=),xa", "(),(-),(=),xb"}));
}

TEST(ACWriter, AtomWithoutLabelAlternativeWritesNothingForTheKey) {
  const TIACHolder h = carbon_centre();
  const AtomLabels labels = {{}, {"C"}, {}, {"O"}};
  // An atom with no label alternatives leaves zero combinations, so no line is written.
  EXPECT_TRUE(write(h, h.ATINFRG, ACForm::AtomPath, labels, kCNO).empty());
  // The bond form reads the centre's labels only.
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::BondPath, labels, kCNO),
            std::vector<std::string>{"(),(-),(=),xC"});
  const AtomLabels no_centre = {{}, {}, {"N"}, {"O"}};
  // A centre with no labels gives no line even in the bond form.
  EXPECT_TRUE(write(h, h.ATINFRG, ACForm::BondPath, no_centre, kCNO).empty());
}

TEST(ACWriter, PairFormsLabelOnlyTheEndsAndCarryFirstAndLastBond) {
  // Chain C-N=O seen from C: the three-atom path ends at O, N is inside.
  const Bonds bonds = {{1, 2, "-"}, {2, 3, "="}};
  TIACHolder h;
  h.AC = 1;
  // The pair forms print only the end atoms and the bond count: 1 for N and 2 for O. The middle
  // atom N of the longer path is not printed.
  h.LIPATHHOLDER = {path({1, 2}), path({1, 2, 3})};
  h.ATINFRG = {1, 2, 3};
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::AtomPair, kCNOLabels, bonds),
            std::vector<std::string>{"(C1N),(C2O),xC"});
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::BondPair, kCNOLabels, bonds),
            std::vector<std::string>{"(C-1-N),(C-2=O),xC"});
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::AtomBondPath, kCNOLabels, bonds),
            std::vector<std::string>{"(C-N),(C-N=O),xC"});
}

TEST(ACWriter, RegressionBondPairOnAOneAtomPathWritesEmptyBondTexts) {
  TIACHolder h;
  h.AC = 1;
  h.LIPATHHOLDER = {path({1})};
  h.ATINFRG = {1};
  // On a one-atom path, the first and last bond texts are both empty, so BondPair writes the same
  // "(C0C)" that AtomPair writes.
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::BondPair, kCNOLabels, kCNO), std::vector<std::string>{"(C0C),xC"});
}

TEST(ACWriter, UnkeptPathsAreWrittenAndEqualStringsStayTwice) {
  const Bonds bonds = {{1, 2, "-"}, {1, 3, "-"}};
  TIACHolder h;
  h.AC = 1;
  // Paths 1 and 3 carry the not-kept flag and are still written.
  h.LIPATHHOLDER = {path({1}, false), path({1, 2}), path({1, 3}, false)};
  h.ATINFRG = {1, 2, 3};
  const AtomLabels labels = {{}, {"C"}, {"O"}, {"O"}};
  // Atoms 2 and 3 share the label O, so "(CO)" appears twice, and each line must carry weight 3.
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::AtomPath, labels, bonds, 3),
            std::vector<std::string>{"(C),(CO),(CO),xC"});
}

TEST(ACWriter, SortsPathStringsByteWise) {
  const Bonds bonds = {{1, 2, "-"}, {1, 3, "-"}, {1, 4, "-"}};
  TIACHolder h;
  h.AC = 1;
  h.LIPATHHOLDER = {path({1, 2}), path({1, 3}), path({1, 4})};
  h.ATINFRG = {1, 2, 3, 4};
  const AtomLabels labels = {{}, {"C"}, {"N"}, {"Cl"}, {"c"}};
  // The sort compares bytes, so uppercase sorts before lowercase: the second characters compare as
  // C < N < c.
  EXPECT_EQ(write(h, h.ATINFRG, ACForm::AtomPath, labels, bonds),
            std::vector<std::string>{"(CCl),(CN),(Cc),xC"});
}

}  // namespace
}  // namespace brisendal
