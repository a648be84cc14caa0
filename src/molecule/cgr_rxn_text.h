#pragma once

#include <vector>

#include "common/string_list.h"

namespace brisendal {

// The component molfiles of an RXN line list, cut by position: line 4 gives
// the reactant and product counts (split at blanks, empty pieces dropped);
// each component is a marker line, not tested, then its molfile from the next
// line through the first line that is exactly "M  END". Lines after the last
// product (agents) are not read.
struct RxnComponents {
  std::vector<StringList> reactants;
  std::vector<StringList> products;
};

// Raises RangeError when line 4 has fewer than two pieces, ConvertError when a
// count is not a decimal integer, ListError when a component runs past the end
// of the list without its "M  END" line.
RxnComponents split_rxn_components(const StringList& rxn);

}  // namespace brisendal
