// The fragmentation driver: the family table, the settings each generator
// receives, counts over several structures, ring texts and a scheme file with
// every family.

#include "fragment/fragment_driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "fragment/generators/path_sequences.h"

namespace brisendal {
namespace {

using test::Counts;
using test::entry;
using test::fragment;
using test::molfile;

// family -> {AP and DAW, AP only, DAW only, neither}; "" refused.
const std::map<int, std::vector<std::string>> kFamilyTable = {
    {0, {"TAtmCnt", "TAtmCnt", "TAtmCnt", "TAtmCnt"}},
    {1, {"", "TShrtPthAtmPair", "TAllPathAtm", "TShrtPthAtm"}},
    {2, {"", "", "TAllPathBond", "TShrtPthBnd"}},
    {3, {"TShrtPthAtmBndPair", "TShrtPthAtmBndPair", "TAllPathAtmBond", "TShrtPthAtmBnd"}},
    {4, {"", "TACAtmPair", "", "TACPathAtom"}},
    {5, {"", "", "", "TACPathBnd"}},
    {6, {"", "TACAtmBndPair", "", "TACPathAtmBnd"}},
    {7, {"", "TACFXAtmPair", "", "TACFXPathAtom"}},
    {8, {"", "", "", "TACFXPathBnd"}},
    {9, {"", "TACFXAtmBndPair", "", "TACFXPathAtmBnd"}},
    {10, {"", "", "", "TTriplet"}},
    {11, {"", "", "", ""}},
    {200, {"", "", "", ""}},
    {255, {"", "", "", ""}},
};

// Every family is tried with four combinations of AtomPairs and DoAllWays. GENERATORCLASS must
// give the listed class, or nothing where the table has "". Refused entries must throw the fixed
// message and leave the generator count unchanged.
TEST(Driver, FamilyTableAndRefusals) {
  TFragment d;
  int added = 0;
  for (const auto& [type, classes] : kFamilyTable) {
    // The order of these two arrays matches the four columns of kFamilyTable.
    const bool ap[] = {true, true, false, false};
    const bool daw[] = {true, false, true, false};
    for (int c = 0; c < 4; ++c) {
      const DefFrg e = entry(static_cast<std::uint8_t>(type), 2, 3, ap[c], daw[c]);
      const auto cls = GENERATORCLASS(e);
      EXPECT_EQ(cls ? std::string(GENERATORCLASSNAME(*cls)) : std::string(), classes[static_cast<std::size_t>(c)])
          << type << " " << c;
      if (classes[static_cast<std::size_t>(c)].empty()) {
        try {
          d.ADDTESSARON(e);
          ADD_FAILURE() << "accepted " << type << " " << c;
        } catch (const TUFragmentException& x) {
          EXPECT_STREQ(x.what(), "ERROR: Unsupported combination of arguments");
          EXPECT_EQ(x.class_name(), "TUFragmentException");
        }
      } else {
        // This calls the pointer overload of ADDTESSARON, so both the by-value and by-pointer
        // forms are exercised.
        d.ADDTESSARON(&e);
        ++added;
      }
      EXPECT_EQ(d.FRGMNTCOUNT(), added);
    }
  }
}

TEST(Driver, SettingsCopiedIntoTheGenerators) {
  TFragment d;
  DefFrg e = entry(6, 2, 5, true);
  e.MARKATOM = 3;
  e.DYNBND = 1;
  e.USEFORMALCHARGE = e.USERADICAL = e.USEISOTOPE = e.STRICTFRG = e.CYCLE = true;
  // The colour fields are split at ';' and each term is trimmed, so the doubled ';' gives an empty
  // term.
  e.COLORAFIELDS = "pKa; logP;;x";
  e.COLORBFIELDS = "bc";
  d.ADDTESSARON(e);
  // A family-0 copy of the same entry shows which settings that family drops and which it keeps.
  DefFrg counts = e;
  counts.FRGTYPE = 0;
  d.ADDTESSARON(counts);
  const auto& g = dynamic_cast<const TSequences&>(d.FRGMNT(0));
  EXPECT_EQ(g.LENMIN(), 2);
  EXPECT_EQ(g.LENMAX(), 5);
  EXPECT_EQ(g.MARKATOM(), 3);
  EXPECT_EQ(g.DYNBND(), 1);
  EXPECT_TRUE(g.ISPAIR() && g.USEFORMALCHARGE() && g.USERADICAL() && g.USEISOTOPE() && g.STRICTFRG() &&
              g.BCYCLE());
  EXPECT_EQ(g.COLORTERMS(), (StringList{"pKa", "logP", "", "x"}));
  EXPECT_EQ(g.COLORBONDSDFIELD(), "bc");
  EXPECT_FALSE(g.GETFRGPERATOM());
  // Atom counts take no window and no dynamic-bond rule.
  const TFrgBase& c = d.FRGMNT(1);
  // Family 0 ignores the dynamic-bond rule and the pair flag but keeps MARKATOM.
  EXPECT_EQ(c.DYNBND(), 0);
  EXPECT_FALSE(c.ISPAIR());
  EXPECT_EQ(c.MARKATOM(), 3);
  // With only two generators added, index 2 is out of range.
  EXPECT_THROW(d.FRGMNT(2), RangeError);
}

TEST(Driver, NoGeneratorsLoadsTheMoleculeOnly) {
  TFragment d;
  d.FRGRESET();
  d.MOLTOFRGLST(molfile(test::chain_c_n_o()));
  // With no generators, the molecule is still read (three atoms) but the vocabulary stays empty.
  EXPECT_EQ(d.MOL().NX, 3);
  EXPECT_EQ(d.GETFRGLST().count(), 0);
}

TEST(Driver, CountsAcrossStructuresKeepTheirPositions) {
  TFragment d;
  d.ADDTESSARON(entry(0, 0, 0));
  d.ADDTESSARON(entry(4, 2, 2, true));
  d.FRGRESET();
  d.MOLTOFRGLST(molfile(test::chain_c_n_o()));
  const auto& v = d.GETFRGLST();
  // Entries appear in order of first appearance: the atom counts first, then the atom-pair keys
  // for each atom in atom order.
  const std::vector<std::string> first = {"C", "N", "O", "(C1N),xC", "(N1C),(N1O),xN", "(O1N),xO"};
  EXPECT_EQ(v.names(), first);
  EXPECT_EQ(v.counts(), (std::vector<std::int32_t>{1, 1, 1, 1, 1, 1}));

  const test::FixtureMolecule ethanol = {{"C", "C", "O"}, {{1, 2, 1, ""}, {2, 3, 1, ""}}, {}};
  d.FRGRESET();
  // FRGRESET zeroes every count but keeps the names, and it empties the molecule.
  EXPECT_EQ(v.counts(), (std::vector<std::int32_t>(6, 0)));
  EXPECT_EQ(d.MOL().NX, 0);
  d.MOLTOFRGLST(molfile(ethanol));
  std::vector<std::string> second = first;
  for (const char* s : {"(C1C),xC", "(C1C),(C1O),xC", "(O1C),xO"}) second.emplace_back(s);
  EXPECT_EQ(v.names(), second);
  // The ethanol run appends its new keys after the old ones, so earlier positions never move. C
  // counts 2, N drops to 0 and O counts 1.
  EXPECT_EQ(v.counts(), (std::vector<std::int32_t>{2, 0, 1, 0, 0, 0, 1, 1, 1}));

  // Two generators writing one string share its entry.
  EXPECT_EQ(fragment({entry(0, 0, 0), entry(0, 0, 0)}, molfile(ethanol)), (Counts{{"C", 4}, {"O", 2}}));
}

TEST(Driver, RingTextsFollowTheFirstEntrysCycle) {
  const auto m = molfile(test::cyclopropanone_cgr());
  // Only the first listed entry's CYCLE flag decides ring marking for the whole run. With the ring
  // entry first, both generators write the "." ring texts and every count doubles.
  DefFrg ring = entry(5, 2, 2);
  ring.CYCLE = true;
  DefFrg plain = entry(8, 2, 2);
  const Counts marked = {{"(-.),(-.),(1>2),xC", 1}, {"(-.),(-.),xC", 2}, {"(1>2),xO", 1}};
  EXPECT_EQ(fragment({ring, plain}, m), (Counts{{"(-.),(-.),(1>2),xC", 2}, {"(-.),(-.),xC", 4}, {"(1>2),xO", 2}}));
  // With the plain entry first, neither generator marks the ring, even though the second entry has
  // CYCLE set.
  EXPECT_EQ(fragment({plain, ring}, m), (Counts{{"(-),(-),(1>2),xC", 2}, {"(-),(-),xC", 4}, {"(1>2),xO", 2}}));
  EXPECT_EQ(fragment({ring}, m), marked);
}

TEST(Driver, FamilyZeroIgnoresWindowAndDynamicRule) {
  // LMIN 9 is above LMAX 1 and DYNBND is 3, yet family 0 still counts every atom: three C and one
  // O.
  DefFrg a = entry(0, 9, 1);
  a.DYNBND = 3;
  EXPECT_EQ(fragment({a}, molfile(test::cyclopropanone_cgr())), (Counts{{"C", 3}, {"O", 1}}));
}

// One entry of every family read from a scheme file, run on a CGR: every
// generator contributes and the run is the same for every atom numbering.
TEST(Driver, SchemeFileWithEveryFamilyFragmentsACgr) {
  const std::vector<DefFrg> scheme = test::read_scheme(test::kEveryFamilyScheme);
  // The file holds 20 entries, and they are read back in file order.
  ASSERT_EQ(scheme.size(), 20u);

  TFragment d;
  for (const auto& e : scheme) d.ADDTESSARON(e);
  std::vector<std::string> classes;
  // The class of each read entry must follow the family-table order of the file.
  for (const auto& e : scheme) classes.emplace_back(GENERATORCLASSNAME(*GENERATORCLASS(e)));
  EXPECT_EQ(classes, (std::vector<std::string>{
                         "TAtmCnt", "TShrtPthAtm", "TShrtPthAtmPair", "TAllPathAtm", "TShrtPthBnd", "TAllPathBond",
                         "TShrtPthAtmBnd", "TShrtPthAtmBndPair", "TAllPathAtmBond", "TACPathAtom", "TACAtmPair",
                         "TACPathBnd", "TACPathAtmBnd", "TACAtmBndPair", "TACFXPathAtom", "TACFXAtmPair",
                         "TACFXPathBnd", "TACFXPathAtmBnd", "TACFXAtmBndPair", "TTriplet"}));

  const test::FixtureMolecule cgr = test::methylcyclohexanol_cgr();
  d.FRGRESET();
  d.MOLTOFRGLST(molfile(cgr));
  // Counts are compared as multisets, so the order in which keys first appear does not matter.
  const auto expected = test::multiset(test::counts_of(d));
  EXPECT_GT(expected.size(), 60u);
  EXPECT_EQ(expected.at("C"), 7);
  EXPECT_EQ(expected.at("(C),xC"), 14);  // the one-atom fragments of both FX path forms
  // Each generator, run alone, adds what it adds in the full scheme.
  std::map<std::string, int> sum;
  // Each entry is run alone and must produce output. The per-entry results are summed to compare
  // with the full run.
  for (const auto& e : scheme) {
    const auto part = fragment({e}, molfile(cgr));
    EXPECT_FALSE(part.empty()) << GENERATORCLASSNAME(*GENERATORCLASS(e));
    for (const auto& [s, n] : part) sum[s] += n;
  }
  // The sum matching the full run shows that no generator changes what another one writes on this
  // molecule.
  EXPECT_EQ(sum, expected);
  // A reversed numbering and one seeded shuffle must give the same multiset as the original
  // numbering.
  for (const auto& perm : test::renumberings(static_cast<int>(cgr.atoms.size()), 2)) {
    d.FRGRESET();
    d.MOLTOFRGLST(molfile(cgr, perm));
    EXPECT_EQ(test::multiset(test::counts_of(d)), expected);
  }
}

}  // namespace
}  // namespace brisendal
