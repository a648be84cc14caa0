#!/usr/bin/env python3
"""Writes the mapped esterification the grading benchmark uses.

Benzoic acid and (R)-butan-2-ol give sec-butyl benzoate and water: 28 atoms,
every one mapped, a Kekule benzene ring for the aromatization and one wedged
stereo centre for the stereo layers. Run once from this folder; the output is
committed beside it.
"""

def atom_line(sym, x, y, amap):
    return "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0%3d  0  0" % (x, y, 0.0, sym, amap)

def molfile(atoms, bonds):
    lines = ["", "  brisendal", ""]
    lines.append("%3d%3d  0  0  0  0  0  0  0  0999 V2000" % (len(atoms), len(bonds)))
    lines += [atom_line(*a) for a in atoms]
    lines += ["%3d%3d%3d%3d  0  0  0" % b for b in bonds]
    lines.append("M  END")
    return lines

def rxn(reactants, products):
    lines = ["$RXN", "", "      brisendal", "", "%3d%3d" % (len(reactants), len(products))]
    for m in reactants + products:
        lines.append("$MOL")
        lines += molfile(*m)
    return "\n".join(lines) + "\n"

# Benzene ring (maps 1-6, alternating bonds), carboxyl carbon 7, oxo 8, hydroxyl 9.
ring = [("C", 1.5, 0.0, 1), ("C", 0.75, 1.299, 2), ("C", -0.75, 1.299, 3),
        ("C", -1.5, 0.0, 4), ("C", -0.75, -1.299, 5), ("C", 0.75, -1.299, 6)]
ring_bonds = [(1, 2, 2, 0), (2, 3, 1, 0), (3, 4, 2, 0), (4, 5, 1, 0), (5, 6, 2, 0), (6, 1, 1, 0)]
acid = (ring + [("C", 3.0, 0.0, 7), ("O", 3.75, 1.299, 8), ("O", 3.75, -1.299, 9)],
        ring_bonds + [(1, 7, 1, 0), (7, 8, 2, 0), (7, 9, 1, 0)])
# Butan-2-ol: methyl 10, stereo centre 11 (wedge to 10), ethyl 12-13, oxygen 14.
butanol = ([("C", 6.75, 1.299, 10), ("C", 7.5, 0.0, 11), ("C", 9.0, 0.0, 12),
            ("C", 9.75, 1.299, 13), ("O", 6.75, -1.299, 14)],
           [(2, 1, 1, 1), (2, 3, 1, 0), (3, 4, 1, 0), (2, 5, 1, 0)])
ester = (ring + [("C", 3.0, 0.0, 7), ("O", 3.75, 1.299, 8), ("O", 3.75, -1.299, 14),
                 ("C", 5.25, -1.299, 11), ("C", 6.0, 0.0, 10), ("C", 6.0, -2.598, 12),
                 ("C", 7.5, -2.598, 13)],
         ring_bonds + [(1, 7, 1, 0), (7, 8, 2, 0), (7, 9, 1, 0), (9, 10, 1, 0),
                       (10, 11, 1, 1), (10, 12, 1, 0), (12, 13, 1, 0)])
water = ([("O", 9.0, -1.299, 9)], [])

with open("esterification.rxn", "w", newline="\n") as f:
    f.write(rxn([acid, butanol], [ester, water]))
