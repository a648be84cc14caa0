#pragma once

// The V2000 molfile reader shared by TMoleculeFrg and TMoleculeRXN: header,
// counts, atom and bond blocks, forward-star lists, property lines and the
// data S-groups of dynamic bonds and dynamic atoms.
//
// Lines are counted from 0 internally (line 0 the name, line 3 the counts
// line); messages count them from 1.

#include <string>
#include <string_view>
#include <vector>

#include "common/string_list.h"
#include "molecule/code_tables.h"
#include "molecule/molecule_base.h"
#include "molecule/property_slots.h"

namespace brisendal::molfile_reader {

// The message of a property line that cannot be applied.
std::string parse_generic_message(std::string_view line);

// How a property-line entry that names no atom fails: the fragment
// molecule's trap turns every failure of an entry but an unreadable number
// into the ParseGeneric error; the reaction molecule lets range errors
// through.
enum class EntryErrors { trapped, range_errors_pass };

// Steps up to the forward-star lists: record lengths, name, counts, atoms,
// bonds, arcs. The molecule must be empty.
void read_blocks(TMoleculeBase& mol, const RPropertySlots& slots, const StringList& lines);

// The next line from `offset` on that holds "M  CHG", "M  RAD" or "M  ISO";
// -1 at a line holding "M  END" or at the last line. `offset` must be a line
// of the list (else the list's index error).
int next_property_line(const StringList& lines, int offset);

// Applies every property line of the molfile.
void apply_property_lines(TMoleculeBase& mol, const RPropertySlots& slots, const StringList& lines,
                          EntryErrors errors);

// Applies one property line of kind atomcharge, atomradical or atomisotope;
// `line_no` (from 1) only names the line in messages.
void apply_property_line(TMoleculeBase& mol, const RPropertySlots& slots, std::string_view line,
                         EDynWrd kind, int line_no, EntryErrors errors);

// Applies data S-group records in list order.
void apply_sgroups(TMoleculeBase& mol, const RPropertySlots& slots,
                   const std::vector<RSAL>& groups);

// The whole reader: blocks, property lines, S-groups. On failure the
// molecule is cleared and the error passes on.
void read_molfile(TMoleculeBase& mol, const RPropertySlots& slots, const StringList& lines,
                  EntryErrors errors);

}  // namespace brisendal::molfile_reader
