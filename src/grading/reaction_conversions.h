#pragma once

// From reaction texts to the molecules the grading works on: the CGR of an
// RXN text as a TMoleculeFrg ready to be written, the copy of a TMoleculeRXN
// into a TMoleculeFrg, and the molfiles of a reaction's reactant side and
// product side each merged into one graph.

#include <memory>

#include "common/string_list.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"

namespace brisendal {

// The CGR of the RXN line list (when line 0 is "$RXN"), or else the molecule
// of the molfile the list holds. The list is not changed.
std::unique_ptr<TMoleculeFrg> RXN_TO_FRG(const StringList& RXNFILE);

// A new molecule with copies of the atoms and bonds of CGR, atom numbers
// kept, each atom pair's bond once (the one met at the lowest arc), the arcs
// of every atom in ascending order of their target. Its name stays "NoName".
std::unique_ptr<TMoleculeFrg> CGR_TO_FRG(const TMoleculeRXN& CGR);

// Appends to REACTUNC the molfile lines of all reactants merged into one graph
// and to PRODUNC those of all products (components in RXN order, atoms
// numbered component after component).
void RXN_TO_UNCGRAPHS(const StringList& RXNFILE, StringList& REACTUNC, StringList& PRODUNC);

}  // namespace brisendal
