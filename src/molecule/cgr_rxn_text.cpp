#include "molecule/cgr_rxn_text.h"

#include <string>

#include "common/convert.h"
#include "common/error.h"

namespace brisendal {

namespace {

// The pieces of a text cut at blanks, empty pieces dropped.
std::vector<std::string> blank_pieces(const std::string& line) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : line) {
    if (c == ' ') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Reads one component starting at its marker line `line`; leaves `line` on
// the line after its "M  END".
StringList read_component(const StringList& rxn, long long& line) {
  ++line;  // the component marker
  StringList molfile;
  for (;;) {
    const std::string& text = rxn[line++];
    molfile.add(text);
    if (text == "M  END") return molfile;
  }
}

}  // namespace

RxnComponents split_rxn_components(const StringList& rxn) {
  const std::vector<std::string> counts = blank_pieces(rxn[4]);
  if (counts.size() < 2) {
    throw RangeError("RXN counts line 5 has " + std::to_string(counts.size()) + " piece(s), 2 needed");
  }
  const std::int32_t reactant_count = to_int32(counts[0]);
  const std::int32_t product_count = to_int32(counts[1]);
  RxnComponents components;
  long long line = 5;
  for (std::int32_t i = 0; i < reactant_count; ++i) components.reactants.push_back(read_component(rxn, line));
  for (std::int32_t i = 0; i < product_count; ++i) components.products.push_back(read_component(rxn, line));
  return components;
}

}  // namespace brisendal
