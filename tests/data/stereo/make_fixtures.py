#!/usr/bin/python3
"""Writes the stereo test fixtures of this folder with RDKit (Debian
python3-rdkit). Run once by hand; the output is committed:

    /usr/bin/python3 make_fixtures.py

For every molecule: NAME.mol (2D coordinates, wedged bonds) and a line in
expected.txt: NAME, RDKit's canonical isomeric SMILES, the number of
tetrahedral centres RDKit finds defined, the number of double bonds with
E/Z stereo, and RDKit's CIP labels. For every reaction: NAME.rxn (mapped)
NAME_lp.rxn, the same with lone-pair atoms on the reactant O, Br, Cl,
and the RDKit molfiles NAME_reactants.mol / NAME_products.mol of the
combined sides, with their lines in expected.txt."""

import random

from rdkit import Chem
from rdkit.Chem import AllChem, rdChemReactions

random.seed(20261215)

MOLECULES = [
    ("trans_2_butene", "C/C=C/C"),
    ("cis_2_butene", "C/C=C\\C"),
    ("chfclbr_a", "F[C@H](Cl)Br"),
    ("chfclbr_b", "F[C@@H](Cl)Br"),
    ("butan2ol_a", "C[C@@H](O)CC"),
    ("butan2ol_b", "C[C@H](O)CC"),
    ("two_components", "C[C@H](O)CC.C/C=C/C"),
    ("butanediol_a", "C[C@@H](O)[C@H](O)CC"),
]

REACTIONS = [
    # esterification of a chiral alcohol: the centre is kept
    ("esterification",
     "[CH3:1][C@@H:2]([OH:3])[CH2:4][CH3:5].[CH3:6][C:7](=[O:8])[OH:9]>>"
     "[CH3:1][C@@H:2]([O:3][C:7](=[O:8])[CH3:6])[CH2:4][CH3:5].[OH2:9]"),
    # bromination of an E alkene gives two centres
    ("alkene_bromination",
     "[CH3:1]/[CH:2]=[CH:3]/[CH3:4].[Br:5][Br:6]>>"
     "[CH3:1][C@@H:2]([Br:5])[C@H:3]([Br:6])[CH3:4]"),
    # acetylation of an aromatic chiral alcohol: Kekulé ring, kept centre
    ("phenylethanol_acetylation",
     "[CH3:1][C@H:2]([OH:3])[c:4]1[cH:5][cH:6][cH:7][cH:8][cH:9]1.[CH3:10][C:11](=[O:12])[Cl:13]>>"
     "[CH3:1][C@H:2]([O:3][C:11](=[O:12])[CH3:10])[c:4]1[cH:5][cH:6][cH:7][cH:8][cH:9]1.[ClH:13]"),
]


def counts(mol):
    Chem.AssignStereochemistry(mol, cleanIt=True, force=True)
    centres = Chem.FindMolChiralCenters(mol, includeUnassigned=False, useLegacyImplementation=False)
    double = sum(1 for b in mol.GetBonds()
                 if b.GetStereo() in (Chem.BondStereo.STEREOE, Chem.BondStereo.STEREOZ,
                                      Chem.BondStereo.STEREOCIS, Chem.BondStereo.STEREOTRANS))
    labels = ",".join(f"{i + 1}{c}" for i, c in centres) or "-"
    return len(centres), double, labels


def shuffled(mol):
    order = list(range(mol.GetNumAtoms()))
    random.shuffle(order)
    return Chem.RenumberAtoms(mol, order)


def write_mol(name, mol, lines):
    mol = Chem.Mol(mol)
    AllChem.Compute2DCoords(mol)
    with open(name + ".mol", "w") as f:
        f.write(Chem.MolToMolBlock(mol))
    c, d, labels = counts(Chem.Mol(mol))
    lines.append(f"{name} {Chem.MolToSmiles(mol)} {c} {d} {labels}")


def with_lone_pairs(rxn_text):
    """The RXN text with two lone-pair atoms ("LP") on every reactant O, Br, Cl,
    written right after the oxygen's atom line, their bonds first in the
    bond block, later atoms renumbered."""
    lines = rxn_text.split("\n")
    reactants = int(lines[4].split()[0])
    out = lines[:5]
    i = 5
    block = 0
    while i < len(lines):
        if lines[i] != "$MOL":
            out.append(lines[i])
            i += 1
            continue
        out.extend(lines[i:i + 4])  # marker, name, program, comment
        counts = lines[i + 4]
        atoms, bonds = int(counts[0:3]), int(counts[3:6])
        atom_lines = lines[i + 5:i + 5 + atoms]
        bond_lines = lines[i + 5 + atoms:i + 5 + atoms + bonds]
        rest_start = i + 5 + atoms + bonds
        end = lines.index("M  END", rest_start)
        assert all(not l.startswith("M  ") or l == "M  END" for l in lines[rest_start:end + 1])
        if block >= reactants:
            out.extend(lines[i + 4:end + 1])
        else:
            number = {}
            new_atoms = []
            lone_pair_bonds = []
            for k, line in enumerate(atom_lines, start=1):
                new_atoms.append(line)
                number[k] = len(new_atoms)
                if line[31:34].strip() in ("O", "Br", "Cl"):
                    for lp in range(2):
                        x = float(line[0:10]) + 0.3 * (lp + 1)
                        new_atoms.append(f"{x:10.4f}" + line[10:31] + "LP " + line[34:60] + "  0" + line[63:])
                        lone_pair_bonds.append((number[k], len(new_atoms)))
            new_bonds = [f"{a:3d}{b:3d}  1  0" for a, b in lone_pair_bonds]
            for line in bond_lines:
                a, b = int(line[0:3]), int(line[3:6])
                new_bonds.append(f"{number[a]:3d}{number[b]:3d}" + line[6:])
            out.append(f"{len(new_atoms):3d}{len(new_bonds):3d}" + counts[6:])
            out.extend(new_atoms + new_bonds + ["M  END"])
        i = end + 1
        block += 1
    return "\n".join(out)


def main():
    lines = []
    for name, smiles in MOLECULES:
        mol = Chem.MolFromSmiles(smiles)
        write_mol(name, mol, lines)
        # The same molecule drawn with its atoms in another order.
        write_mol(name + "_shuffled", shuffled(mol), lines)
    for name, smarts in REACTIONS:
        rxn = rdChemReactions.ReactionFromSmarts(smarts, useSmiles=True)
        for template in list(rxn.GetReactants()) + list(rxn.GetProducts()):
            template.UpdatePropertyCache(strict=False)
            Chem.Kekulize(template, clearAromaticFlags=True)
            AllChem.Compute2DCoords(template)
        rxn_text = rdChemReactions.ReactionToRxnBlock(rxn)
        with open(name + ".rxn", "w") as f:
            f.write(rxn_text)
        with open(name + "_lp.rxn", "w") as f:
            f.write(with_lone_pairs(rxn_text))
        reactants, products = smarts.split(">>")
        for side, text in (("reactants", reactants), ("products", products)):
            mol = Chem.MolFromSmiles(text)
            for atom in mol.GetAtoms():
                atom.SetAtomMapNum(0)
            write_mol(f"{name}_{side}", mol, lines)
    with open("expected.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
