#include "grading/reaction_prep.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/convert.h"
#include "common/error.h"
#include "processes/indigo_pool.h"

namespace brisendal {

namespace {

constexpr int kCountsLine = 3;
constexpr int kFirstAtomLine = 4;

// Columns [col, col + width) (1-based) of a line, as much of them as exists.
std::string_view columns(std::string_view line, std::size_t col, std::size_t width) {
  if (line.size() < col) return {};
  return line.substr(col - 1, width);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A fixed-column integer field; blank reads as 0. `line_index` is the
// 0-based line of the list, reported 1-based.
int read_int_field(std::string_view line, std::size_t col, std::size_t width, int line_index) {
  const std::string_view text = trim_blanks(columns(line, col, width));
  if (text.empty()) return 0;
  const auto value = try_parse_int<int>(text);
  if (!value) {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value (molfile line " +
                       std::to_string(line_index + 1) + ", columns " + std::to_string(col) + "-" +
                       std::to_string(col + width - 1) + ")");
  }
  return *value;
}

std::string tail_from(std::string_view line, std::size_t col) {
  return line.size() >= col ? std::string(line.substr(col - 1)) : std::string();
}

// The counts line with new atom and bond counts in columns 1-6.
std::string rewrite_counts_line(std::string_view line, int atoms, int bonds) {
  return format_int(atoms, 3) + format_int(bonds, 3) + tail_from(line, 7);
}

// A bond line with new first and second atoms in columns 1-6.
std::string rewrite_bond_line(std::string_view line, int first, int second) {
  return format_int(first, 3) + format_int(second, 3) + tail_from(line, 7);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Property keywords whose line holds one data S-group's index in columns 7-10.
bool is_sgroup_line(std::string_view line) {
  static constexpr std::string_view kKeys[] = {"M  SAL", "M  SBL", "M  SDT", "M  SDD", "M  SED",
                                               "M  SCD", "M  SMT", "M  SPA", "M  SNC", "M  SDI",
                                               "M  SAP", "M  SCL", "M  SBV"};
  return std::any_of(std::begin(kKeys), std::end(kKeys),
                     [&](std::string_view key) { return starts_with(line, key); });
}

// What STRIP_LP took out of a molfile, kept so the lone pairs can go back.
struct RemovedLonePairs {
  std::vector<std::string> atom_lines;  // in input order
  std::vector<std::string> bond_lines;  // in input order, atoms still numbered as in the input
  std::vector<int> new_number;          // input atom number -> number after the strip (0: lone pair)
  std::vector<int> lone_pair_rank;      // input atom number -> rank among the lone pairs (-1: none)
};

// Renumbers (and drops lone-pair entries of) an "M  CHG", "M  RAD" or
// "M  ISO" line: count in columns 7-9, entry k with its atom in columns
// 11+8k..13+8k and its value right after. Returns nullopt when no entry stays.
std::optional<std::string> renumber_atom_value_line(std::string_view line, int line_index,
                                                    const RemovedLonePairs& removed) {
  const int count = read_int_field(line, 7, 3, line_index);
  std::string entries;
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    const std::size_t col = 11 + 8 * static_cast<std::size_t>(k);
    if (line.size() < col) break;  // fewer entries than announced: the reader reports it
    const int atom = read_int_field(line, col, 3, line_index);
    if (atom >= 1 && atom < static_cast<int>(removed.new_number.size())) {
      if (removed.new_number[atom] == 0) continue;
      entries += format_int(removed.new_number[atom], 4);
    } else {
      entries += format_int(atom, 4);
    }
    entries += std::string(columns(line, col + 3, 4));
    ++kept;
  }
  if (kept == 0) return std::nullopt;
  return std::string(line.substr(0, 6)) + format_int(kept, 3) + entries;
}

// The data S-group atom list "M  SAL": index in columns 7-10, count in 11-13,
// atoms in 4-column fields from column 14. Returns nullopt when the group
// names a lone-pair atom, else the renumbered line.
std::optional<std::string> renumber_sgroup_atom_line(std::string_view line, int line_index,
                                                     const RemovedLonePairs& removed) {
  const int count = read_int_field(line, 11, 3, line_index);
  std::string out(columns(line, 1, 13));
  std::size_t col = 14;
  for (int k = 0; k < count && line.size() >= col; ++k, col += 4) {
    const int atom = read_int_field(line, col, 4, line_index);
    int number = atom;
    if (atom >= 1 && atom < static_cast<int>(removed.new_number.size())) {
      if (removed.new_number[atom] == 0) return std::nullopt;
      number = removed.new_number[atom];
    }
    out += format_int(number, 4);
  }
  out += tail_from(line, col);
  return out;
}

// "M  STY" without the entries of the dropped groups (entries of 8 columns
// from column 10: index, blank, type); nullopt when none stays.
std::optional<std::string> filter_sgroup_types(std::string_view line, int line_index,
                                               const std::set<int>& dropped) {
  const int count = read_int_field(line, 7, 3, line_index);
  std::string entries;
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    const std::size_t col = 10 + 8 * static_cast<std::size_t>(k);
    if (line.size() < col) break;
    const int index = read_int_field(line, col, 4, line_index);
    if (dropped.count(index)) continue;
    entries += std::string(columns(line, col, 8));
    ++kept;
  }
  if (kept == 0) return std::nullopt;
  return std::string(line.substr(0, 6)) + format_int(kept, 3) + entries;
}

// Takes the lone-pair atoms out of `molfile` (see STRIP_LP) and returns what
// was removed; nothing changes when there is none.
RemovedLonePairs remove_lone_pairs(StringList& molfile) {
  RemovedLonePairs removed;
  const MolfileCounts counts = read_molfile_counts(molfile);
  const int atoms = std::max(counts.atoms, 0);
  const int bonds = std::max(counts.bonds, 0);

  removed.new_number.assign(static_cast<std::size_t>(atoms) + 1, 0);
  removed.lone_pair_rank.assign(static_cast<std::size_t>(atoms) + 1, -1);
  int next = 0;
  for (int k = 1; k <= atoms; ++k) {
    const std::string& line = molfile[kFirstAtomLine + k - 1];
    if (is_lone_pair_atom_line(line)) {
      removed.lone_pair_rank[k] = static_cast<int>(removed.atom_lines.size());
      removed.atom_lines.push_back(line);
    } else {
      removed.new_number[k] = ++next;
    }
  }
  if (removed.atom_lines.empty()) return removed;

  auto renumbered = [&](int atom) {
    if (atom >= 1 && atom <= atoms) return removed.new_number[atom];
    return atom;  // not an atom of the molecule: the reader drops such a bond
  };

  StringList out;
  for (int i = 0; i < kFirstAtomLine; ++i) out.add(molfile[i]);
  for (int k = 1; k <= atoms; ++k) {
    if (removed.lone_pair_rank[k] < 0) out.add(molfile[kFirstAtomLine + k - 1]);
  }
  const int first_bond_line = kFirstAtomLine + atoms;
  for (int b = 0; b < bonds; ++b) {
    const int index = first_bond_line + b;
    const std::string& line = molfile[index];
    const int first = read_int_field(line, 1, 3, index);
    const int second = read_int_field(line, 4, 3, index);
    const bool names_lone_pair = (first >= 1 && first <= atoms && removed.new_number[first] == 0) ||
                                 (second >= 1 && second <= atoms && removed.new_number[second] == 0);
    if (names_lone_pair) {
      removed.bond_lines.push_back(line);
    } else {
      out.add(rewrite_bond_line(line, renumbered(first), renumbered(second)));
    }
  }

  // Property lines up to "M  END"; what follows it (data fields) is kept as is.
  std::vector<std::pair<std::string, int>> properties;  // line, its index in the input
  std::set<int> dropped_groups;
  int index = first_bond_line + bonds;
  for (; index < molfile.count(); ++index) {
    const std::string& line = molfile[index];
    if (line.find("M  END") != std::string::npos) break;
    if (starts_with(line, "M  CHG") || starts_with(line, "M  RAD") || starts_with(line, "M  ISO")) {
      if (auto kept = renumber_atom_value_line(line, index, removed)) {
        properties.emplace_back(*kept, index);
      }
    } else if (starts_with(line, "M  SAL")) {
      if (auto kept = renumber_sgroup_atom_line(line, index, removed)) {
        properties.emplace_back(*kept, index);
      } else {
        dropped_groups.insert(read_int_field(line, 7, 4, index));
        properties.emplace_back(line, index);  // filtered out below with the rest of its group
      }
    } else {
      properties.emplace_back(line, index);
    }
  }
  for (const auto& [line, line_index] : properties) {
    if (!dropped_groups.empty() && starts_with(line, "M  STY")) {
      if (auto kept = filter_sgroup_types(line, line_index, dropped_groups)) out.add(*kept);
    } else if (!dropped_groups.empty() && is_sgroup_line(line) &&
               dropped_groups.count(read_int_field(line, 7, 4, line_index))) {
      continue;
    } else {
      out.add(line);
    }
  }
  for (; index < molfile.count(); ++index) out.add(molfile[index]);

  out[kCountsLine] =
      rewrite_counts_line(molfile[kCountsLine], atoms - static_cast<int>(removed.atom_lines.size()),
                          bonds - static_cast<int>(removed.bond_lines.size()));
  molfile = std::move(out);
  return removed;
}

// Puts removed lone-pair atoms back into an aromatized molfile: atom lines
// after its atom block, bond lines after its bond block, both counts raised.
void put_back_lone_pairs(StringList& molfile, const RemovedLonePairs& removed) {
  const MolfileCounts counts = read_molfile_counts(molfile);
  const int atoms = std::max(counts.atoms, 0);
  const int bonds = std::max(counts.bonds, 0);
  const int lone_pairs = static_cast<int>(removed.atom_lines.size());
  // The blocks the insertions go after must be there.
  (void)molfile[kFirstAtomLine + atoms + bonds - 1];

  const int input_atoms = static_cast<int>(removed.new_number.size()) - 1;
  auto number_in_output = [&](int atom) {
    if (atom < 1 || atom > input_atoms) return atom;
    if (removed.lone_pair_rank[atom] >= 0) return atoms + removed.lone_pair_rank[atom] + 1;
    return removed.new_number[atom];
  };

  int at = kFirstAtomLine + atoms;
  for (const std::string& line : removed.atom_lines) molfile.insert(at++, line);
  at += bonds;
  for (const std::string& line : removed.bond_lines) {
    const int first = read_int_field(line, 1, 3, at);
    const int second = read_int_field(line, 4, 3, at);
    molfile.insert(at++, rewrite_bond_line(line, number_in_output(first), number_in_output(second)));
  }
  molfile[kCountsLine] =
      rewrite_counts_line(molfile[kCountsLine], atoms + lone_pairs,
                          bonds + static_cast<int>(removed.bond_lines.size()));
}

// The library drops the atom-atom map numbers (columns 61-63) of a molfile it
// loads as a molecule; the CGR pairs atoms by them, so they are copied back
// from the input, whose atoms come out in the same order.
void restore_atom_maps(const StringList& input, StringList& output) {
  std::optional<MolfileCounts> in_counts;
  std::optional<MolfileCounts> out_counts;
  try {
    in_counts = read_molfile_counts(input);
    out_counts = read_molfile_counts(output);
  } catch (const Error&) {
    return;
  }
  const int atoms = in_counts->atoms;
  if (atoms != out_counts->atoms || atoms <= 0) return;
  if (input.count() < kFirstAtomLine + atoms || output.count() < kFirstAtomLine + atoms) return;
  for (int k = 0; k < atoms; ++k) {
    const std::string& from = input[kFirstAtomLine + k];
    if (from.size() <= 60) continue;  // no map field in the input
    std::string map(columns(from, 61, 3));
    map.resize(3, ' ');
    std::string& to = output[kFirstAtomLine + k];
    if (to.size() < 63) to.resize(63, ' ');
    to.replace(60, 3, map);
  }
}

// The library's work on one structure: a reaction when line 0 is "$RXN".
IndigoJob indigo_job(const StringList& structure, IndigoOperation operation) {
  return IndigoJob{structure[0] == "$RXN", structure.text(), operation};
}

// The structure as the library wrote it (with the map numbers of a molecule
// restored), or a copy of it when the library failed on it.
StringList finish_structure(const StringList& structure,
                            const std::optional<std::string>& written) {
  if (!written) return structure;
  StringList result = StringList::from_text(*written);
  if (structure[0] != "$RXN") restore_atom_maps(structure, result);
  return result;
}

// The walk of LP_AROMATIZE_REAC and LP_DEAROMATIZE_REAC: every block of the
// reaction through the library with `operation`, its lone pairs set aside
// before and put back after.
StringList prepare_reaction_blocks(const StringList& RXNFILE, IndigoOperation operation,
                                   std::string_view attempt) {
  StringList result;
  for (int i = 0; i <= 4; ++i) result.add(RXNFILE[i]);

  const std::vector<std::string> pieces = [&] {
    std::vector<std::string> out;
    std::string piece;
    for (const char c : RXNFILE[4] + ' ') {
      if (c == ' ' || c == '\t') {
        if (!piece.empty()) out.push_back(std::move(piece));
        piece.clear();
      } else {
        piece += c;
      }
    }
    return out;
  }();
  if (pieces.size() < 2) {
    throw RangeError("the reaction counts line (line 5) holds fewer than two numbers");
  }
  const int reactants = to_int32(pieces[0]);
  const int products = to_int32(pieces[1]);

  // Every block is read and stripped of its lone pairs first, so that the
  // library sees the whole reaction in one round trip. A block that cannot be
  // read stops the walk; the blocks before it are still finished first, so
  // that a failure among them is the one reported, as block by block.
  std::vector<std::string> markers;
  std::vector<StringList> blocks;
  std::vector<RemovedLonePairs> removed;
  std::exception_ptr stopped;
  try {
    int index = 5;
    for (long long component = 0; component < static_cast<long long>(reactants) + products;
         ++component) {
      markers.push_back(RXNFILE[index++]);  // the component's marker line
      StringList block;
      while (true) {
        const std::string& line = RXNFILE[index++];
        block.add(line);
        if (line == "M  END") break;
      }
      removed.push_back(remove_lone_pairs(block));
      blocks.push_back(std::move(block));
    }
  } catch (const std::exception&) {
    stopped = std::current_exception();
  }

  std::vector<IndigoJob> jobs;
  jobs.reserve(blocks.size());
  for (const StringList& block : blocks) jobs.push_back(indigo_job(block, operation));
  const IndigoResults written = run_in_indigo_workers(jobs, attempt);
  for (std::size_t k = 0; k < markers.size(); ++k) {
    result.add(markers[k]);
    if (k >= blocks.size()) break;  // its block is the one that could not be read
    StringList finished = finish_structure(blocks[k], written[k]);
    if (!removed[k].atom_lines.empty()) put_back_lone_pairs(finished, removed[k]);
    for (std::string& line : finished.lines()) result.add(std::move(line));
  }
  if (stopped) std::rethrow_exception(stopped);
  return result;
}

}  // namespace

MolfileCounts read_molfile_counts(const StringList& molfile) {
  const std::string& line = molfile[kCountsLine];
  return MolfileCounts{read_int_field(line, 1, 3, kCountsLine),
                       read_int_field(line, 4, 3, kCountsLine)};
}

bool is_lone_pair_atom_line(std::string_view line) {
  return starts_with(trim_blanks(columns(line, 32, 3)), "LP");
}

void STRIP_LP(StringList& MOLFILE) { remove_lone_pairs(MOLFILE); }

StringList AROMATIZE_LP(StringList& MOLFILE, std::string_view attempt) {
  const RemovedLonePairs removed = remove_lone_pairs(MOLFILE);
  StringList result = AROMFROMTSTRINGLIST(MOLFILE, attempt);
  if (!removed.atom_lines.empty()) put_back_lone_pairs(result, removed);
  return result;
}

StringList LP_AROMATIZE_REAC(const StringList& RXNFILE, std::string_view attempt) {
  return prepare_reaction_blocks(RXNFILE, IndigoOperation::kAromatize, attempt);
}

StringList LP_DEAROMATIZE_REAC(const StringList& RXNFILE, std::string_view attempt) {
  return prepare_reaction_blocks(RXNFILE, IndigoOperation::kDearomatize, attempt);
}

StringList AROMFROMTSTRINGLIST(const StringList& STRUCTURE, std::string_view attempt) {
  const IndigoResults written =
      run_in_indigo_workers({indigo_job(STRUCTURE, IndigoOperation::kAromatize)}, attempt);
  return finish_structure(STRUCTURE, written.at(0));
}

}  // namespace brisendal
