/*
 * Builds molecules in forward-star form from collected atoms and bonds. PairGraphBuilder gathers
 * atoms, numbered from 1, and at most one bond per atom pair; install then moves them into a
 * molecule and empties the builder so it can be reused. add_molecule appends a whole molecule with
 * its bond ends shifted, which serves both the plain copy and the union graph of one reaction
 * side. CREATECGRTEST reads an RXN text and builds the reactant and product union graphs. It pairs
 * their atoms by atom map number and feeds one builder the product atoms and bonds, each rewritten
 * to its change from the reactant side, followed by the broken reactant bonds.
 */
#include "molecule/cgr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/error.h"
#include "molecule/cgr_codes.h"
#include "molecule/cgr_rxn_text.h"
#include "molecule/molecule_rxn.h"

namespace brisendal {

// ---------------------------------------------------------------------------
// PairGraphBuilder

PairGraphBuilder::PairGraphBuilder() : neighbours_(1) {}

// The returned number is the new atom count, so the first atom is 1 and neighbours_[number] is its
// list; entry 0 of neighbours_ stays empty.
Node PairGraphBuilder::add_atom(const RAtom& atom) {
  if (atoms_.size() >= static_cast<std::size_t>(MAXNODE)) {
    throw RangeError("more than " + std::to_string(MAXNODE) + " atoms");
  }
  atoms_.push_back(atom);
  neighbours_.emplace_back();
  return static_cast<Node>(atoms_.size());
}

// Only a's list is searched, but add_bond enters each bond in both lists, so the order of a and b
// does not matter; atom 0 or a number past the lists gives false.
bool PairGraphBuilder::has_bond(Node a, Node b) const {
  if (a == 0 || a >= neighbours_.size()) return false;
  const auto& list = neighbours_[a];
  return std::any_of(list.begin(), list.end(), [b](const Neighbour& n) { return n.atom == b; });
}

void PairGraphBuilder::add_bond(RBond bond, Node a, Node b) {
  // A rejected pair leaves the builder unchanged.
  if (a == 0 || b == 0 || a == b || a > atoms_.size() || b > atoms_.size() || has_bond(a, b)) {
    throw RangeError("bond " + std::to_string(a) + "-" + std::to_string(b) + " of a graph of " +
                     std::to_string(atoms_.size()) + " atoms");
  }
  // Both neighbour entries hold the same index into bonds_, so install later gives both arcs of
  // the bond one shared record.
  bonds_.push_back(std::make_shared<RBond>(std::move(bond)));
  neighbours_[a].push_back({b, bonds_.size() - 1});
  neighbours_[b].push_back({a, bonds_.size() - 1});
}

void PairGraphBuilder::install(TMoleculeBase& mol) {
  // Each bond has two neighbour entries, so k bonds need 2k arcs; the check runs before anything
  // in mol is touched.
  std::size_t arcs = 0;
  for (const auto& list : neighbours_) arcs += list.size();
  if (arcs > static_cast<std::size_t>(MAXARCNUM)) {
    throw RangeError(std::to_string(arcs) + " arcs, at most " + std::to_string(MAXARCNUM));
  }
  const Node n = atom_count();
  // Atoms are moved out, so the builder's atom records are spent from here on; the clears at the
  // end make the builder usable again.
  for (Node i = 1; i <= n; ++i) mol.SETATOM(i, std::make_unique<RAtom>(std::move(atoms_[i - 1])));
  mol.ECRIRE_NX(n);
  ARCNUM m = 0;
  for (Node x = 1; x <= n; ++x) {
    // HEAD[x] is the first arc of atom x, and its arcs run up to HEAD[x + 1] - 1; with one bond
    // 1-2 this gives HEAD[1] = 1, SUCC[1] = 2, HEAD[2] = 2, SUCC[2] = 1, and M = 2.
    mol.HEAD[x] = m + 1;
    auto& list = neighbours_[x];
    std::sort(list.begin(), list.end(), [](const Neighbour& p, const Neighbour& q) { return p.atom < q.atom; });
    for (const Neighbour& nb : list) {
      ++m;
      mol.SUCC[m] = nb.atom;
      mol.SETBOND(m, bonds_[nb.bond]);
    }
  }
  // Closes the arc range of the last entry so HEAD[x + 1] - 1 holds for it too; in the one-bond
  // example with NY 0 it sets HEAD[3] = 3.
  mol.HEAD[n + mol.NY + 1] = m + 1;
  mol.ECRIRE_M(m);
  atoms_.clear();
  bonds_.clear();
  // Back to the constructed state, with only the unused entry 0.
  neighbours_.assign(1, {});
}

void PairGraphBuilder::add_molecule(const TMoleculeBase& mol) {
  // Offset o is the number of atoms already held; with 3 atoms here, a bond 1-2 of mol becomes
  // 4-5.
  const Node o = atom_count();
  for (Node i = 1; i <= mol.NX; ++i) add_atom(mol.ATOMAT(i));
  for (ARCNUM i = 1; i <= mol.M; ++i) {
    const RBond* b = mol.GETBOND(i);
    if (b == nullptr) continue;
    const Node t = to_node(b->T + o);
    const Node h = to_node(b->H + o);
    // Both arcs of a bond reach this point. The second arc, and any further record for the same
    // pair, is skipped because the pair is already bonded, so the first arc met decides; bonds
    // from an atom to itself are dropped.
    if (t == h || has_bond(t, h)) continue;
    RBond copy = *b;
    copy.T = t;
    copy.H = h;
    add_bond(std::move(copy), t, h);
  }
}

void copy_atoms_and_bonds(const TMoleculeBase& source, TMoleculeBase& target) {
  PairGraphBuilder copy;
  copy.add_molecule(source);
  copy.install(target);
}

// ---------------------------------------------------------------------------
// Union graph and CGR

void TMoleculeRXN::CREATEUNCGRAPH(const std::vector<std::unique_ptr<TMoleculeRXN>>& MOLS) {
  ECRIRE_NX(0);
  ECRIRE_M(0);
  // Atoms molecule after molecule, each molecule's bonds shifted by the atoms
  // before it.
  PairGraphBuilder union_graph;
  for (const auto& mol : MOLS) union_graph.add_molecule(*mol);
  union_graph.install(*this);
}

void TMoleculeRXN::INITIATEPBO(RBond* PBO, Node AT, Node AH) {
  // Besides making PBO a no-bond record (code 98) between AT and AH, with no real properties and
  // FBDISZE zeroed byte slots, this sets the molecule's own FBPRPSZE and FBBYTSZE.
  FBPRPSZE = 0;
  FBBYTSZE = FBDISZE;
  *PBO = RBond{};
  PBO->B = 98;
  PBO->S = BONDSYMBOL[98];
  PBO->T = AT;
  PBO->H = AH;
  PBO->P.resize(static_cast<std::size_t>(FBPRPSZE));
  PBO->I.resize(static_cast<std::size_t>(FBBYTSZE));
}

void TMoleculeRXN::MODIFYPBOCGR(const RBond* PBOR, RBond* PBOP) const {
  // The product code becomes the change code: reactant 1 with product 2 gives 35 ("1>2"), no bond
  // 98 with product 1 gives 23 ("0>1"), equal codes stay as they are, and an unlisted pair gives
  // 99.
  PBOP->B = MODIFYBONDORDER(PBOR->B, PBOP->B);
  PBOP->S = BONDSYMBOL[PBOP->B];
}

void TMoleculeRXN::MODIFYPATCGR(const RAtom* PATR, RAtom* PATP) const {
  // An uncharged atom counts as charge 0 whatever its code.
  auto charge = [this](const RAtom* a) {
    return ISCHARGEDAT(a) ? CHARGEUNCODING(GETFORMALCHARGE(a)) : 0;
  };
  auto isotope = [this](const RAtom* a) -> std::int32_t {
    const std::uint8_t iso = GETISOTOPEAT(a);
    // A stated isotope wins; otherwise the truncated weight of the symbol is used, so carbon's
    // 12.011 gives 12, and an atom with no isotope compares equal to one set to that mass number.
    if (iso != 0) return iso;
    return static_cast<std::int32_t>(std::trunc(ATOMSYMBOLTOWEIGHT(a->S.view())));
  };
  const std::int32_t charge_before = charge(PATR);
  const std::int32_t charge_after = charge(PATP);
  // Zig-zag code of the change: charge 0 to +1 stores 1, and +1 to 0 stores 2. A slot is written
  // only on a change, so an unchanged property leaves the product atom's slot as it was.
  if (charge_before != charge_after) PATP->I[FOFFDYNCHARGE] = COMPAREPROPERTY(charge_before, charge_after);
  const std::int32_t radical_before = GETRADICALAT(PATR);
  const std::int32_t radical_after = GETRADICALAT(PATP);
  if (radical_before != radical_after) {
    PATP->I[FOFFDYNRADICAL] = COMPAREPROPERTY(radical_before, radical_after);
  }
  const std::int32_t isotope_before = isotope(PATR);
  const std::int32_t isotope_after = isotope(PATP);
  if (isotope_before != isotope_after) {
    PATP->I[FOFFDYNISOTOPE] = COMPAREPROPERTY(isotope_before, isotope_after);
  }
  // The summary flag is set when any dynamic slot is nonzero, including values the product atom
  // already carried.
  if (ATDYNCHARGE(PATP) != 0 || ATDYNRADICAL(PATP) != 0 || ATDYNISOTOPE(PATP) != 0) {
    PATP->I[FOFFDYNATM] = 1;
  }
}

void TMoleculeRXN::CREATECGRTEST(const StringList& RXNFILE) {
  const RxnComponents components = split_rxn_components(RXNFILE);
  std::vector<std::unique_ptr<TMoleculeRXN>> REACTS;
  std::vector<std::unique_ptr<TMoleculeRXN>> PRODS;
  for (const StringList& molfile : components.reactants) {
    REACTS.push_back(std::make_unique<TMoleculeRXN>());
    REACTS.back()->LOADSDF(molfile);
  }
  for (const StringList& molfile : components.products) {
    PRODS.push_back(std::make_unique<TMoleculeRXN>());
    PRODS.back()->LOADSDF(molfile);
  }
  ECRIRE_NX(0);
  ECRIRE_M(0);

  auto REACTUNCGRAPH = std::make_unique<TMoleculeRXN>();
  auto PRODUNCGRAPH = std::make_unique<TMoleculeRXN>();
  REACTUNCGRAPH->CREATEUNCGRAPH(REACTS);
  PRODUNCGRAPH->CREATEUNCGRAPH(PRODS);
  const TMoleculeRXN& reactants = *REACTUNCGRAPH;
  const TMoleculeRXN& products = *PRODUNCGRAPH;

  // Atom map number -> atom of each side's union graph; 0 for a number the
  // side does not carry. A later atom with the same number wins, so entry 0
  // holds the last unmapped atom of the side.
  std::array<Node, 256> AORDATMREACT{};
  std::array<Node, 256> AORDATMPROD{};
  for (Node i = 1; i <= reactants.NX; ++i) AORDATMREACT[GETATOMMAP(&reactants.ATOMAT(i))] = i;
  for (Node i = 1; i <= products.NX; ++i) AORDATMPROD[GETATOMMAP(&products.ATOMAT(i))] = i;
  auto reactant_partner = [&](std::int32_t product_atom) -> Node {
    return AORDATMREACT[GETATOMMAP(&products.ATOMAT(product_atom))];
  };
  auto product_partner = [&](std::int32_t reactant_atom) -> Node {
    return AORDATMPROD[GETATOMMAP(&reactants.ATOMAT(reactant_atom))];
  };

  PairGraphBuilder cgr;
  // Atoms: the product atoms, each with its change from its reactant partner;
  // an atom without a partner carries no change.
  for (Node i = 1; i <= products.NX; ++i) {
    // CGR atom i is product union atom i, so product bond ends need no renumbering.
    RAtom atom = products.ATOMAT(i);
    const Node partner = AORDATMREACT[GETATOMMAP(&atom)];
    if (partner != 0) MODIFYPATCGR(&reactants.ATOMAT(partner), &atom);
    cgr.add_atom(atom);
  }
  // Product bonds, with their change from the bond between the partners (or
  // from no bond: a product atom without a partner has formed its bonds).
  for (ARCNUM i = 1; i <= products.M; ++i) {
    const RBond* b = products.GETBOND(i);
    const Node t = to_node(b->T);
    const Node h = to_node(b->H);
    // Skips the second arc of each product bond.
    if (cgr.has_bond(t, h)) continue;
    RBond bond = *b;
    // Reactant-side ends; the result is 0 where the map number is absent on the reactant side.
    const Node at = reactant_partner(t);
    const Node ah = reactant_partner(h);
    const RBond* before = reactants.FINDBOND(at, ah);
    if (before != nullptr) {
      MODIFYPBOCGR(before, &bond);
    } else {
      // With no reactant bond, the comparison is against a fresh no-bond record, so a product
      // single bond becomes 23 ("0>1").
      RBond none;
      INITIATEPBO(&none, at, ah);
      MODIFYPBOCGR(&none, &bond);
    }
    // The record keeps the product bond's ends and properties; only its code and text change.
    cgr.add_bond(std::move(bond), t, h);
  }
  // Reactant bonds whose ends have no bond in the products: broken bonds. A
  // bond with an end that leaves the reaction, or whose ends meet in one
  // product atom, has no place in the CGR.
  for (ARCNUM i = 1; i <= reactants.M; ++i) {
    const RBond* b = reactants.GETBOND(i);
    // Partners on the product side, which are also the CGR atom numbers.
    const Node at = product_partner(b->T);
    const Node ah = product_partner(b->H);
    // A pair already bonded in the CGR was handled in the product loop, and the reverse arc of a
    // broken bond meets the bond added at its first arc.
    if (at == 0 || ah == 0 || at == ah || cgr.has_bond(at, ah)) continue;
    RBond bond;
    // The record starts as no bond, so only the reactant record's code carries over: a reactant
    // single bond becomes 29 ("1>0").
    INITIATEPBO(&bond, at, ah);
    MODIFYPBOCGR(b, &bond);
    cgr.add_bond(std::move(bond), at, ah);
  }
  // Fills this molecule, whose counts were zeroed above.
  cgr.install(*this);
}

}  // namespace brisendal
