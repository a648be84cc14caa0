#!/usr/bin/env python3
"""Writes the mapped RXN files the grading tests and the example request use.

Run once from this folder; the outputs are committed beside it.
Each molecule: list of atoms (symbol, x, y, charge code, map) and bonds (a, b, type)
or (a, b, type, stereo), stereo 1 a wedge and 6 a hash from atom a, and optionally
property lines written before "M  END".
"""
import json
import math

def atom_line(sym, x, y, chg=0, amap=0):
    return "%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0%3d  0  0" % (x, y, 0.0, sym, chg, amap)

def molfile(atoms, bonds, properties=(), name=""):
    lines = [name, "  brisendal", ""]
    lines.append("%3d%3d  0  0  0  0  0  0  0  0999 V2000" % (len(atoms), len(bonds)))
    lines += [atom_line(*a) for a in atoms]
    lines += ["%3d%3d%3d%3d  0  0  0" % (tuple(b) + (0,))[:4] for b in bonds]
    lines += list(properties)
    lines.append("M  END")
    return lines

def rxn(reactants, products):
    lines = ["$RXN", "", "      brisendal", "", "%3d%3d" % (len(reactants), len(products))]
    for m in reactants + products:
        lines.append("$MOL")
        lines += molfile(*m)
    return "\n".join(lines) + "\n"

# Charge codes of the atom block: 3 is +1, 5 is -1.
methyl_bromide = ([("C", 0, 0, 0, 1), ("Br", 1.5, 0, 0, 2)], [(1, 2, 1)])
hydroxide = ([("O", 3, 0, 5, 3)], [])
methanol = ([("C", 0, 0, 0, 1), ("O", 1.5, 0, 0, 3)], [(1, 2, 1)])
bromide = ([("Br", 3, 0, 5, 2)], [])
substitution = rxn([methyl_bromide, hydroxide], [methanol, bromide])

# Addition of hydrogen bromide to ethene.
ethene = ([("C", 0, 0, 0, 1), ("C", 1.3, 0, 0, 2)], [(1, 2, 2)])
hbr = ([("Br", 3, 0, 0, 3)], [])
bromoethane = ([("C", 0, 0, 0, 1), ("C", 1.5, 0, 0, 2), ("Br", 2.5, 1, 0, 3)], [(1, 2, 1), (2, 3, 1)])
addition = rxn([ethene, hbr], [bromoethane])

# Oxidation of ethanol to acetaldehyde.
ethanol = ([("C", 0, 0, 0, 1), ("C", 1.5, 0, 0, 2), ("O", 2.3, 1.2, 0, 3)], [(1, 2, 1), (2, 3, 1)])
acetaldehyde = ([("C", 0, 0, 0, 1), ("C", 1.5, 0, 0, 2), ("O", 2.3, 1.2, 0, 3)], [(1, 2, 1), (2, 3, 2)])
oxidation = rxn([ethanol], [acetaldehyde])

# Partial hydrogenation of hexa-2,4-diyne to hexa-2,4-diene, the two double
# bonds drawn E,E or E,Z. The hydrogen atoms on the double bonds are explicit.
def diyne_to_diene(second_cis):
    diyne = ([("C", 0, 0, 0, 1), ("C", 1.5, 0, 0, 2), ("C", 3.0, 0, 0, 3),
              ("C", 4.5, 0, 0, 4), ("C", 6.0, 0, 0, 5), ("C", 7.5, 0, 0, 6)],
             [(1, 2, 1), (2, 3, 3), (3, 4, 1), (4, 5, 3), (5, 6, 1)])
    h2a = ([("H", 0, 3, 0, 7), ("H", 0.8, 3, 0, 8)], [(1, 2, 1)])
    h2b = ([("H", 2, 3, 0, 9), ("H", 2.8, 3, 0, 10)], [(1, 2, 1)])
    # Zig-zag chain: C1 (0,0) C2 (1.3,0.75) C3 (2.6,0) C4 (3.9,0.75) C5 (5.2,0) C6 (6.5,0.75).
    c = [(0.0, 0.0), (1.3, 0.75), (2.6, 0.0), (3.9, 0.75), (5.2, 0.0), (6.5, 0.75)]
    if second_cis:
        # C6 folded back to the side of C3 across C4=C5: Z.
        c[5] = (5.2, -1.5)
    atoms = [("C", x, y, 0, i + 1) for i, (x, y) in enumerate(c)]
    # H on C2, C3, C4, C5, away from the chain.
    h5 = (6.1, -0.6) if second_cis else (5.2, -1.1)
    atoms += [("H", 1.3, 1.85, 0, 7), ("H", 2.6, -1.1, 0, 8), ("H", 3.9, 1.85, 0, 9),
              ("H", h5[0], h5[1], 0, 10)]
    bonds = [(1, 2, 1), (2, 3, 2), (3, 4, 1), (4, 5, 2), (5, 6, 1),
             (2, 7, 1), (3, 8, 1), (4, 9, 1), (5, 10, 1)]
    return rxn([diyne, h2a, h2b], [(atoms, bonds)])

# N-alkylation of NH-heteroaromatic rings by a chiral 2-bromobutane, the
# rings drawn in a Kekule form. Each five-membered ring is given by its atoms
# in ring order, the NH nitrogen first, and holds the bonds single, double,
# single, double, single from it; a fused benzene ring shares its fourth and
# fifth atoms and holds single, double, single, double, single from the fourth.
def ring_points(first, centre, n):
    r = math.hypot(first[0] - centre[0], first[1] - centre[1])
    a0 = math.atan2(first[1] - centre[1], first[0] - centre[0])
    return [(centre[0] + r * math.cos(a0 + 2 * math.pi * k / n),
             centre[1] + r * math.sin(a0 + 2 * math.pi * k / n)) for k in range(n)]

def heteroaryl(symbols, benzo, nitrogen, first_map, aromatic=False):
    # Atoms (symbol, x, y, 0, map) and bonds of the ring whose NH nitrogen
    # stands at `nitrogen`, the ring above it; with `aromatic`, every ring
    # bond is drawn aromatic (type 4) instead.
    side = 1.4
    centre = (nitrogen[0], nitrogen[1] + side / (2 * math.sin(math.pi / 5)))
    points = ring_points(nitrogen, centre, 5)
    atoms = [(s, x, y, 0, first_map + i) for i, (s, (x, y)) in enumerate(zip(symbols, points))]
    kekule = [4] * 5 if aromatic else [1, 2, 1, 2, 1]
    bonds = [(i + 1, (i + 1) % 5 + 1, t) for i, t in enumerate(kekule)]
    if benzo:
        a, b = points[3], points[4]
        mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
        # The benzene centre: across the shared edge from the ring's centre.
        d = side / (2 * math.tan(math.pi / 6)) / math.hypot(mx - centre[0], my - centre[1])
        six = ring_points(a, (mx + (mx - centre[0]) * d, my + (my - centre[1]) * d), 6)
        if math.hypot(six[5][0] - b[0], six[5][1] - b[1]) > 1e-6:
            six = [six[0]] + six[:0:-1]
        chain = [4]
        for x, y in six[1:5]:
            atoms.append(("C", x, y, 0, first_map + len(atoms)))
            chain.append(len(atoms))
        chain.append(5)
        bonds += [(chain[k], chain[k + 1], t) for k, t in enumerate(kekule)]
    return atoms, bonds

# Ring atoms and whether a benzene ring is fused.
rings = {
    "indole": (["N", "C", "C", "C", "C"], True),
    "imidazole": (["N", "C", "N", "C", "C"], False),
    "pyrazole": (["N", "N", "C", "C", "C"], False),
    "benzimidazole": (["N", "C", "N", "C", "C"], True),
}

# The butan-2-yl group: C1, C2 (the stereocentre), C3, C4, mapped 1 to 4;
# its fourth heavy neighbour (Br, mapped 5, or the ring nitrogen) stands
# above C2, joined by a wedge (1) or a hash (6) from C2.
def butan2yl(neighbour, neighbour_map, stereo):
    atoms = [("C", -1.3, -0.75, 0, 1), ("C", 0, 0, 0, 2), ("C", 1.3, -0.75, 0, 3),
             ("C", 2.6, 0, 0, 4), (neighbour, 0, 1.5, 0, neighbour_map)]
    return atoms, [(2, 1, 1), (2, 3, 1), (3, 4, 1), (2, 5, 1, stereo)]

# The hydrogen of an aromatic NH as the molecule editor saves it beside
# aromatic bonds: a data S-group MRV_IMPLICIT_H on the atom, valued IMPL_H1.
def implicit_h(atom):
    return ["M  STY  1   1 DAT",
            "M  SAL   1  1%4d" % atom,
            "M  SDT   1 MRV_IMPLICIT_H",
            "M  SDD   1     0.0000    0.0000    DR    ALL  1       5",
            "M  SED   1 IMPL_H1"]

def n_alkylation(ring, product_stereo, aromatic=False, with_implicit_h=False):
    symbols, benzo = rings[ring]
    het_atoms, het_bonds = heteroaryl(symbols, benzo, (7.0, 0.0), 6, aromatic)
    reactant = (het_atoms, het_bonds, implicit_h(1) if with_implicit_h else ())
    bromobutane = butan2yl("Br", 5, 1)
    alk_atoms, alk_bonds = butan2yl("N", 6, product_stereo)
    ring_atoms, ring_bonds = heteroaryl(symbols, benzo, (0.0, 1.5), 6, aromatic)
    # The ring's N1 is the alkyl group's fifth atom; its other atoms follow.
    renumber = {1: 5}
    for k in range(2, len(ring_atoms) + 1):
        renumber[k] = len(alk_atoms) + k - 1
    product_atoms = alk_atoms + ring_atoms[1:]
    product_bonds = alk_bonds + [(renumber[a], renumber[b], t) for a, b, t in ring_bonds]
    hbr = ([("Br", 5.0, 0.0, 0, 5)], [])
    return rxn([reactant, bromobutane], [(product_atoms, product_bonds), hbr])

files = {
    "substitution.rxn": substitution,
    "addition.rxn": addition,
    "oxidation.rxn": oxidation,
    "diene_ee.rxn": diyne_to_diene(False),
    "diene_ez.rxn": diyne_to_diene(True),
}
# Substitution with inversion at C2 (the nitrogen hashed where the bromine
# was wedged); the mirror image keeps the wedge.
for ring in rings:
    files[ring + "_alkylation.rxn"] = n_alkylation(ring, 6)
    files[ring + "_alkylation_mirror.rxn"] = n_alkylation(ring, 1)
# Indole and pyrazole drawn with aromatic bonds as a molecule editor saves
# them: no hydrogen count tells the NH, or only the editor's data S-group on
# it; the right answer and its mirror image.
for ring in ("indole", "pyrazole"):
    for suffix, with_implicit_h in (("", False), ("_implicit_h", True)):
        for mirror, stereo in (("", 6), ("_mirror", 1)):
            name = ring + "_alkylation_aromatic" + suffix + mirror + ".rxn"
            files[name] = n_alkylation(ring, stereo, True, with_implicit_h)
for name, text in files.items():
    with open(name, "w", newline="\n") as f:
        f.write(text)

# The example request: the student's answer is the correction itself.
request = {
    "student": {"mol": substitution},
    "corectopt": {"nbmol": 1},
    "correction": {"mol_1": substitution},
    "scaffold": {"scaffold": ""},
    "stereoopt": {"opt": "0"},
    "attemptid": {"id": "example-1"},
}
with open("../../../examples/substitution-request.json", "w", newline="\n") as f:
    json.dump(request, f, indent=1)
    f.write("\n")
