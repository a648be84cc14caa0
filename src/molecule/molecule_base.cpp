/*
 * Holds the record tables and the line readers shared by molecule classes. Atoms and bonds live in
 * slot vectors indexed by number; a stored record is overwritten by value, so its address stays
 * stable and can be searched for. Fixed-column readers pull trimmed fields from molfile lines,
 * INTTOTB maps a bond type and a reacting-centre value to one bond code, and LOADSDFSGROUP
 * collects S-group data.
 */
#include "molecule/molecule_base.h"

#include <string>

#include "common/convert.h"

namespace brisendal {

namespace {

// Columns are 1-based, and a bgn below 1 counts as column 1. A field that runs past the line end
// is cut short, then trimmed: "  5 12" with bgn 4 and lng 3 gives "12".
std::string_view field_of(std::string_view line, int bgn, int lng) {
  if (lng <= 0) return {};
  const std::size_t start = bgn < 1 ? 0 : static_cast<std::size_t>(bgn - 1);
  if (start >= line.size()) return {};
  std::string_view f = line.substr(start, static_cast<std::size_t>(lng));
  while (!f.empty() && static_cast<unsigned char>(f.front()) <= 32) f.remove_prefix(1);
  while (!f.empty() && static_cast<unsigned char>(f.back()) <= 32) f.remove_suffix(1);
  return f;
}

// The message names columns bgn..bgn+lng-1; a line number below 1 is left out of it.
[[noreturn]] void unreadable(std::string_view text, const char* kind, int bgn, int lng, int line) {
  std::string message = "Cannot read '" + std::string(text) + "' as " + kind + " (columns " +
                        std::to_string(bgn) + "-" + std::to_string(bgn + lng - 1) + ")";
  if (line >= 1) message += " on line " + std::to_string(line);
  throw EMolfileRead(message);
}

bool is_group_line(std::string_view line) {
  return line.find("M  SAL") != std::string_view::npos ||
         line.find("M  SED") != std::string_view::npos ||
         line.find("M  SDT") != std::string_view::npos;
}

}  // namespace

TMoleculeBase::TMoleculeBase() = default;

TMoleculeBase::~TMoleculeBase() = default;

void TMoleculeBase::CLEAR() {
  FMOLNAME = "NoName";
  FAPRPSZE = 0;
  FBPRPSZE = 0;
  FABYTSZE = 0;
  FBBYTSZE = 0;
  FATMSET.clear();
  FBNDSET.clear();
  M = 0;
  NX = 0;
  NY = 0;
}

void TMoleculeBase::LOADSDFSTRING(std::string_view SDFSTR) {
  LOADSDF(StringList::from_text(SDFSTR));
}

RAtom& TMoleculeBase::atom_at(Node I) const {
  RAtom* a = I < FATMSET.size() ? FATMSET[I].get() : nullptr;
  if (a == nullptr) {
    throw EMissingRecord("TMoleculeBase - ERROR: no atom at number " + std::to_string(I));
  }
  return *a;
}

void TMoleculeBase::set_atom(Node I, std::unique_ptr<RAtom> PAT) {
  if (!PAT) throw EMissingRecord("TMoleculeBase - ERROR: no atom record to store");
  if (I >= FATMSET.size()) FATMSET.resize(static_cast<std::size_t>(I) + 1);
  auto& slot = FATMSET[I];
  // An existing record is overwritten by value, so pointers already held to it, such as those
  // FINDATOM compares, still reach this atom.
  if (slot) {
    *slot = *PAT;
  } else {
    slot = std::move(PAT);
  }
}

void TMoleculeBase::set_bond(ARCNUM I, std::shared_ptr<RBond> PBO) {
  if (!PBO) throw EMissingRecord("TMoleculeBase - ERROR: no bond record to store");
  if (I >= FBNDSET.size()) FBNDSET.resize(static_cast<std::size_t>(I) + 1);
  auto& slot = FBNDSET[I];
  if (slot) {
    // If the same shared record is already in the slot, it is left alone. Any other record has its
    // value copied into the stored one, which keeps its identity.
    if (slot != PBO) *slot = *PBO;
  } else {
    slot = std::move(PBO);
  }
}

Node TMoleculeBase::FINDATOM(const RAtom* PAT) const {
  // Only existing slots 1..NX are searched, by address; a null or unknown record raises Error.
  const std::size_t last = std::min<std::size_t>(NX, FATMSET.empty() ? 0 : FATMSET.size() - 1);
  for (std::size_t i = 1; i <= last; ++i) {
    if (PAT != nullptr && FATMSET[i].get() == PAT) return static_cast<Node>(i);
  }
  throw Error("TMoleculeBase - ERROR: Atom not found");
}

ARCNUM TMoleculeBase::FINDBONDPBO(const RBond* PBO) const {
  const std::size_t last = std::min<std::size_t>(M, FBNDSET.empty() ? 0 : FBNDSET.size() - 1);
  for (std::size_t a = 1; a <= last; ++a) {
    if (PBO != nullptr && FBNDSET[a].get() == PBO) return static_cast<ARCNUM>(a);
  }
  throw Error("TMoleculeBase - ERROR: Bond not found");
}

PRBond TMoleculeBase::find_bond(Node T, Node H) const {
  // HEAD is a checked table, so T must be at most MAXNODE. The first arc to H wins.
  const ARCNUM end = HEAD[T + 1];
  for (ARCNUM a = HEAD[T]; a < end; ++a) {
    if (SUCC[a] == H) return GETBOND(a);
  }
  return nullptr;
}

std::int32_t TMoleculeBase::INT_READPOS(std::string_view STR, int BGN, int LNG, int LINE) {
  const std::string_view f = field_of(STR, BGN, LNG);
  // A blank field reads as 0 instead of failing; text that is not an integer raises EMolfileRead.
  if (f.empty()) return 0;
  if (auto v = try_parse_int<std::int32_t>(f)) return *v;
  unreadable(f, "an integer", BGN, LNG, LINE);
}

double TMoleculeBase::DBL_READPOS(std::string_view STR, int BGN, int LNG, int LINE) {
  const std::string_view f = field_of(STR, BGN, LNG);
  if (f.empty()) return 0.0;
  if (auto v = try_parse_real(f)) return *v;
  unreadable(f, "a real number", BGN, LNG, LINE);
}

std::string TMoleculeBase::STR_READPOS(std::string_view STR, int BGN, int LNG) {
  return std::string(field_of(STR, BGN, LNG));
}

TB TMoleculeBase::INTTOTB(std::int32_t COL3, std::int32_t COL7) {
  // Without a reacting-centre value, codes 50 to 80 map to 10 to 13, and any other code is checked
  // against BMIN..BMAX.
  if (COL7 == 0) {
    switch (COL3) {
      case 50: return 10;
      case 60: return 11;
      case 70: return 12;
      case 80: return 13;
      default: break;
    }
    check_range(COL3, BMIN, BMAX, "bond type");
    return static_cast<TB>(COL3);
  }
  // With a reacting-centre value, a bond type outside 1 to 4 gives BMAX.
  if (COL3 < 1 || COL3 > 4) return BMAX;
  // Rows: bond types 1..4; columns: reacting-centre values -1, 1, 4, 8, 12.
  static constexpr TB table[4][5] = {{18, 31, 14, 25, 28},
                                     {19, 32, 15, 22, 29},
                                     {20, 33, 26, 23, 16},
                                     {21, 17, 27, 24, 30}};
  int column = -1;
  switch (COL7) {
    case -1: column = 0; break;
    case 1: column = 1; break;
    case 4: column = 2; break;
    case 8: column = 3; break;
    case 12: column = 4; break;
    default: break;
  }
  // Other reacting-centre values (2 "no change", 5, 9, 13 ...) leave a plain
  // bond of its own type.
  if (column < 0) return static_cast<TB>(COL3);
  // For example, type 2 with value 4 picks row 1, column 2, giving 15.
  return table[COL3 - 1][column];
}

std::vector<RSAL> TMoleculeBase::LOADSDFSGROUP(const StringList& SDFSTR) const {
  std::vector<RSAL> groups;
  // The last line of the list is never taken as a group line.
  const int end = SDFSTR.count() - 1;
  int k = 0;
  while (k < end && !is_group_line(SDFSTR[k])) ++k;
  // Each pass reads the group whose first line is at k, whatever its marker, up to the next SAL
  // line. SED lines give the value and SDT lines give the type, and a later line of either kind
  // replaces an earlier one.
  while (k < end) {
    std::string value;
    EDynWrd type = EDynWrd::UNK;
    int next = end;
    for (int j = k + 1; j < end; ++j) {
      const std::string& line = SDFSTR[j];
      if (!is_group_line(line)) continue;
      if (line.find("M  SED") != std::string::npos) {
        // The value is columns 12 to 14 as they stand, without trimming; the SDT type comes from
        // columns 12 to 24, trimmed.
        value = line.size() > 11 ? line.substr(11, 3) : std::string();
      } else if (line.find("M  SDT") != std::string::npos) {
        type = STRINGTOEDYNWRD(field_of(line, 12, 13));
      } else {
        next = j;
        break;
      }
    }
    // A group whose type stays UNK, because it has no SDT line or that line reads as UNK, is
    // dropped.
    if (type != EDynWrd::UNK) {
      const std::string& sal = SDFSTR[k];
      const int line_no = k + 1;
      RSAL group;
      group.ETYPE = type;
      // The group's first line gives the atom count in columns 11-13, then the first two atoms in
      // columns 15-17 and 19-21, stored in ALIST[1] and ALIST[2]. Later atoms are not read.
      const std::int32_t size = INT_READPOS(sal, 11, 3, line_no);
      if (size < 0 || size > 255) {
        throw RangeError("S-group atom count " + std::to_string(size) + " on line " +
                         std::to_string(line_no));
      }
      group.ASIZE = static_cast<std::uint8_t>(size);
      for (int i = 1; i <= 2; ++i) {
        const std::int32_t atom = INT_READPOS(sal, 11 + 4 * i, 3, line_no);
        if (atom < 0 || atom > NODE_LAST) {
          throw RangeError("S-group atom " + std::to_string(atom) + " on line " +
                           std::to_string(line_no));
        }
        group.ALIST[static_cast<std::size_t>(i)] = static_cast<Node>(atom);
      }
      group.AWORD = std::move(value);
      group.LINE = line_no;
      groups.push_back(std::move(group));
    }
    k = next;
  }
  return groups;
}

}  // namespace brisendal
