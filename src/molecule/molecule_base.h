#pragma once

// The molecule: a forward-star graph whose every atom number holds an atom
// record and whose every arc refers to a bond record (both arcs of a bond to
// the same one), with the lookups, the fixed-column number readers of molfile
// lines and the data S-group reader that all molecule classes share.

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/string_list.h"
#include "molecule/code_tables.h"
#include "molecule/graph.h"

namespace brisendal {

// A molfile number that cannot be read: the message names the field text, its
// columns and its line (lines counted from 1).
class EMolfileRead : public Error {
 public:
  explicit EMolfileRead(const std::string& message) : Error(message, "EMolfileRead") {}
};

// Use of an atom number or record that holds no atom.
class EMissingRecord : public Error {
 public:
  explicit EMissingRecord(const std::string& message) : Error(message, "EMissingRecord") {}
};

// One data S-group as read from a molfile.
struct RSAL {
  EDynWrd ETYPE = EDynWrd::UNK;  // the field the group carries
  std::uint8_t ASIZE = 0;        // the atom count the group declares
  std::array<Node, 3> ALIST{};   // its first two atoms at ALIST[1], ALIST[2] (ALIST[0] unused)
  std::string AWORD;             // its data value (columns 12-14 of "M  SED")
  int LINE = 0;                  // line of its "M  SAL" line, counted from 1

  friend bool operator==(const RSAL&, const RSAL&) = default;
};

class TMoleculeBase : public T_GRAPHE_LISTE {
 public:
  TMoleculeBase();
  ~TMoleculeBase() override;
  // A molecule owns its records; it is neither copied nor moved.
  TMoleculeBase(const TMoleculeBase&) = delete;
  TMoleculeBase& operator=(const TMoleculeBase&) = delete;

  // Name "NoName", the four record lengths 0, every record freed and every
  // slot emptied, NX = NY = M = 0. HEAD and SUCC keep their values.
  virtual void CLEAR();
  // Reads one molfile into the empty molecule (the concrete classes).
  virtual void LOADSDF(const StringList& SDFSTR) = 0;
  // The text split into lines, then LOADSDF.
  void LOADSDFSTRING(std::string_view SDFSTR);
  // One record per data S-group whose field name the reader understands, in
  // file order.
  virtual std::vector<RSAL> LOADSDFSGROUP(const StringList& SDFSTR) const;

  // --- properties ---
  const std::string& MOLNAME() const noexcept { return FMOLNAME; }
  void MOLNAME(std::string name) { FMOLNAME = std::move(name); }
  std::int32_t APRPSZE() const noexcept { return FAPRPSZE; }
  void APRPSZE(std::int32_t v) noexcept { FAPRPSZE = v; }
  std::int32_t BPRPSZE() const noexcept { return FBPRPSZE; }
  void BPRPSZE(std::int32_t v) noexcept { FBPRPSZE = v; }
  std::int32_t ABYTSZE() const noexcept { return FABYTSZE; }
  void ABYTSZE(std::int32_t v) noexcept { FABYTSZE = v; }
  std::int32_t BBYTSZE() const noexcept { return FBBYTSZE; }
  void BBYTSZE(std::int32_t v) noexcept { FBBYTSZE = v; }

  std::int32_t READPNX() const noexcept { return NX; }
  std::int32_t READPM() const noexcept { return static_cast<std::int32_t>(M); }

  // --- record access; a number outside 0..334 (atoms) or 0..66601 (arcs)
  // raises RangeError ---

  // The record of atom I, nullptr when the slot is empty.
  template <std::integral N>
  PRATOM GETATOM(N I) const {
    const Node n = to_node(I);
    return n < FATMSET.size() ? FATMSET[n].get() : nullptr;
  }
  // The record of atom I; an empty slot raises EMissingRecord.
  template <std::integral N>
  RAtom& ATOMAT(N I) const {
    return atom_at(to_node(I));
  }
  // A copy of atom I's symbol text / its element index; the slot must hold an atom.
  template <std::integral N>
  TS GETS(N I) const {
    return ATOMAT(I).S;
  }
  template <std::integral N>
  TZ GETZ(N I) const {
    return ATOMAT(I).Z;
  }
  // An empty slot takes the record over; an occupied slot gets a copy of its
  // fields (the record passed in is then released). NX is left to the caller.
  template <std::integral N>
  void SETATOM(N I, std::unique_ptr<RAtom> PAT) {
    set_atom(to_node(I), std::move(PAT));
  }
  template <std::integral N>
  void SETATOM(N I, const RAtom& AT) {
    set_atom(to_node(I), std::make_unique<RAtom>(AT));
  }

  // The record of arc I, nullptr when the slot is empty.
  template <std::integral N>
  PRBond GETBOND(N I) const {
    const ARCNUM a = to_arcnum(I);
    return a < FBNDSET.size() ? FBNDSET[a].get() : nullptr;
  }
  // An empty slot refers to the record from now on (builders pass the same
  // record for both arcs of a bond, which then share it); an occupied slot
  // gets a copy of its fields. M is left to the caller.
  template <std::integral N>
  void SETBOND(N I, std::shared_ptr<RBond> PBO) {
    set_bond(to_arcnum(I), std::move(PBO));
  }

  // --- lookups ---

  // The lowest atom number 1..NX that holds exactly this record; otherwise
  // Error "TMoleculeBase - ERROR: Atom not found".
  Node FINDATOM(const RAtom* PAT) const;
  // The lowest arc number 1..M that refers to this record (the first of its
  // bond's two arcs in forward-star order); otherwise Error
  // "TMoleculeBase - ERROR: Bond not found".
  ARCNUM FINDBONDPBO(const RBond* PBO) const;
  // The bond record of the arc from T to H; nullptr when they are not bonded
  // or when T or H is not an atom number 1..NX.
  template <std::integral N, std::integral K>
  PRBond FINDBOND(N T, K H) const {
    if (std::cmp_less(T, 1) || std::cmp_greater(T, NX) || std::cmp_less(H, 1) ||
        std::cmp_greater(H, NX)) {
      return nullptr;
    }
    return find_bond(static_cast<Node>(T), static_cast<Node>(H));
  }

  // --- fixed-column numbers of molfile lines ---

  // The characters of columns BGN..BGN+LNG-1 of STR (1-based; fewer or none
  // when the line is shorter), with characters 0..32 trimmed from both ends,
  // read as a 32-bit integer; an empty field reads 0. A field that does not
  // convert raises EMolfileRead naming the text, its columns and LINE (counted
  // from 1; LINE < 1 leaves the line out).
  static std::int32_t INT_READPOS(std::string_view STR, int BGN, int LNG, int LINE = 0);
  // The same field rules for a real written with a full stop (never the
  // locale); an empty field reads 0.0.
  static double DBL_READPOS(std::string_view STR, int BGN, int LNG, int LINE = 0);
  // The trimmed text of the field (no conversion).
  static std::string STR_READPOS(std::string_view STR, int BGN, int LNG);

  // The bond code of a molfile bond line: COL3 the bond type, COL7 the
  // reacting-centre value.
  static TB INTTOTB(std::int32_t COL3, std::int32_t COL7);

 protected:
  std::string FMOLNAME = "NoName";
  std::int32_t FAPRPSZE = 0;  // length of P of each new atom
  std::int32_t FBPRPSZE = 0;  // length of P of each new bond
  std::int32_t FABYTSZE = 0;  // length of I of each new atom
  std::int32_t FBBYTSZE = 0;  // length of I of each new bond

 private:
  RAtom& atom_at(Node I) const;
  void set_atom(Node I, std::unique_ptr<RAtom> PAT);
  void set_bond(ARCNUM I, std::shared_ptr<RBond> PBO);
  PRBond find_bond(Node T, Node H) const;

  // The atom record of each node 1..NX (other slots empty); grows to the
  // highest atom set, the rest reads as empty.
  std::vector<std::unique_ptr<RAtom>> FATMSET;
  // The bond record of each arc 1..M (both arcs of a bond share one); grows
  // to the highest arc set, the rest reads as empty.
  std::vector<std::shared_ptr<RBond>> FBNDSET;
};

}  // namespace brisendal
