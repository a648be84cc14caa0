/*
 * Writes a TMoleculeFrg as V2000 molfile lines in the column layout the reader expects. INITRECORD
 * first gathers the atoms carrying charges, isotopes, radicals or dynamic changes, and the bonds
 * with dynamic codes. RETURNSDFTSTRINGLIST then emits the header, counts, atom and bond blocks,
 * the M  CHG/ISO/RAD lines built from those lists, the S-groups and M  END. Bonds are reached
 * through their arcs, so a record shared by two arcs is written once.
 */
#include "molecule/molfile_writer.h"

#include <ctime>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/convert.h"
#include "molecule/cgr_codes.h"
#include "molecule/molecule_frg.h"
#include "molecule/molfile_lines.h"

namespace brisendal {

namespace {

// The "M  CHG" value of a charge code. The doublet code 4 and codes outside
// 0..9 carry no charge value; they travel in the atom block's charge column
// instead, where the reader takes them back as they are.
std::optional<long long> charge_line_value(std::uint8_t code) {
  if (code == 8) return 4;   // +4 .. +15 all read back as code 8
  if (code == 9) return -4;  // -15 .. -4 all read back as code 9
  if (code == 0 || code == 4 || code > 9) return std::nullopt;
  return CHARGEUNCODING(code);
}

// The bond block writes these codes as type 8; the real code goes out in a bond S-group.
bool is_dynamic_bond(TB code) { return code >= 23 && code <= 97; }

// Every bond record once, in the order of its first arc.
std::vector<const RBond*> bonds_once(const TMoleculeBase& mol) {
  std::vector<const RBond*> bonds;
  std::unordered_set<const RBond*> seen;
  for (ARCNUM i = 1; i <= mol.M; ++i) {
    const RBond* b = mol.GETBOND(i);
    // Records are told apart by pointer, so the two arcs of one bond count once; arcs with no
    // record are skipped.
    if (b != nullptr && seen.insert(b).second) bonds.push_back(b);
  }
  return bonds;
}

}  // namespace

std::string molfile_date_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX reentrant form; tm_mon counts from 0 and tm_year from 1900, hence the
  // +1 and the +1900.
  localtime_r(&now, &local);
  return format_int(local.tm_mday, 2, 2) + "/" + format_int(local.tm_mon + 1, 2, 2) + "/" +
         format_int(local.tm_year + 1900, 4, 4);
}

RECORDMOL TMoleculeFrg::INITRECORD() const {
  RECORDMOL r;
  // Atoms are taken in number order, and an atom enters every list whose byte is not 0, so it can
  // sit in several lists.
  for (Node i = 1; i <= NX; ++i) {
    const RAtom* a = &ATOMAT(i);
    if (ISDYNATOM(a)) r.ADYNA.push_back(a);
    if (ATDYNRADICAL(a) != 0) r.ADYNR.push_back(a);
    if (ATDYNCHARGE(a) != 0) r.ADYNC.push_back(a);
    if (ATDYNISOTOPE(a) != 0) r.ADYNI.push_back(a);
    if (GETFORMALCHARGE(a) != 0) r.ACHG.push_back(a);
    if (GETISOTOPEAT(a) != 0) r.AISO.push_back(a);
    if (GETRADICALAT(a) != 0) r.ARAD.push_back(a);
  }
  for (const RBond* b : bonds_once(*this)) {
    if (is_dynamic_bond(b->B)) r.ADYNB.push_back(b);
  }
  return r;
}

StringList TMoleculeFrg::RETURNSDFTSTRINGLIST() const {
  using namespace molfile_lines;
  const RECORDMOL record = INITRECORD();

  std::vector<std::string> atoms;
  for (Node i = 1; i <= NX; ++i) {
    const RAtom* a = &ATOMAT(i);
    const std::uint8_t charge = GETFORMALCHARGE(a);
    atoms.push_back(atom_line(GETX(a), GETY(a), GETZCOORD(a), a->S.view(),
                              charge_line_value(charge) ? 0 : charge, a->I[FOFFATOMMAP]));
  }

  // Each bond once, at its first arc.
  std::vector<std::string> bonds;
  for (const RBond* b : bonds_once(*this)) {
    const long long type = is_dynamic_bond(b->B) ? 8 : b->B;
    bonds.push_back(bond_line(b->T, b->H, type, BDSTEREO(b), BDTOPOL(b)));
  }

  StringList out;
  out.add(MOLNAME());
  out.add("QNVESKA" + molfile_date_text() + "111NA" + MOLNAME());
  out.add("");
  // The counts line takes the number of distinct bond records, not M, which counts arcs.
  out.add(counts_line(NX, static_cast<long long>(bonds.size())));
  for (std::string& line : atoms) out.add(std::move(line));
  for (std::string& line : bonds) out.add(std::move(line));

  auto add_property = [&](std::string_view keyword, const std::vector<const RAtom*>& list,
                          auto value_of) {
    std::vector<std::pair<long long, long long>> entries;
    for (const RAtom* a : list) {
      // Atoms whose value_of gives nothing get no entry, as charge_line_value does for codes 4 and
      // above 9. FINDATOM supplies the atom number of each entry.
      if (auto v = value_of(a)) entries.emplace_back(FINDATOM(a), *v);
    }
    for (std::string& line : property_lines(keyword, entries)) out.add(std::move(line));
  };
  add_property("M  CHG", record.ACHG, [this](const RAtom* a) { return charge_line_value(GETFORMALCHARGE(a)); });
  add_property("M  ISO", record.AISO,
               [this](const RAtom* a) { return std::optional<long long>(GETISOTOPEAT(a)); });
  add_property("M  RAD", record.ARAD,
               [this](const RAtom* a) { return std::optional<long long>(GETRADICALAT(a)); });

  // S-groups are written only when some atom is dynamic or some bond has a dynamic code. The count
  // covers isotope, charge and radical changes and dynamic bonds, and k numbers the groups from 1
  // in that order.
  if (!record.ADYNA.empty() || !record.ADYNB.empty()) {
    const std::size_t groups =
        record.ADYNI.size() + record.ADYNC.size() + record.ADYNR.size() + record.ADYNB.size();
    out.add(sgroup_types_line(static_cast<long long>(groups)));
    long long k = 0;
    auto add_lines = [&](std::vector<std::string> lines) {
      for (std::string& line : lines) out.add(std::move(line));
    };
    for (const RAtom* a : record.ADYNI) add_lines(atom_group_lines(++k, FINDATOM(a), GETX(a), GETY(a), ATDYNISOTOPES(a)));
    for (const RAtom* a : record.ADYNC) add_lines(atom_group_lines(++k, FINDATOM(a), GETX(a), GETY(a), ATDYNCHARGES(a)));
    for (const RAtom* a : record.ADYNR) add_lines(atom_group_lines(++k, FINDATOM(a), GETX(a), GETY(a), ATDYNRADICALS(a)));
    for (const RBond* b : record.ADYNB) {
      // A bond group sits at the bond's midpoint: atoms at x 1.0 and 2.0 put it at x 1.5.
      const double x = (GETX(b->H) + GETX(b->T)) / 2;
      const double y = (GETY(b->T) + GETY(b->H)) / 2;
      add_lines(bond_group_lines(++k, b->T, b->H, x, y, b->S.view()));
    }
  }
  // The reader's next_property_line stops its search at this line.
  out.add("M  END");
  return out;
}

}  // namespace brisendal
