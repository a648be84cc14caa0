/*
 * Implements TMoleculeFrg's molfile entry points by handing each one to the shared molfile_reader,
 * with this molecule serving as both the graph and the property slots. Every reading step passes
 * EntryErrors::trapped, which is the only thing that sets it apart from TMoleculeRXN's reading.
 * The accessors read fixed slots of a record's byte array I, or its reals P. Each one goes through
 * record(), so a null pointer raises EMissingRecord instead of being dereferenced.
 */
#include "molecule/molecule_frg.h"

#include "molecule/molfile_reader.h"

namespace brisendal {

namespace {

// Every accessor below passes its record through here before reading a slot. The message names
// this class, so the error can be told apart from TMoleculeRXN's.
const RAtom& record(const RAtom* A) {
  if (A == nullptr) throw EMissingRecord("TMoleculeFrg - ERROR: no atom record");
  return *A;
}

const RBond& record(const RBond* B) {
  if (B == nullptr) throw EMissingRecord("TMoleculeFrg - ERROR: no bond record");
  return *B;
}

}  // namespace

void TMoleculeFrg::LOADSDF(const StringList& SDFSTR) {
  molfile_reader::read_molfile(*this, *this, SDFSTR, molfile_reader::EntryErrors::trapped);
}

void TMoleculeFrg::LOADSDFAGROUP(const StringList& SDFSTR) {
  molfile_reader::apply_property_lines(*this, *this, SDFSTR, molfile_reader::EntryErrors::trapped);
}

void TMoleculeFrg::PARSEGENERIC(std::string_view LNE, EDynWrd ETYPE, int LINE) {
  molfile_reader::apply_property_line(*this, *this, LNE, ETYPE, LINE,
                                      molfile_reader::EntryErrors::trapped);
}

int TMoleculeFrg::NEXTS(const StringList& SDFSTR, int OFFSET) {
  return molfile_reader::next_property_line(SDFSTR, OFFSET);
}

bool TMoleculeFrg::ISMARKEDAT(const RAtom* A) const { return record(A).I[FOFFSETMARKAT] == 1; }
bool TMoleculeFrg::ISCHARGEDAT(const RAtom* A) const {
  return record(A).I[FOFFFORMALCHARGE] != 0;
}
std::uint8_t TMoleculeFrg::GETFORMALCHARGE(const RAtom* A) const {
  return record(A).I[FOFFFORMALCHARGE];
}
std::uint8_t TMoleculeFrg::GETRADICALAT(const RAtom* A) const { return record(A).I[FOFFRADICALAT]; }
std::uint8_t TMoleculeFrg::GETISOTOPEAT(const RAtom* A) const { return record(A).I[FOFFISOTOPEAT]; }
// x, y and z come from P[0], P[1] and P[2]; these three are the only accessors here that read P
// rather than I.
double TMoleculeFrg::GETX(const RAtom* A) const { return record(A).P[0]; }
double TMoleculeFrg::GETY(const RAtom* A) const { return record(A).P[1]; }
double TMoleculeFrg::GETZCOORD(const RAtom* A) const { return record(A).P[2]; }
std::uint8_t TMoleculeFrg::ATSTEREOPARITY(const RAtom* A) const {
  return record(A).I[FOFFSETSTEREOAT];
}
bool TMoleculeFrg::ISDYNATOM(const RAtom* A) const { return record(A).I[FOFFDYNATM] != 0; }
std::uint8_t TMoleculeFrg::ATDYNCHARGE(const RAtom* A) const { return record(A).I[FOFFDYNCHARGE]; }
std::uint8_t TMoleculeFrg::ATDYNRADICAL(const RAtom* A) const {
  return record(A).I[FOFFDYNRADICAL];
}
std::uint8_t TMoleculeFrg::ATDYNISOTOPE(const RAtom* A) const {
  return record(A).I[FOFFDYNISOTOPE];
}
// The text forms take their byte through the matching accessor above, so a null record raises
// there before ZIGZAGTEXT runs.
std::string TMoleculeFrg::ATDYNCHARGES(const RAtom* A) const {
  return ZIGZAGTEXT('c', ATDYNCHARGE(A));
}
std::string TMoleculeFrg::ATDYNRADICALS(const RAtom* A) const {
  return ZIGZAGTEXT('r', ATDYNRADICAL(A));
}
std::string TMoleculeFrg::ATDYNISOTOPES(const RAtom* A) const {
  return ZIGZAGTEXT('i', ATDYNISOTOPE(A));
}
std::uint8_t TMoleculeFrg::BDSTEREO(const RBond* B) const { return record(B).I[FOFFSETSTEREOBD]; }
std::uint8_t TMoleculeFrg::BDTOPOL(const RBond* B) const { return record(B).I[FOFFSETTOPOLBD]; }

}  // namespace brisendal
