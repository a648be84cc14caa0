#!/usr/bin/env python3
"""Writes the mapped RXN files the grading tests and the example request use.

Run once from this folder; the outputs are committed beside it.
Each molecule: list of atoms (symbol, x, y, charge code, map) and bonds (a, b, type).
"""
import json

def atom_line(sym, x, y, chg=0, amap=0):
    return "%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0%3d  0  0" % (x, y, 0.0, sym, chg, amap)

def molfile(atoms, bonds, name=""):
    lines = [name, "  brisendal", ""]
    lines.append("%3d%3d  0  0  0  0  0  0  0  0999 V2000" % (len(atoms), len(bonds)))
    lines += [atom_line(*a) for a in atoms]
    lines += ["%3d%3d%3d  0  0  0  0" % b for b in bonds]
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

files = {
    "substitution.rxn": substitution,
    "addition.rxn": addition,
    "oxidation.rxn": oxidation,
    "diene_ee.rxn": diyne_to_diene(False),
    "diene_ez.rxn": diyne_to_diene(True),
}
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
