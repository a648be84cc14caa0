/*
 * Loads colour data from an SDF record into a TMoleculeFrg. Atom colour terms go through
 * colour_field_lines::collect, ring bonds have their flag and text marked from the circuit arcs,
 * and a bond colour field labels bonds by their number in the molfile bond block. Bond colours
 * read the counts line at index 3 and the bond lines by fixed columns.
 */
#include "molecule/colour_fields.h"

#include "common/console.h"
#include "common/convert.h"
#include "common/split.h"
#include "molecule/molecule_frg.h"

namespace brisendal {
namespace colour_field_lines {

int key_line(const StringList& lines, std::string_view name) {
  return lines.index_of(">  <" + std::string(name) + ">");
}

std::string trimmed(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return std::string(text.substr(b, e - b));
}

void collect(const StringList& lines, const StringList& terms, StringList& keys, StringTable& table) {
  table.clear();
  keys.clear();
  for (const std::string& term : terms) {
    if (term == "Default") {
      keys.add("Default");
    } else {
      const int key = key_line(lines, term);
      if (key > 0) {
        int number = 0;
        for (long long i = key + 1;; ++i) {
          const std::string& line = lines[i];
          if (line.compare(0, 4, ">  <") == 0 || line.compare(0, 4, "$$$$") == 0) break;
          std::string value = trimmed(line);
          if (value.empty()) continue;
          ++number;
          std::string name = term + "_" + std::to_string(number);
          keys.add(name);
          table.add(name, std::move(value));
        }
      }
    }
    if (keys.empty()) {
      console_line(kAtomColourMissing);
      throw EColourField(std::string(kAtomColourMissing) + " (\"" + term + "\")");
    }
  }
}

}  // namespace colour_field_lines

void TMoleculeFrg::LOADSDFFIELD(const StringList& SDFSTR, const StringList& PRPSTR, StringList& MSSTR,
                                StringTable& STRHASH) const {
  colour_field_lines::collect(SDFSTR, PRPSTR, MSSTR, STRHASH);
}

void TMoleculeFrg::ANNOTATECYCLEBND(bool BRESET) {
  TARCBOOL CIRCUIT;
  GETCIRCUITSEDGES(CIRCUIT);
  for (ARCNUM a = 1; a <= M; ++a) {
    RBond* r = GETBOND(a);
    if (r == nullptr) continue;
    // This byte is the ring flag: it is set to 1 when the bond is first met on a ring and to 0
    // when the bond is off every ring, so repeated calls add no second dot.
    std::uint8_t& ring = r->I[FOFFCIRCUITBD];
    if (!CIRCUIT[a]) {
      ring = 0;
    } else if (ring == 0) {
      // First met on a ring since loading: its text changes once, here.
      ring = 1;
      // With BRESET the text is rebuilt from the bond type B; otherwise a dot is appended, so "2"
      // becomes "2.".
      r->S = BRESET ? INTTOBONDSYMBOL(r->B) : r->S + ".";
    }
  }
}

void TMoleculeFrg::LOADSDFFIELDBDCOLOR(const StringList& SDFSTR, std::string_view PRPSTR) {
  if (PRPSTR.empty() || PRPSTR == "Default") return;
  // The counts line holds atoms in columns 1-3 and bonds in columns 4-6; the 4 passed is that
  // line's 1-based number for error text.
  const std::int32_t atoms = INT_READPOS(SDFSTR[3], 1, 3, 4);
  const std::int32_t bonds = INT_READPOS(SDFSTR[3], 4, 3, 4);
  const int key = colour_field_lines::key_line(SDFSTR, PRPSTR);
  if (key < 0) {
    console_line(kBondColourMissing);
    throw EColourField(std::string(kBondColourMissing) + " (\"" + std::string(PRPSTR) + "\")");
  }
  // Only the line right after the header is read. Its first comma item is skipped, and each later
  // item is a bond number, a colon and a label: "x,2:A,5:B" labels bonds 2 and 5.
  const std::vector<std::string> items = loose_split(SDFSTR[key + 1], ',');
  for (std::size_t i = 1; i < items.size(); ++i) {
    const StringList parts(loose_split(items[i], ':'));
    const std::string& number = parts[0];
    const auto n = try_parse_int<std::int32_t>(number);
    if (!n) throw ConvertError("\"" + number + "\" is an invalid integer");
    const std::string& label = parts[1];
    // An item that names no bond of the molfile has nowhere to go.
    if (*n < 1 || *n > bonds) continue;
    // Bond lines follow three header lines, the counts line and the atom block, so with 5 atoms
    // bond 1 is at index 9. Its end atoms come from columns 1-3 and 4-6.
    const long long line = static_cast<long long>(atoms) + 3 + *n;
    const std::int32_t t = INT_READPOS(SDFSTR[line], 1, 3, static_cast<int>(line + 1));
    const std::int32_t h = INT_READPOS(SDFSTR[line], 4, 3, static_cast<int>(line + 1));
    check_range(t, 0, NODE_LAST, "bond colour atom");
    check_range(h, 0, NODE_LAST, "bond colour atom");
    RBond* bond = FINDBOND(t, h);
    if (bond != nullptr) bond->S = label;
  }
}

}  // namespace brisendal
