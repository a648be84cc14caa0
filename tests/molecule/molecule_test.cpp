/*
 * Tests the molecule base through its fragment and reaction classes. It covers the property byte
 * layout and empty state of new molecules, and how atom and bond records are stored, shared and
 * cleared. It covers lookups by atom, arc and record, and the accessors over the property bytes.
 * It also covers the zigzag coding of signed dynamic changes into one byte and back to text.
 * Structures come from molfile fixtures read with LOADSDF.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/error.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"
#include "molecule/property_slots.h"
#include "molecule/molfile_fixtures.h"

namespace brisendal {
namespace {

using fixtures::AtomSpec;
using fixtures::BondSpec;

template <typename Mol>
void expect_layout(const Mol& m) {
  const int expected[] = {0, 0, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 3, 9, 10, 11, 4};
  const int actual[] = {m.FOFFSETMARKAT,  m.FOFFSETMARKBD,    m.FOFFSETSTEREOAT, m.FOFFSETSTEREOBD,
                        m.FOFFSETTOPOLBD, m.FOFFFORMALCHARGE, m.FOFFRADICALAT,   m.FOFFISOTOPEAT,
                        m.FOFFDYNATM,     m.FOFFDYNCHARGE,    m.FOFFDYNRADICAL,  m.FOFFDYNISOTOPE,
                        m.FOFFCIRCUITBD,  m.FOFFCIRCUITAT,    m.FOFFATOMMAP,     m.FATISZE,
                        m.FBDISZE};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(actual[i], expected[i]) << i;
  EXPECT_EQ(m.MOLNAME(), "NoName");
  EXPECT_EQ(m.NX, 0);
  EXPECT_EQ(m.M, 0u);
  EXPECT_EQ(m.GETATOM(1), nullptr);
  EXPECT_EQ(m.GETBOND(1), nullptr);
  EXPECT_EQ(m.APRPSZE() + m.BPRPSZE() + m.ABYTSZE() + m.BBYTSZE(), 0);
}

TEST(Molecule, NewMoleculesOfBothClasses) {
  expect_layout(TMoleculeFrg());
  expect_layout(TMoleculeRXN());
}

// On an empty slot SETATOM takes the caller's record itself. On an occupied slot it copies the
// fields into the existing record, so pointers to it stay valid. Atom slots stop at 334.
TEST(Molecule, SetAtomTakesAnEmptySlotAndCopiesIntoAnOccupiedOne) {
  TMoleculeFrg m;
  auto p = std::make_unique<RAtom>();
  p->Z = 6;
  p->S = "C";
  p->I = AByt(11);
  RAtom* stored = p.get();
  m.SETATOM(5, std::move(p));
  EXPECT_EQ(m.GETATOM(5), stored);

  RAtom q;
  q.Z = 8;
  q.S = "O";
  q.I = AByt(11);
  q.I[2] = 5;
  m.SETATOM(5, q);
  EXPECT_EQ(m.GETATOM(5), stored);  // the record stays, its fields are copied
  EXPECT_EQ(stored->Z, 8);
  EXPECT_EQ(stored->S, "O");
  EXPECT_EQ(stored->I[2], 5);
  q.I[2] = 7;  // records copy by value: the caller's array is its own
  EXPECT_EQ(stored->I[2], 5);
  EXPECT_THROW(m.SETATOM(335, q), RangeError);
  EXPECT_THROW(m.GETATOM(-1), RangeError);
}

// Accessors by atom number raise EMissingRecord naming the number. The pointer overloads raise the
// same on nullptr.
TEST(Molecule, AccessToAnEmptyAtomSlotRaises) {
  TMoleculeFrg m;
  try {
    m.GETS(3);
    FAIL();
  } catch (const EMissingRecord& e) {
    EXPECT_STREQ(e.what(), "TMoleculeBase - ERROR: no atom at number 3");
  }
  EXPECT_THROW(m.GETZ(1), EMissingRecord);
  EXPECT_THROW(m.ISMARKEDAT(1), EMissingRecord);
  EXPECT_THROW(m.ISMARKEDAT(nullptr), EMissingRecord);
  EXPECT_THROW(m.BDSTEREO(nullptr), EMissingRecord);
  TMoleculeRXN r;
  EXPECT_THROW(r.GETATOMMAP(nullptr), EMissingRecord);
}

// Each bond becomes two arcs sharing one RBond, so propene's two bonds give M = 4 with arcs 1/2
// and 3/4 shared. CLEAR must release each shared record once and reset the name, NX, M and every
// slot before the next load.
TEST(Molecule, ClearFreesSharedBondRecordsOnce) {
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(3), {{1, 2, 1}, {2, 3, 2}}, {}, "propene"));
  ASSERT_EQ(m.M, 4u);
  RBond* b = m.GETBOND(1);
  EXPECT_EQ(m.GETBOND(2), b);  // arcs 1->2 and 2->1
  EXPECT_EQ(m.GETBOND(3), m.GETBOND(4));
  m.CLEAR();
  EXPECT_EQ(m.MOLNAME(), "NoName");
  EXPECT_EQ(m.NX, 0);
  EXPECT_EQ(m.M, 0u);
  for (int a = 0; a <= 4; ++a) EXPECT_EQ(m.GETBOND(a), nullptr) << a;
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(m.GETATOM(i), nullptr) << i;
  EXPECT_EQ(m.ABYTSZE(), 0);
  // The cleared molecule reads the next structure.
  m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {{1, 2, 3}}));
  EXPECT_EQ(m.M, 2u);
  EXPECT_EQ(m.GETBOND(1)->B, 3);
}

// On an empty arc SETBOND stores the shared pointer, so arcs 1 and 2 hold one record. On an
// occupied arc it copies fields into that record, so arc 1 also reads B = 3.
TEST(Molecule, SetBondSharesOneRecordBetweenTwoArcs) {
  TMoleculeRXN m;
  auto b = std::make_shared<RBond>();
  b->B = 2;
  m.SETBOND(1, b);
  m.SETBOND(2, b);
  EXPECT_EQ(m.GETBOND(1), b.get());
  EXPECT_EQ(m.GETBOND(2), b.get());
  RBond other;
  other.B = 3;
  m.SETBOND(2, std::make_shared<RBond>(other));  // occupied: copied into the shared record
  EXPECT_EQ(m.GETBOND(1)->B, 3);
  EXPECT_THROW(m.SETBOND(66602, b), RangeError);
  EXPECT_EQ(m.GETBOND(66601), nullptr);
}

// FINDBOND answers either direction with the shared record. FINDBONDPBO gives the first arc
// holding it, here node 3's second arc, since node 3 first lists its bond to 2.
TEST(Molecule, Lookups) {
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(4), {{1, 2, 1}, {2, 3, 1}, {3, 4, 2}}));
  EXPECT_EQ(m.FINDATOM(m.GETATOM(3)), 3);
  RBond* b34 = m.FINDBOND(3, 4);
  ASSERT_NE(b34, nullptr);
  EXPECT_EQ(m.FINDBOND(4, 3), b34);
  EXPECT_EQ(m.FINDBONDPBO(b34), m.HEAD[3] + 1);  // arc 3->4 comes before 4->3
  EXPECT_EQ(m.FINDBOND(1, 3), nullptr);
  EXPECT_EQ(m.FINDBOND(2, 7), nullptr);

  RAtom stranger;
  RBond lost;
  try {
    m.FINDATOM(&stranger);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "TMoleculeBase - ERROR: Atom not found");
  }
  try {
    m.FINDBONDPBO(&lost);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "TMoleculeBase - ERROR: Bond not found");
  }
  EXPECT_THROW(m.FINDATOM(nullptr), Error);
}

// After a larger molecule was cleared, HEAD and SUCC still hold its arcs:
// a lookup from an atom beyond the new NX must not find them.
TEST(Molecule, FindBondOutsideTheAtomsFindsNoStaleBond) {
  // Every pair, including indexes -1 and 335 and atoms 3..334 beyond NX, must return nullptr
  // without raising. Only 1-2 and 2-1 find the new bond.
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(6), {{1, 2, 1}, {4, 5, 1}, {5, 6, 2}}));
  ASSERT_NE(m.FINDBOND(5, 6), nullptr);
  m.CLEAR();
  m.LOADSDF(fixtures::molfile(fixtures::carbons(2), {{1, 2, 1}}));
  for (int t = -1; t <= 335; ++t) {
    for (int h : {-1, 0, 1, 2, 3, 6, 334, 335}) {
      const RBond* b = m.FINDBOND(t, h);
      if ((t == 1 && h == 2) || (t == 2 && h == 1)) {
        EXPECT_NE(b, nullptr);
      } else {
        EXPECT_EQ(b, nullptr) << t << "-" << h;
      }
    }
  }
}

// The two M lines set the radical byte of atom 2 and the isotope byte of atom 1. GETZ returns the
// element index, while GETZCOORD returns the z coordinate.
TEST(Molecule, FragmentAccessors) {
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(
      {{"C", 1.5, -2.25, 0.125, 0, 2, 1, 7}, {"N", 0, 0, 0, 3, 0, 2, 0}},
      {{1, 2, 1, 6, 0, 2, 0}},
      {"M  RAD  1   2   2", "M  ISO  1   1  13"}));
  EXPECT_TRUE(m.ISMARKEDAT(1));
  EXPECT_FALSE(m.ISMARKEDAT(2));  // mark byte 2 is not a mark
  EXPECT_FALSE(m.ISCHARGEDAT(1));
  EXPECT_TRUE(m.ISCHARGEDAT(2));
  EXPECT_EQ(m.GETFORMALCHARGE(2), 3);
  EXPECT_EQ(m.GETRADICALAT(2), 2);
  EXPECT_EQ(m.GETISOTOPEAT(1), 13);
  EXPECT_DOUBLE_EQ(m.GETX(1), 1.5);
  EXPECT_DOUBLE_EQ(m.GETY(1), -2.25);
  EXPECT_DOUBLE_EQ(m.GETZCOORD(1), 0.125);
  EXPECT_EQ(m.GETZ(1), 6);  // the element index
  EXPECT_EQ(m.GETZ(2), 7);
  EXPECT_EQ(m.ATSTEREOPARITY(1), 2);
  EXPECT_FALSE(m.ISDYNATOM(1));
  const RBond* b = m.FINDBOND(1, 2);
  EXPECT_EQ(m.BDSTEREO(b), 6);
  EXPECT_EQ(m.BDTOPOL(b), 2);
  EXPECT_EQ(m.GETATOM(1)->I[m.FOFFATOMMAP], 7);
  EXPECT_EQ(m.GETATOM(1)->I[m.FOFFCIRCUITAT], 0);

  // An atom whose charge byte is 4 (doublet) counts as charged.
  m.GETATOM(1)->I[m.FOFFFORMALCHARGE] = 4;
  // Charge bytes 3 and 4 both count as charged.
  EXPECT_TRUE(m.ISCHARGEDAT(m.GETATOM(1)));
  // A record shorter than the layout raises the range error.
  RAtom short_record;
  short_record.I = AByt(3);
  EXPECT_THROW(m.ATDYNCHARGE(&short_record), RangeError);
  EXPECT_THROW(m.GETX(&short_record), RangeError);
}

// In the reaction class the atom map byte keeps the molfile's 105. The dynamic bytes are read back
// as raw codes.
TEST(Molecule, ReactionAccessors) {
  TMoleculeRXN m;
  m.LOADSDF(fixtures::molfile({{"C", 0, 0, 0, 1, 0, 0, 105}}, {}, {"M  ISO  1   1  14"}));
  const RAtom* a = m.GETATOM(1);
  EXPECT_EQ(m.GETATOMMAP(a), 105);
  EXPECT_EQ(m.GETFORMALCHARGE(a), 1);
  EXPECT_TRUE(m.ISCHARGEDAT(a));
  EXPECT_EQ(m.GETISOTOPEAT(a), 14);
  EXPECT_EQ(m.GETRADICALAT(a), 0);
  m.GETATOM(1)->I[m.FOFFDYNCHARGE] = 3;
  m.GETATOM(1)->I[m.FOFFDYNRADICAL] = 2;
  m.GETATOM(1)->I[m.FOFFDYNISOTOPE] = 1;
  EXPECT_EQ(m.ATDYNCHARGE(a), 3);
  EXPECT_EQ(m.ATDYNRADICAL(a), 2);
  EXPECT_EQ(m.ATDYNISOTOPE(a), 1);
}

// An odd byte v reads as +(v+1)/2 and an even byte as -v/2, so 4 gives "c-2" and 255 gives "+128".
// Byte 0 gives empty text. The number and record overloads must agree.
TEST(Molecule, ZigZagTexts) {
  const struct {
    int v;
    const char* c;
    const char* r;
    const char* i;
  } cases[] = {{0, "", "", ""},
               {1, "c+1", "r+1", "i+1"},
               {2, "c-1", "r-1", "i-1"},
               {3, "c+2", "r+2", "i+2"},
               {4, "c-2", "r-2", "i-2"},
               {255, "c+128", "r+128", "i+128"}};
  TMoleculeFrg m;
  m.LOADSDF(fixtures::molfile(fixtures::carbons(1), {}));
  RAtom* a = m.GETATOM(1);
  for (const auto& c : cases) {
    a->I[m.FOFFDYNCHARGE] = static_cast<std::uint8_t>(c.v);
    a->I[m.FOFFDYNRADICAL] = static_cast<std::uint8_t>(c.v);
    a->I[m.FOFFDYNISOTOPE] = static_cast<std::uint8_t>(c.v);
    EXPECT_EQ(m.ATDYNCHARGES(1), c.c);
    EXPECT_EQ(m.ATDYNRADICALS(a), c.r);
    EXPECT_EQ(m.ATDYNISOTOPES(1), c.i);
  }
}

// ZIGZAGCODE maps d > 0 to 2d-1 and d < 0 to -2d, so 128 gives 255 and -127 gives 254. 129 and
// -128 would need 257 and 256, so they raise, as does INT32_MIN. The loop proves ZIGZAGTEXT
// inverts the code over the whole byte.
TEST(Molecule, ZigZagCodeRange) {
  EXPECT_EQ(ZIGZAGCODE(0), 0);
  EXPECT_EQ(ZIGZAGCODE(1), 1);
  EXPECT_EQ(ZIGZAGCODE(-1), 2);
  EXPECT_EQ(ZIGZAGCODE(128), 255);
  EXPECT_EQ(ZIGZAGCODE(-127), 254);
  EXPECT_THROW(ZIGZAGCODE(129), RangeError);
  EXPECT_THROW(ZIGZAGCODE(-128), RangeError);
  EXPECT_THROW(ZIGZAGCODE(INT32_MIN), RangeError);
  for (int d = -127; d <= 128; ++d) {
    const std::uint8_t v = ZIGZAGCODE(d);
    const std::string text = ZIGZAGTEXT('c', v);
    EXPECT_EQ(text, d == 0 ? std::string() : "c" + std::string(d > 0 ? "+" : "") + std::to_string(d));
  }
}

}  // namespace
}  // namespace brisendal
