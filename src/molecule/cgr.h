#pragma once

// Building molecules from the atoms and bonds of others: the union graph of
// several molecules and the condensed graph of a reaction (the CGR) are
// methods of TMoleculeRXN (molecule_rxn.h); this header holds the helper that
// lays their atoms and bonds out in forward-star form.

#include <memory>
#include <utility>
#include <vector>

#include "molecule/code_tables.h"
#include "molecule/graph.h"
#include "molecule/molecule_base.h"

namespace brisendal {

// Atoms and bonds collected for a molecule under construction, with one bond
// at most per atom pair. `install` hands them to an empty molecule: atoms
// 1..n in the order added, the arcs of each atom in ascending order of their
// target, both arcs of a bond sharing its record, and the sentinel arc.
class PairGraphBuilder {
 public:
  PairGraphBuilder();

  // Adds a copy of the atom as the next atom number; more than MAXNODE atoms
  // raise RangeError.
  Node add_atom(const RAtom& atom);
  Node atom_count() const noexcept { return static_cast<Node>(atoms_.size()); }

  // Whether the pair a-b (in either order) already has its bond.
  bool has_bond(Node a, Node b) const;
  // Adds the bond between the atoms a and b (1..atom count, a != b, not yet
  // bonded); anything else raises RangeError.
  void add_bond(RBond bond, Node a, Node b);

  // Adds the atoms of `mol` after those already here and its bonds with their
  // ends shifted to match; a second record for one atom pair is left out.
  void add_molecule(const TMoleculeBase& mol);

  // Fills the empty molecule `mol`; more than MAXARCNUM arcs raise RangeError.
  void install(TMoleculeBase& mol);

 private:
  struct Neighbour {
    Node atom;
    std::size_t bond;
  };
  std::vector<RAtom> atoms_;
  std::vector<std::shared_ptr<RBond>> bonds_;
  std::vector<std::vector<Neighbour>> neighbours_;  // indexed by atom number
};

// Copies the atoms and bonds of `source` into the empty molecule `target`:
// atom numbers kept, each atom pair's bond once (the record met at the lowest
// arc), the arcs of every atom in ascending order of their target. Names and
// record lengths are not copied.
void copy_atoms_and_bonds(const TMoleculeBase& source, TMoleculeBase& target);

}  // namespace brisendal
