/*
 * Defines the code tables declared in code_tables.h and the converters between texts and codes.
 * Each table is a CodeTable whose operator[] range-tests the index and reports a bad one through
 * throw_code_index; PropertyArray reports its bad indexes through throw_property_index. The
 * converters for atom, stereo and bond texts share one linear search, first_match. They write a
 * console warning through lookup when the result is the table's last code. The dynamic-atom and
 * field-name converters search on their own and write no warning.
 */
#include "molecule/code_tables.h"

#include <string>

#include "common/console.h"
#include "common/string_list.h"

namespace brisendal {

// Raised by CodeTable::operator[]; the message names the table and the bad index.
void throw_code_index(const char* table, long long index) {
  throw RangeError(std::string(table) + " index " + std::to_string(index));
}

// Raised by PropertyArray accesses; the message gives the index and the array size.
void throw_property_index(long long index, std::size_t size) {
  throw RangeError("property index " + std::to_string(index) + " of " + std::to_string(size));
}

// constinit makes these tables constant-initialised, so static initialisers in other files can
// already read them.
constinit const CodeTable<std::string_view, 1, 105> ATOMSYMBOL("ATOMSYMBOL", {{
    "H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne",
    "Na", "Mg", "Al", "Si", "P", "S", "Cl", "Ar", "K", "Ca",
    "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y", "Zr",
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",
    "Sb", "Te", "I", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",
    "Lu", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",
    "Md", "No", "Lr", "*", "XX",
}});

// ATOMSYMBOLTOWEIGHT reads this table at the index ATOMSYMBOLTOINT returns, so an unrecognised
// symbol (105) gives -10.0 and "*" gives -1.0.
constinit const CodeTable<double, 1, 105> ATOMWEIGHT("ATOMWEIGHT", {{
    1.00794, 4.0026, 6.941, 9.01218, 10.81, 12.011, 14.0067, 15.9994, 18.998403, 20.179,
    22.98977, 24.3, 26.98154, 28.0855, 30.97376, 32.06, 35.453, 39.948, 39.0983, 40.08,
    44.9559, 47.88, 50.9415, 51.996, 54.938, 55.847, 58.9332, 58.69, 63.546, 65.38,
    69.72, 72.59, 74.9216, 78.96, 79.904, 83.8, 85.4678, 87.62, 88.9069, 91.22,
    92.9064, 95.94, 98.0, 101.07, 102.9055, 106.42, 107.8682, 112.41, 114.82, 118.69,
    121.75, 127.6, 126.9045, 131.29, 132.9054, 137.33, 138.9055, 140.12, 140.9077, 144.24,
    145.0, 150.36, 151.96, 157.25, 158.9254, 162.5, 164.9304, 167.26, 168.9342, 173.04,
    174.967, 178.49, 180.9479, 183.85, 186.207, 190.2, 192.22, 195.08, 196.9665, 200.59,
    204.383, 207.2, 208.9804, 209.0, 210.0, 222.0, 223.0, 226.0254, 227.0278, 232.0381,
    231.0359, 238.0289, 237.0482, 244.0, 243.0, 247.0, 247.0, 251.0, 252.0, 257.0,
    258.0, 259.0, 260.0, -1.0, -10.0,
}});

constinit const CodeTable<std::string_view, 0, 51> STEREOSYMBOL("STEREOSYMBOL", {{
    "", "n", "u", "m", "c", "e", "z", "s", "a", "n>u",
    "n>c", "n>e", "n>z", "n>s", "n>a", "u>n", "u>c", "u>e", "u>z", "u>s",
    "u>a", "c>n", "c>u", "c>e", "c>z", "c>s", "c>a", "e>n", "e>u", "e>c",
    "e>z", "e>s", "e>a", "z>n", "z>u", "z>c", "z>e", "z>s", "z>a", "s>n",
    "s>u", "s>c", "s>e", "s>z", "s>a", "a>n", "a>u", "a>c", "a>e", "a>z",
    "a>s", "ss",
}});

constinit const CodeTable<std::string_view, 0, 15> DYNATOMSYMBOL("DYNATOMSYMBOL", {{
    "", "c+1", "c-1", "c+2", "c-2", "r+1", "r-1", "r+2", "r-2", "i+1",
    "i-1", "i+2", "i-2", "i+3", "i-3", "dXX",
}});

// The text "c" is at both 14 and 18; BONDSYMBOLTOINT("c") always gives 14 because the first match
// wins.
constinit const CodeTable<std::string_view, 1, 99> BONDSYMBOL("BONDSYMBOL", {{
    "-", "=", "+", "*", "5", "6", "7", "?", "_", ".",
    ":", "#", "h", "c", "n", "u", "m", "c", "e", "z",
    "s", "a", "0>1", "0>2", "0>3", "0>4", "0>c", "0>h", "1>0", "2>0",
    "3>0", "4>0", "c>0", "h>0", "1>2", "1>3", "1>4", "1>c", "1>h", "2>1",
    "2>3", "2>4", "2>c", "3>1", "3>2", "3>4", "3>c", "4>1", "4>2", "4>3",
    "c>1", "c>2", "c>3", "c>4", "h>1", "n>u", "n>c", "n>e", "n>z", "n>s",
    "n>a", "u>n", "u>c", "u>e", "u>z", "u>s", "u>a", "c>n", "c>u", "c>e",
    "c>z", "c>s", "c>a", "e>n", "e>u", "e>c", "e>z", "e>s", "e>a", "z>n",
    "z>u", "z>c", "z>e", "z>s", "z>a", "s>n", "s>u", "s>c", "s>e", "s>z",
    "s>a", "a>n", "a>u", "a>c", "a>e", "a>z", "a>s", "0", "YY",
}});

namespace {

// Walks the table from its lowest index; the last index when nothing before
// it matched (whether or not the last entry itself matches).
template <typename Table>
int first_match(const Table& table, std::string_view text) {
  int i = Table::LOW;
  while (i < Table::HIGH && table[i] != text) ++i;
  return i;
}

// Indexed by the EDynWrd value, so the order must follow the enum; the name for UNK sits at 12.
constexpr std::array<std::string_view, 13> EDYNWRD_NAMES = {
    "extrabond",  "dynbond",     "dynbondstereo", "bondstereo", "atomstereo",
    "atomcharge", "atomradical", "atomisotope",   "dyncharge",  "dynradical",
    "dynisotope", "dynatom",     "UNK"};

// first_match, with the warning line "<warning> STR." when the result is the
// table's last code.
template <typename Table>
std::uint8_t lookup(const Table& table, std::string_view text, std::string_view warning) {
  const int code = first_match(table, text);
  // This also fires for a text equal to the last entry: ATOMSYMBOLTOINT("XX") returns 105 and
  // writes "WARNING: unable to parse atom XX.".
  if (code == Table::HIGH) {
    std::string line(warning);
    line.append(text);
    line += '.';
    console_line(line);
  }
  // The highest HIGH of the tables passed here is 105, so the code fits the byte.
  return static_cast<std::uint8_t>(code);
}

}  // namespace

TZ ATOMSYMBOLTOINT(std::string_view STR) {
  return lookup(ATOMSYMBOL, STR, "WARNING: unable to parse atom ");
}

// "Cl" gives index 17 and weight 35.453.
double ATOMSYMBOLTOWEIGHT(std::string_view STR) { return ATOMWEIGHT[ATOMSYMBOLTOINT(STR)]; }

TST ATOMSTEREOTOINT(std::string_view STR) {
  return lookup(STEREOSYMBOL, STR, "WARNING: unable to parse stereo key word ");
}

TB BONDSYMBOLTOINT(std::string_view STR) {
  return lookup(BONDSYMBOL, STR, "WARNING: impossible to parse bond ");
}

std::string INTTOBONDSYMBOL(TB B) {
  // Indexing comes first, so a code outside 1..99 raises RangeError before any warning.
  const std::string text(BONDSYMBOL[B]);
  if (B == BMAX) console_line("WARNING: an unknown bond was found");
  return text;
}

TDZ DYNATOMSYMBOLTOINT(std::string_view STR) {
  // The loop stops before DZMAX, so "dXX" itself is never matched; it maps to 15 like any unknown
  // text.
  for (int i = DZMIN; i < DZMAX; ++i) {
    if (DYNATOMSYMBOL[i] == STR) return static_cast<TDZ>(i);
  }
  return DZMAX;
}

std::string INTTODYNATOMSYMBOL(TDZ DZ) { return std::string(DYNATOMSYMBOL[DZ]); }

EDynWrd STRINGTOEDYNWRD(std::string_view S) {
  // The loop ends before UNK, so the text "UNK" reaches UNK through the fallback and not through a
  // match; "DynBond" gives dynbond.
  for (int i = 0; i < static_cast<int>(EDynWrd::UNK); ++i) {
    if (iequals(S, EDYNWRD_NAMES[static_cast<std::size_t>(i)])) return static_cast<EDynWrd>(i);
  }
  return EDynWrd::UNK;
}

std::string_view EDYNWRDTOSTRING(EDynWrd E) {
  const auto i = static_cast<std::int32_t>(E);
  check_range(i, 0, static_cast<std::int32_t>(EDynWrd::UNK), "EDynWrd");
  // The name table holds 13 entries, 0..12, so UNK has the name "UNK".
  return EDYNWRD_NAMES[static_cast<std::size_t>(i)];
}

}  // namespace brisendal
