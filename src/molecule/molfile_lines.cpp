/*
 * Builds the fixed-column text of V2000 molfile lines for the CGR writer: the counts line, atom
 * and bond lines, property lines and the four lines of each data S-group. Every number is
 * formatted through fixed_int or fixed_coordinate. These raise EMolfileWrite, with a message built
 * by too_wide, whenever the text is wider than its field, so a line is either laid out exactly or
 * not produced. The S-group value goes through group_text and is the one field written without a
 * width check.
 */
#include "molecule/molfile_lines.h"

#include <algorithm>
#include <cmath>

#include "common/convert.h"

namespace brisendal::molfile_lines {

namespace {

// The fixed tail of every "M  SDD" line, shared by atom and bond groups.
constexpr std::string_view kGroupDisplay = "    DAU   ALL  0       0";

std::string too_wide(std::string_view what, std::string_view value, int width) {
  return "CGR molfile writer: " + std::string(what) + " " + std::string(value) +
         " does not fit in " + std::to_string(width) + " columns";
}

// The label text of a data S-group, right-justified in 4 columns. It is the
// last field of its line, so a longer text (an isotope change of 100 or more,
// "i-114") is written whole: it shifts nothing, and the reader takes columns
// 12-14 of it as of any other.
std::string group_text(std::string_view text) { return format_text(text, 4, false); }

}  // namespace

std::string fixed_int(long long value, int width, std::string_view what) {
  std::string s = format_int(value, width);
  // The length is checked after formatting, because the text can come back longer than width; for
  // example, 1000 in a width of 3 needs four columns and is refused.
  if (static_cast<int>(s.size()) > width) throw EMolfileWrite(too_wide(what, s, width));
  return s;
}

std::string fixed_coordinate(double value, std::string_view what) {
  // Non-finite values are refused before formatting. Ten columns with four decimals hold
  // -9999.9999 up to 99999.9999; -12345.0 becomes "-12345.0000", eleven characters, and is
  // refused.
  if (!std::isfinite(value)) throw EMolfileWrite("CGR molfile writer: " + std::string(what) + " is not a finite number");
  std::string s = format_fixed(value, 4, 10);
  if (s.size() > 10) throw EMolfileWrite(too_wide(what, s, 10));
  return s;
}

std::string counts_line(long long atoms, long long bonds) {
  return fixed_int(atoms, 3, "atom count") + fixed_int(bonds, 3, "bond count") +
         "  0  0  0  0             999 V2000";
}

std::string atom_line(double x, double y, double z, std::string_view symbol, long long charge_code,
                      long long map) {
  // The symbol is checked before it is padded to 3 columns.
  if (symbol.size() > 3) throw EMolfileWrite(too_wide("atom symbol", symbol, 3));
  std::string line;
  // Ten columns for each of the three coordinates, a space, 3 for the symbol, 2, 3 for the charge,
  // 21 zero columns, 3 for the map and 6 more give 69.
  line.reserve(69);
  line += fixed_coordinate(x, "x coordinate");
  line += fixed_coordinate(y, "y coordinate");
  line += fixed_coordinate(z, "z coordinate");
  line += ' ';
  line += format_text(symbol, 3, true);
  line += " 0";
  line += fixed_int(charge_code, 3, "charge code");
  line += "  0  0  0  0  0  0  0";
  line += fixed_int(map, 3, "atom map number");
  line += "  0  0";
  return line;
}

std::string bond_line(long long first, long long second, long long type, long long stereo,
                      long long topology) {
  return fixed_int(first, 3, "bond atom") + fixed_int(second, 3, "bond atom") +
         fixed_int(type, 3, "bond type") + fixed_int(stereo, 3, "bond stereo") + "  0" +
         fixed_int(topology, 3, "bond topology") + "  0";
}

std::vector<std::string> property_lines(std::string_view keyword,
                                        const std::vector<std::pair<long long, long long>>& entries) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < entries.size()) {
    // Entries are taken 8 at a time, so 19 entries give lines of 8, 8 and 3. i advances in the
    // inner loop, so the outer loop ends once every entry is written.
    const std::size_t n = std::min<std::size_t>(8, entries.size() - i);
    std::string line(keyword);
    line += fixed_int(static_cast<long long>(n), 3, "entry count");
    for (std::size_t k = 0; k < n; ++k, ++i) {
      line += fixed_int(entries[i].first, 4, "atom number");
      line += fixed_int(entries[i].second, 4, "property value");
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string sgroup_types_line(long long n) {
  std::string line = "M  STY" + fixed_int(n, 3, "S-group count");
  // Each group adds 8 columns, its number in 4 followed by " DAT"; n = 0 leaves only the keyword
  // and a count of 0.
  for (long long k = 1; k <= n; ++k) line += fixed_int(k, 4, "S-group number") + " DAT";
  return line;
}

std::vector<std::string> atom_group_lines(long long k, long long atom, double x, double y,
                                          std::string_view text) {
  const std::string kk = fixed_int(k, 4, "S-group number");
  // "M  SED" and the 4-column group number end at column 10, so a text of up to 4 characters fills
  // columns 11-14.
  return {
      "M  SAL" + kk + "  1" + fixed_int(atom, 4, "S-group atom"),
      "M  SDT" + kk + " dynatom",
      "M  SDD" + kk + " " + fixed_coordinate(x + 0.5, "S-group x") +
          fixed_coordinate(y + 0.5, "S-group y") + std::string(kGroupDisplay),
      "M  SED" + kk + group_text(text),
  };
}

std::vector<std::string> bond_group_lines(long long k, long long first, long long second,
                                          double x, double y, std::string_view text) {
  const std::string kk = fixed_int(k, 4, "S-group number");
  return {
      "M  SAL" + kk + "  2" + fixed_int(first, 4, "S-group atom") +
          fixed_int(second, 4, "S-group atom"),
      "M  SDT" + kk + " dynbond",
      "M  SDD" + kk + " " + fixed_coordinate(x, "S-group x") + fixed_coordinate(y, "S-group y") +
          std::string(kGroupDisplay),
      "M  SED" + kk + group_text(text),
  };
}

}  // namespace brisendal::molfile_lines
