/*
 * Reads V2000 molfile lines into a TMoleculeBase in three stages that read_molfile runs in a fixed
 * order. read_blocks sets the record lengths and reads the counts line and the atom and bond
 * blocks. It then builds the forward-star lists HEAD/SUCC with two arcs per kept bond.
 * apply_property_lines next overwrites charge, radical and isotope bytes from the M  CHG/RAD/ISO
 * lines, and apply_sgroups finally rewrites bond codes and dynamic atom bytes from the S-group
 * records. The later stages look atoms up by number, so they need the atom table read_blocks
 * fills, and any failure clears the whole molecule.
 */
#include "molecule/molfile_reader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/convert.h"
#include "common/error.h"
#include "fragment/charge_code.h"
#include "molecule/graph.h"

namespace brisendal::molfile_reader {

namespace {

constexpr int COUNTS_LINE = 3;

// A byte field: 0..255, else RangeError naming the field and its line.
std::uint8_t byte_field(std::string_view line, int bgn, int line_no, const char* what) {
  // Reads the three columns from column bgn (callers count columns from 1) and checks the range
  // before narrowing, so 256 raises a RangeError instead of wrapping to 0.
  const std::int32_t v = TMoleculeBase::INT_READPOS(line, bgn, 3, line_no);
  if (v < 0 || v > 255) {
    throw RangeError(std::string(what) + " " + std::to_string(v) + " on line " +
                     std::to_string(line_no));
  }
  return static_cast<std::uint8_t>(v);
}

// An atom number of a bond line, property line or S-group: 0..334, else RangeError.
Node atom_number(std::int32_t v, const char* what, int line_no) {
  // Atom 0 and numbers above NX pass this check; the callers deal with them: read_blocks gives
  // such a bond no arc, and apply_property_line finds no atom and fails.
  if (v < 0 || v > NODE_LAST) {
    throw RangeError(std::string(what) + " " + std::to_string(v) + " on line " +
                     std::to_string(line_no));
  }
  return static_cast<Node>(v);
}

// Sizes the real and byte arrays from the record lengths read_blocks sets first (3 reals,
// slots.FATISZE bytes), so the slot offsets read_atom writes to fall inside them.
std::unique_ptr<RAtom> new_atom(const TMoleculeBase& mol) {
  auto a = std::make_unique<RAtom>();
  a->P.resize(static_cast<std::size_t>(mol.APRPSZE()));
  a->I.resize(static_cast<std::size_t>(mol.ABYTSZE()));
  return a;
}

// Bonds hold no reals and slots.FBDISZE bytes; read_blocks hands the same shared pointer to both
// arcs of a bond.
std::shared_ptr<RBond> new_bond(const TMoleculeBase& mol) {
  auto b = std::make_shared<RBond>();
  b->P.resize(static_cast<std::size_t>(mol.BPRPSZE()));
  b->I.resize(static_cast<std::size_t>(mol.BBYTSZE()));
  return b;
}

void read_atom(RAtom& a, const RPropertySlots& slots, const std::string& line, int line_no) {
  // x, y and z come from three 10-column fields, the symbol from columns 32..34, and the element
  // number Z is derived from that symbol.
  a.P[0] = TMoleculeBase::DBL_READPOS(line, 1, 10, line_no);
  a.P[1] = TMoleculeBase::DBL_READPOS(line, 11, 10, line_no);
  a.P[2] = TMoleculeBase::DBL_READPOS(line, 21, 10, line_no);
  a.S = TMoleculeBase::STR_READPOS(line, 32, 3);
  a.Z = ATOMSYMBOLTOINT(a.S);
  // The charge column holds a charge code, not a charge; an M  CHG line for the same atom
  // overwrites it later.
  a.I[slots.FOFFFORMALCHARGE] = byte_field(line, 37, line_no, "atom charge code");
  a.I[slots.FOFFSETSTEREOAT] = byte_field(line, 40, line_no, "atom stereo parity");
  a.I[slots.FOFFSETMARKAT] = byte_field(line, 55, line_no, "atom mark");
  a.I[slots.FOFFATOMMAP] = byte_field(line, 61, line_no, "atom map number");
}

void read_bond(RBond& b, const RPropertySlots& slots, const std::string& line, int line_no) {
  b.T = TMoleculeBase::INT_READPOS(line, 1, 3, line_no);
  b.H = TMoleculeBase::INT_READPOS(line, 4, 3, line_no);
  // INTTOTB needs both the type (columns 7..9) and the value in columns 19..21; its RangeError is
  // replaced so that the message names the line.
  const std::int32_t rc = TMoleculeBase::INT_READPOS(line, 19, 3, line_no);
  const std::int32_t type = TMoleculeBase::INT_READPOS(line, 7, 3, line_no);
  try {
    b.B = TMoleculeBase::INTTOTB(type, rc);
  } catch (const RangeError&) {
    throw RangeError("bond type " + std::to_string(type) + " on line " + std::to_string(line_no));
  }
  // The symbol is looked up from the converted code, so it matches b.B even when the type and
  // column-19 value combine into another code.
  b.S = BONDSYMBOL[b.B];
  b.I[slots.FOFFSETMARKBD] = byte_field(line, 13, line_no, "bond mark");
  b.I[slots.FOFFSETSTEREOBD] = byte_field(line, 10, line_no, "bond stereo");
  b.I[slots.FOFFSETTOPOLBD] = byte_field(line, 16, line_no, "bond topology");
}

// One arc x -> y of bond `bond` (the bond's index in file order).
struct ArcEntry {
  Node x;
  Node y;
  // Bond line number from 1, used to pick the last duplicate and to index read_blocks' bonds
  // table.
  int bond;
};

// The arcs as the row-by-row scan of an atom-pair table gives them: rows x in
// ascending order, targets y in ascending order within a row, and for a pair
// named by several bond lines the last of them.
std::vector<ArcEntry> arcs_of(std::vector<ArcEntry> entries) {
  // With bond as the third key, the duplicates of a pair lie in file order, so the last of each
  // run is the latest bond line. Example: bonds 2 and 5 both join atoms 1 and 3; (1,3,2),(1,3,5)
  // keep only (1,3,5), likewise (3,1,5), and bond 2 gets no arc.
  std::sort(entries.begin(), entries.end(), [](const ArcEntry& a, const ArcEntry& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.bond < b.bond;
  });
  std::vector<ArcEntry> arcs;
  arcs.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool last_of_pair = i + 1 == entries.size() || entries[i + 1].x != entries[i].x ||
                              entries[i + 1].y != entries[i].y;
    if (last_of_pair) arcs.push_back(entries[i]);
  }
  return arcs;
}

bool contains(std::string_view line, std::string_view tag) {
  return line.find(tag) != std::string_view::npos;
}

// The zig-zag code of the signed number written in an S-group value from its
// second character on (at most four characters).
std::uint8_t sgroup_change(const RSAL& g) {
  // substr(1, 4) takes characters 2..5; the first character is the letter apply_atom_group tests.
  const std::string number = g.AWORD.size() > 1 ? g.AWORD.substr(1, 4) : std::string();
  const auto d = try_parse_int<std::int32_t>(number);
  if (!d) {
    throw EMolfileRead("Cannot read '" + number + "' of the S-group value '" + g.AWORD +
                       "' as an integer in the S-group on line " + std::to_string(g.LINE));
  }
  return ZIGZAGCODE(*d);
}

void apply_atom_group(TMoleculeBase& mol, const RPropertySlots& slots, const RSAL& g) {
  // A number GETATOM does not resolve skips the group silently, before its value is checked.
  RAtom* a = mol.GETATOM(g.ALIST[1]);
  if (a == nullptr) return;
  if (g.AWORD.empty()) {
    throw RangeError("empty value of the one-atom S-group on line " + std::to_string(g.LINE));
  }
  const char first = g.AWORD[0];
  // A first character outside a..z marks the value unknown: the targeted field gets 255 (or the
  // symbol XX), and groups of other types change nothing.
  const bool unknown = first < 'a' || first > 'z';
  // Set only for the three dynamic-change types; it stays null for atomstereo, dynatom and every
  // other type.
  std::uint8_t* change_slot = nullptr;
  switch (g.ETYPE) {
    case EDynWrd::dyncharge: change_slot = &a->I[slots.FOFFDYNCHARGE]; break;
    case EDynWrd::dynradical: change_slot = &a->I[slots.FOFFDYNRADICAL]; break;
    case EDynWrd::dynisotope: change_slot = &a->I[slots.FOFFDYNISOTOPE]; break;
    default: break;
  }
  if (unknown) {
    if (g.ETYPE == EDynWrd::atomstereo) {
      a->I[slots.FOFFSETSTEREOAT] = 255;
    } else if (g.ETYPE == EDynWrd::dynatom) {
      a->S = "XX";
    } else if (change_slot != nullptr) {
      *change_slot = 255;
    }
    return;
  }
  if (g.ETYPE == EDynWrd::atomstereo) {
    a->I[slots.FOFFSETSTEREOAT] = ATOMSTEREOTOINT(g.AWORD);
  } else if (g.ETYPE == EDynWrd::dynatom) {
    const TDZ dz = DYNATOMSYMBOLTOINT(g.AWORD);
    a->I[slots.FOFFDYNATM] = dz;
    // The dynamic-atom suffix is appended, keeping the element symbol from the atom block in
    // front.
    a->S = a->S + DYNATOMSYMBOL[dz];
  } else {
    // The number is read whatever the field; only the three dynamic changes keep it.
    const std::uint8_t code = sgroup_change(g);
    if (change_slot != nullptr) *change_slot = code;
  }
}

}  // namespace

std::string parse_generic_message(std::string_view line) {
  return "ERROR LoadSDFAGroup/ParseGeneric: improperly formated line in the SDF: " +
         std::string(line);
}

void read_blocks(TMoleculeBase& mol, const RPropertySlots& slots, const StringList& lines) {
  // Record lengths come first, because new_atom and new_bond size every record from them.
  mol.APRPSZE(3);
  mol.ABYTSZE(slots.FATISZE);
  mol.BPRPSZE(0);
  mol.BBYTSZE(slots.FBDISZE);
  mol.MOLNAME(lines[0]);
  mol.NX = 0;
  mol.NY = 0;
  mol.M = 0;

  const std::string& counts = lines[COUNTS_LINE];
  const int counts_no = COUNTS_LINE + 1;
  const std::int32_t atom_count = TMoleculeBase::INT_READPOS(counts, 1, 3, counts_no);
  const std::int32_t bond_count = TMoleculeBase::INT_READPOS(counts, 4, 3, counts_no);
  // The forward-star lists need the sentinel HEAD[NX + 1], so at most MAXNODE atoms.
  if (atom_count < 0 || atom_count > MAXNODE) {
    throw RangeError("atom count " + std::to_string(atom_count) + " on line " +
                     std::to_string(counts_no) + ", at most " + std::to_string(MAXNODE));
  }
  if (bond_count < 0 || bond_count > static_cast<std::int32_t>(ARCNUM_LAST)) {
    throw RangeError("bond count " + std::to_string(bond_count) + " on line " +
                     std::to_string(counts_no));
  }
  mol.NX = static_cast<Node>(atom_count);
  // M holds the bond count only until the arcs are built; it ends as the arc count.
  mol.M = static_cast<ARCNUM>(bond_count);

  for (int k = 1; k <= atom_count; ++k) {
    const int index = COUNTS_LINE + k;
    auto atom = new_atom(mol);
    read_atom(*atom, slots, lines[index], index + 1);
    mol.SETATOM(k, std::move(atom));
  }

  // Slot 0 is unused so that bonds[k] is bond line k, matching ArcEntry::bond.
  std::vector<std::shared_ptr<RBond>> bonds(static_cast<std::size_t>(bond_count) + 1);
  std::vector<ArcEntry> entries;
  entries.reserve(2 * static_cast<std::size_t>(bond_count));
  for (int k = 1; k <= bond_count; ++k) {
    const int index = COUNTS_LINE + atom_count + k;
    auto bond = new_bond(mol);
    read_bond(*bond, slots, lines[index], index + 1);
    // A number below 0 or above NODE_LAST aborts the read; 0 or a number between NX and NODE_LAST
    // only costs the bond its arcs, and the line is still read and checked in full.
    const Node t = atom_number(bond->T, "bond atom", index + 1);
    const Node h = atom_number(bond->H, "bond atom", index + 1);
    // A bond naming atom 0 or an atom beyond NX gets no arc; nor does a bond
    // from an atom to itself, which the forward-star lists cannot hold.
    if (t >= 1 && t <= atom_count && h >= 1 && h <= atom_count && t != h) {
      entries.push_back({t, h, k});
      entries.push_back({h, t, k});
    }
    bonds[static_cast<std::size_t>(k)] = std::move(bond);
  }

  const std::vector<ArcEntry> arcs = arcs_of(std::move(entries));
  std::size_t next = 0;
  ARCNUM a = 0;
  // Arcs come sorted by x, so one pass gives each atom its run. Example: 3 atoms, bonds 1-2 and
  // 2-3 give arcs 1:1->2, 2:2->1, 3:2->3, 4:3->2, so HEAD[1..4] = 1, 2, 4, 5 and M = 4. An atom
  // with no bonds gets HEAD[x] = HEAD[x+1].
  for (int x = 1; x <= atom_count; ++x) {
    mol.HEAD[x] = a + 1;
    while (next < arcs.size() && arcs[next].x == x) {
      ++a;
      mol.SUCC[a] = arcs[next].y;
      mol.SETBOND(a, bonds[static_cast<std::size_t>(arcs[next].bond)]);
      ++next;
    }
  }
  // The sentinel closes the last atom's range; NY is 0 here, so this is HEAD[NX+1].
  mol.HEAD[atom_count + mol.NY + 1] = a + 1;
  mol.M = a;
}

int next_property_line(const StringList& lines, int offset) {
  for (int j = offset;; ++j) {
    const std::string& line = lines[j];
    // A tag counts anywhere in the line. The tag test comes before the end test, so a tag on the
    // last line is still returned, while an M  END line without a tag ends the search.
    if (contains(line, "M  CHG") || contains(line, "M  RAD") || contains(line, "M  ISO")) return j;
    if (j == lines.count() - 1 || contains(line, "M  END")) return -1;
  }
}

void apply_property_line(TMoleculeBase& mol, const RPropertySlots& slots, std::string_view line,
                         EDynWrd kind, int line_no, EntryErrors errors) {
  // n is the entry count in columns 7..9. Each entry is 8 columns wide: the atom number, then the
  // value four columns later. Entry 2 reads its atom at column 19 and its value at column 23.
  const std::int32_t n = TMoleculeBase::INT_READPOS(line, 7, 3, line_no);
  // Entries are applied one at a time, so a failing entry leaves the earlier ones written until
  // read_molfile clears the molecule.
  for (std::int32_t k = 1; k <= n; ++k) {
    const int column = 11 + 8 * (k - 1);
    try {
      const Node atom_no =
          atom_number(TMoleculeBase::INT_READPOS(line, column, 3, line_no), "property atom", line_no);
      const std::int32_t value = TMoleculeBase::INT_READPOS(line, column + 4, 3, line_no);
      RAtom* atom = atom_no >= 1 && atom_no <= mol.NX ? mol.GETATOM(atom_no) : nullptr;
      if (atom == nullptr) throw Error(parse_generic_message(line));
      switch (kind) {
        case EDynWrd::atomcharge:
          atom->I[slots.FOFFFORMALCHARGE] = UNCONVERTFORMALCHARGE(value);
          break;
        case EDynWrd::atomradical:
          // Radical and isotope keep only the low byte: isotope 300 is stored as 44.
          atom->I[slots.FOFFRADICALAT] = static_cast<std::uint8_t>(value & 0xFF);
          break;
        case EDynWrd::atomisotope:
          atom->I[slots.FOFFISOTOPEAT] = static_cast<std::uint8_t>(value & 0xFF);
          break;
        default:
          break;
      }
    } catch (const EMolfileRead&) {
      throw;
    } catch (const Error&) {
      // In trapped mode any other Error is replaced by the generic message; otherwise it passes
      // with its own text.
      if (errors == EntryErrors::trapped) throw Error(parse_generic_message(line));
      throw;
    }
  }
}

void apply_property_lines(TMoleculeBase& mol, const RPropertySlots& slots, const StringList& lines,
                          EntryErrors errors) {
  int i = next_property_line(lines, 0);
  // A tag on the name line switches every property line off.
  if (i == 0 || i == -1) return;
  // Each pass applies one tagged line and searches on from the next; the loop ends through the -1
  // return.
  while (i < lines.count()) {
    const std::string& line = lines[i];
    // A line with several tags counts as CHG first, then RAD; any other line reaching here holds M
    // ISO.
    const EDynWrd kind = contains(line, "M  CHG")   ? EDynWrd::atomcharge
                         : contains(line, "M  RAD") ? EDynWrd::atomradical
                                                    : EDynWrd::atomisotope;
    apply_property_line(mol, slots, line, kind, i + 1, errors);
    i = next_property_line(lines, i + 1);
    if (i == -1) return;
  }
}

void apply_sgroups(TMoleculeBase& mol, const RPropertySlots& slots,
                   const std::vector<RSAL>& groups) {
  for (const RSAL& g : groups) {
    // Two-atom groups carry a bond symbol and one-atom groups an atom change; groups of any other
    // size are skipped.
    if (g.ASIZE == 2) {
      // The code is read even when no bond joins the two atoms, so a bad symbol fails the read
      // either way. The stored symbol is rebuilt from the code, not copied from the group text.
      const TB code = BONDSYMBOLTOINT(g.AWORD);
      if (RBond* b = mol.FINDBOND(g.ALIST[1], g.ALIST[2])) {
        b->B = code;
        b->S = INTTOBONDSYMBOL(code);
      }
    } else if (g.ASIZE == 1) {
      apply_atom_group(mol, slots, g);
    }
  }
}

void read_molfile(TMoleculeBase& mol, const RPropertySlots& slots, const StringList& lines,
                  EntryErrors errors) {
  try {
    // The order matters: property lines overwrite the atom-block charge code, and the S-groups
    // look up atoms and bonds that read_blocks created.
    read_blocks(mol, slots, lines);
    apply_property_lines(mol, slots, lines, errors);
    apply_sgroups(mol, slots, mol.LOADSDFSGROUP(lines));
  } catch (...) {
    mol.CLEAR();
    throw;
  }
}

}  // namespace brisendal::molfile_reader
