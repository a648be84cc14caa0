/*
 * Tests split_rxn_components, which reads the reactant and product counts from the RXN counts line
 * and then cuts the text after each "$MOL" into one StringList per component. Components are taken
 * by position, so blocks past the counted ones, such as the agent here, are never read. Bad counts
 * lines fail with RangeError or ConvertError, and a component list that runs off the text fails
 * with ListError.
 */
#include "molecule/cgr_rxn_text.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace brisendal {
namespace {

// Two reactants, one product and an agent block that is not read.
constexpr const char* kRxnWithAgent = R"RXN($RXN

  prog

  2  1  1
$MOL
first
  x

  1  0  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
M  END
$MOL
second
  x

  1  0  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  2  0  0
M  CHG  1   1  -1
M  END
$MOL
product
  x

  0  0  0  0  0  0  0  0  0  0999 V2000
M  END
$MOL
agent
M  END
)RXN";

TEST(RxnComponents, CutByPositionAgentsNotRead) {
  const RxnComponents c = split_rxn_components(StringList::from_text(kRxnWithAgent));
  ASSERT_EQ(c.reactants.size(), 2u);
  ASSERT_EQ(c.products.size(), 1u);
  EXPECT_EQ(c.reactants[0][0], "first");
  // The component starts after its "$MOL" line: the name, two header lines, the counts line, one
  // atom line and "M  END" make 6.
  EXPECT_EQ(c.reactants[0].count(), 6);
  EXPECT_EQ(c.reactants[1][0], "second");
  EXPECT_EQ(c.reactants[1][5], "M  CHG  1   1  -1");
  EXPECT_EQ(c.reactants[1][6], "M  END");
  EXPECT_EQ(c.products[0][0], "product");
  EXPECT_EQ(c.products[0].count(), 5);
}

TEST(RxnComponents, BadCountsLineAndMissingEnd) {
  auto rxn_with_counts = [](const char* counts) {
    StringList rxn = StringList::from_text(kRxnWithAgent);
    // Index 4 of this text is the RXN counts line.
    rxn[4] = counts;
    return rxn;
  };
  // A counts line with only one count is too short and throws RangeError before any conversion
  // happens.
  EXPECT_THROW(split_rxn_components(rxn_with_counts("  2")), RangeError);
  try {
    split_rxn_components(rxn_with_counts("  2  x"));
    ADD_FAILURE();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  // Zero counts return empty lists without reading any "$MOL" block.
  const RxnComponents none = split_rxn_components(rxn_with_counts("  0  0"));
  EXPECT_TRUE(none.reactants.empty());
  EXPECT_TRUE(none.products.empty());
  // One product too many: the last component runs past the end of the list.
  try {
    split_rxn_components(rxn_with_counts("  2  3"));
    ADD_FAILURE();
  } catch (const ListError& e) {
    EXPECT_STREQ(e.what(), "List index (30) out of bounds");
  }
}

}  // namespace
}  // namespace brisendal
