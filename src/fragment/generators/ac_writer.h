#pragma once

// The atom-centred fragment writer: holders of one centre's collected paths and
// the steps that turn them into fragment texts such as (C),(CN),(CO),xC, one
// text per combination of label alternatives.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/graph.h"

namespace brisendal {

// One collected path: its cost (bonds) and its atoms, centre first.
struct TIPathHolder {
  std::int32_t ICST = 0;
  std::vector<Node> IPATH;  // [0] the keep flag, [1..n] the atoms

  bool kept() const { return !IPATH.empty() && IPATH[0] == 1; }
  std::size_t atom_count() const { return IPATH.empty() ? 0 : IPATH.size() - 1; }
};

// The collected paths of one centre (and, in the fixed-length frame, of one
// path length), with the atom list of those paths in order of first appearance.
struct TIACHolder {
  Node AC = 0;
  std::vector<TIPathHolder> LIPATHHOLDER;
  std::vector<Node> ATINFRG;

  void CLEAR() {
    AC = 0;
    LIPATHHOLDER.clear();
    ATINFRG.clear();
  }
  bool has_kept_path() const {
    for (const auto& p : LIPATHHOLDER) {
      if (p.kept()) return true;
    }
    return false;
  }
};

// The label texts of one combination of alternatives: SPATH[j] of path p is
// the label of IPATH[j] of that path; AC the centre's label.
struct TSPathHolder {
  std::vector<std::string> SPATH;
};
struct TSACHolder {
  std::string AC;
  std::vector<TSPathHolder> LSPATHHOLDER;
};

// The form of one path string.
enum class ACForm : std::uint8_t {
  AtomPath,      // (C N O)
  BondPath,      // (- =)
  AtomBondPath,  // (C - N = O)
  AtomPair,      // (C 2 O)
  BondPair,      // (C - 2 = O)
};

// Label alternatives of each atom number for one colour key (entry 0 unused).
using AtomLabels = std::vector<std::vector<std::string>>;

// One written line and its weight.
struct ACLine {
  std::string text;
  std::int32_t weight = 0;
};

// Text of the bond between two consecutive path atoms.
class ACBondTexts {
 public:
  virtual ~ACBondTexts() = default;
  virtual std::string_view bond_text(Node a, Node b) const = 0;
};

// The entries joined by commas; an entry holding a byte 0..32, a double quote
// or a comma is enclosed in double quotes, its double quotes doubled.
std::string DELIMITEDTEXT(const std::vector<std::string>& items);
void append_delimited(std::string& out, std::string_view item);

// Reused work space of the writer (no allocation per centre once warm).
struct ACWriterWork {
  TSACHolder combination;
  std::vector<std::string> items;  // the path strings of one combination
  std::vector<int> choice;         // the alternative chosen for each labelled atom
  std::vector<int> slot;           // atom number -> index in the labelled-atom list, -1 none
  std::vector<Node> labelled;      // the atoms whose alternatives combine
};

// Writes the texts of one holder for one colour key, appending one line per
// combination of label alternatives to TSL, each with weight IW. `atoms` is the
// holder's atom list; ACID the centre. Combinations run in the order of the
// label expansion: the first atom of the list varies fastest. When an atom
// whose label is read has no alternative at all, nothing is written for this
// key.
void WRITEACHOLDER(const TIACHolder& holder, const std::vector<Node>& atoms, Node ACID, ACForm form,
                   const AtomLabels& labels, std::int32_t IW, const ACBondTexts& bonds,
                   std::vector<ACLine>& TSL, ACWriterWork& work);

}  // namespace brisendal
