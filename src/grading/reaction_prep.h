#pragma once

#include <string_view>

#include "common/string_list.h"

namespace brisendal {

// Reaction preparation before the CGR is built: lone-pair pseudo-atoms
// (symbol "LP", added by some drawing tools) are set aside, every molecule
// block is aromatized by the Indigo library, and the lone pairs are put back.
// The stereo comparison reads each reaction the same way in a Kekulé form.

// The atom and bond counts of a molfile's counts line (line 3), read from the
// fixed columns 1-3 and 4-6 (blank fields read as 0). A field that is not a
// decimal integer raises ConvertError naming the line.
struct MolfileCounts {
  int atoms = 0;
  int bonds = 0;
};
MolfileCounts read_molfile_counts(const StringList& molfile);

// True for an atom-block line whose symbol field (columns 32-34) holds "LP".
bool is_lone_pair_atom_line(std::string_view line);

// Removes the lone-pair atoms from MOLFILE in place: their atom lines, every
// bond line that names one of them, and their entries in "M  CHG", "M  RAD"
// and "M  ISO" lines (a data S-group that names one is dropped whole). Later
// atoms are renumbered in the bond and property lines, and the counts line
// is rewritten. A molfile without lone-pair atoms is left unchanged.
void STRIP_LP(StringList& MOLFILE);

// The aromatized molfile with the lone-pair atoms of MOLFILE back in it: their
// atom lines after the aromatized atom block, their bond lines (renumbered to
// match) after its bond block, and the counts line of the aromatized text
// raised by the atoms and bonds put back. MOLFILE is left stripped as
// STRIP_LP leaves it.
StringList AROMATIZE_LP(StringList& MOLFILE, std::string_view attempt = {});

// A new RXN line list: the five header lines, then for every reactant and
// product its marker line and its molfile passed through AROMATIZE_LP. Lines
// after the last product block are not copied. The library work of all the
// blocks goes to one Indigo worker in one message; `attempt` names the
// request in the console line of a worker fault.
StringList LP_AROMATIZE_REAC(const StringList& RXNFILE, std::string_view attempt = {});

// LP_AROMATIZE_REAC with every block dearomatized (a Kekulé form) in place
// of aromatized, in the same worker, with the same options and the same
// handling of a failure: a block the library fails on is copied as drawn.
// The text is the one the molfile reader and the InChI program can read: the
// library writes V2000 whatever the input, no reacting-centre marks, and no
// aromatic bond in a ring it can give a Kekulé form.
StringList LP_DEAROMATIZE_REAC(const StringList& RXNFILE, std::string_view attempt = {});

// The aromatized rxnfile (line 0 "$RXN") or molfile written by the Indigo
// library in V2000 form, or a copy of STRUCTURE when the library cannot read
// or aromatize it. For a molfile the atom-atom map numbers (columns 61-63 of
// the atom lines), which the library drops, are restored from STRUCTURE. A
// structure on which the library's worker process dies or hangs counts as one
// the library failed on.
StringList AROMFROMTSTRINGLIST(const StringList& STRUCTURE, std::string_view attempt = {});

}  // namespace brisendal
