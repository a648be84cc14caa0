#!/usr/bin/python3
"""Writes the mapped-reaction fixtures of the CGR bond-change check.

Run once with Debian's python3-rdkit (/usr/bin/python3 make_fixtures.py); the
output (one NAME.rxn per reaction and expected.txt) is committed beside it.

expected.txt holds, per reaction, what RDKit itself sees as the change between
mapped atoms: "bond A B BEFORE AFTER" for each pair of map numbers A < B whose
bond type differs between the reactants and the products (molfile types 1, 2,
3, 4; 0 for no bond), "charge A BEFORE AFTER" for each mapped atom whose formal
charge differs. Only atoms whose map number the products carry count.
"""
from rdkit.Chem import AllChem, rdChemReactions
from rdkit.Chem import rdchem

REACTIONS = [
    ("substitution", "[CH3:1][Br:2].[OH-:3]>>[CH3:1][OH:3].[Br-:2]"),
    ("esterification", "[CH3:1][C:2](=[O:3])[OH:4].[CH3:5][OH:6]>>[CH3:1][C:2](=[O:3])[O:6][CH3:5].[OH2:4]"),
    ("diels_alder", "[CH2:1]=[CH:2][CH:3]=[CH2:4].[CH2:5]=[CH2:6]>>[CH2:1]1[CH:2]=[CH:3][CH2:4][CH2:5][CH2:6]1"),
    ("aldol", "[CH3:1][CH:2]=[O:3].[CH3:4][CH:5]=[O:6]>>[O:3]=[CH:2][CH2:1][CH:5]([OH:6])[CH3:4]"),
    ("grignard", "[CH3:1][Mg:2][Br:3].[CH3:4][C:5]([CH3:6])=[O:7]>>[CH3:1][C:5]([CH3:4])([CH3:6])[O:7][Mg:2][Br:3]"),
    ("amide", "[CH3:1][C:2](=[O:3])[Cl:4].[NH3:5]>>[CH3:1][C:2](=[O:3])[NH2:5].[ClH:4]"),
    ("elimination", "[CH3:1][CH2:2][CH2:3][Br:4].[OH-:5]>>[CH3:1][CH:2]=[CH2:3].[Br-:4].[OH2:5]"),
    ("hydrogenation", "[CH3:1][CH:2]=[CH:3][CH3:4].[H:5][H:6]>>[CH3:1][CH2:2][CH2:3][CH3:4]"),
    ("friedel_crafts", "[cH:1]1[cH:2][cH:3][cH:4][cH:5][cH:6]1.[CH3:7][Cl:8]>>[c:1]1([CH3:7])[cH:2][cH:3][cH:4][cH:5][cH:6]1.[ClH:8]"),
    ("epoxidation", "[CH2:1]=[CH2:2].[CH3:3][C:4](=[O:5])[O:6][OH:7]>>[CH2:1]1[CH2:2][O:7]1.[CH3:3][C:4](=[O:5])[OH:6]"),
    ("ionisation", "[CH3:1][C:2]([CH3:3])([CH3:4])[Br:5]>>[CH3:1][C+:2]([CH3:3])[CH3:4].[Br-:5]"),
    ("nitrile_hydration", "[CH3:1][C:2]#[N:3].[OH2:4]>>[CH3:1][C:2](=[O:4])[NH2:3]"),
    ("epoxide_opening", "[CH2:1]1[CH2:2][O:3]1.[OH-:4]>>[OH:4][CH2:1][CH2:2][O-:3]"),
    ("cope", "[CH2:1]=[CH:2][CH2:3][CH2:4][CH:5]=[CH2:6]>>[CH2:3]=[CH:2][CH2:1][CH2:6][CH:5]=[CH2:4]"),
    ("leaving_group_high_maps", "[CH3:1][O:2][C:3](=[O:4])[CH3:5].[Na+:20].[OH-:21].[CH3:30][CH2:31][OH:32]>>[CH3:5][C:3](=[O:4])[O-:21].[CH3:1][OH:2]"),
    ("nitration", "[cH:1]1[cH:2][cH:3][cH:4][cH:5][cH:6]1.[O:7]=[N+:8]=[O:9]>>[O:7]=[N+:8]([O-:9])[c:1]1[cH:2][cH:3][cH:4][cH:5][cH:6]1"),
]

BOND_TYPE = {
    rdchem.BondType.SINGLE: 1,
    rdchem.BondType.DOUBLE: 2,
    rdchem.BondType.TRIPLE: 3,
    rdchem.BondType.AROMATIC: 4,
}


def side(templates):
    bonds, charges = {}, {}
    for mol in templates:
        for atom in mol.GetAtoms():
            charges[atom.GetAtomMapNum()] = atom.GetFormalCharge()
        for bond in mol.GetBonds():
            a = bond.GetBeginAtom().GetAtomMapNum()
            b = bond.GetEndAtom().GetAtomMapNum()
            bonds[(min(a, b), max(a, b))] = BOND_TYPE[bond.GetBondType()]
    return bonds, charges


def main():
    with open("expected.txt", "w") as out:
        for name, smiles in REACTIONS:
            rxn = AllChem.ReactionFromSmarts(smiles, useSmiles=True)
            with open(name + ".rxn", "w") as f:
                f.write(rdChemReactions.ReactionToRxnBlock(rxn))
            rb, rc = side(rxn.GetReactants())
            pb, pc = side(rxn.GetProducts())
            kept = set(pc)
            out.write("reaction %s\n" % name)
            for pair in sorted(set(rb) | set(pb)):
                if pair[0] not in kept or pair[1] not in kept:
                    continue
                before, after = rb.get(pair, 0), pb.get(pair, 0)
                if before != after:
                    out.write("bond %d %d %d %d\n" % (pair[0], pair[1], before, after))
            for m in sorted(kept):
                if rc.get(m, 0) != pc[m]:
                    out.write("charge %d %d %d\n" % (m, rc.get(m, 0), pc[m]))
            out.write("end\n")


if __name__ == "__main__":
    main()
