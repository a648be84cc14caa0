/*
 * Implements TMoleculeRXN's molfile reading through the same molfile_reader calls that
 * TMoleculeFrg uses, except that it passes EntryErrors::range_errors_pass. Its record accessors
 * are plain reads of fixed byte slots of I, each guarded by record().
 */
#include "molecule/molecule_rxn.h"

#include "molecule/molfile_reader.h"

namespace brisendal {

namespace {

// A null record raises EMissingRecord with this class's name rather than being dereferenced; every
// accessor below goes through it.
const RAtom& record(const RAtom* A) {
  if (A == nullptr) throw EMissingRecord("TMoleculeRXN - ERROR: no atom record");
  return *A;
}

}  // namespace

void TMoleculeRXN::LOADSDF(const StringList& SDFSTR) {
  molfile_reader::read_molfile(*this, *this, SDFSTR,
                               molfile_reader::EntryErrors::range_errors_pass);
}

void TMoleculeRXN::LOADSDFAGROUP(const StringList& SDFSTR) {
  molfile_reader::apply_property_lines(*this, *this, SDFSTR,
                                       molfile_reader::EntryErrors::range_errors_pass);
}

void TMoleculeRXN::PARSEGENERIC(std::string_view LNE, EDynWrd ETYPE, int LINE) {
  molfile_reader::apply_property_line(*this, *this, LNE, ETYPE, LINE,
                                      molfile_reader::EntryErrors::range_errors_pass);
}

// Static and independent of any molecule; it forwards OFFSET to the shared scanner unchanged.
int TMoleculeRXN::NEXTS(const StringList& SDFSTR, int OFFSET) {
  return molfile_reader::next_property_line(SDFSTR, OFFSET);
}

bool TMoleculeRXN::ISCHARGEDAT(const RAtom* A) const {
  return record(A).I[FOFFFORMALCHARGE] != 0;
}
std::uint8_t TMoleculeRXN::GETFORMALCHARGE(const RAtom* A) const {
  return record(A).I[FOFFFORMALCHARGE];
}
std::uint8_t TMoleculeRXN::GETRADICALAT(const RAtom* A) const { return record(A).I[FOFFRADICALAT]; }
std::uint8_t TMoleculeRXN::GETISOTOPEAT(const RAtom* A) const { return record(A).I[FOFFISOTOPEAT]; }
// The atom map slot is read only by this class; TMoleculeFrg has no accessor for it.
std::uint8_t TMoleculeRXN::GETATOMMAP(const RAtom* A) const { return record(A).I[FOFFATOMMAP]; }
std::uint8_t TMoleculeRXN::ATDYNCHARGE(const RAtom* A) const { return record(A).I[FOFFDYNCHARGE]; }
std::uint8_t TMoleculeRXN::ATDYNRADICAL(const RAtom* A) const {
  return record(A).I[FOFFDYNRADICAL];
}
std::uint8_t TMoleculeRXN::ATDYNISOTOPE(const RAtom* A) const {
  return record(A).I[FOFFDYNISOTOPE];
}

}  // namespace brisendal
