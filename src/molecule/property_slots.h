#pragma once

// Where each byte property of an atom or bond record sits in its byte array,
// held in fields of the molecule rather than hard-wired, and the zig-zag code
// of a signed change.

#include <cstdint>
#include <string>

namespace brisendal {

// The property-slot layout that TMoleculeFrg and TMoleculeRXN share, so a
// record copied from one into the other keeps its meaning.
struct RPropertySlots {
  std::uint8_t FOFFSETMARKAT = 0;     // atom: mark (marked when 1)
  std::uint8_t FOFFSETMARKBD = 0;     // bond: mark
  std::uint8_t FOFFSETSTEREOAT = 1;   // atom: stereo value
  std::uint8_t FOFFSETSTEREOBD = 1;   // bond: stereo value
  std::uint8_t FOFFSETTOPOLBD = 2;    // bond: topology value
  std::uint8_t FOFFFORMALCHARGE = 2;  // atom: formal charge as the molfile charge code
  std::uint8_t FOFFRADICALAT = 3;     // atom: radical value
  std::uint8_t FOFFISOTOPEAT = 4;     // atom: isotope mass
  std::uint8_t FOFFDYNATM = 5;        // atom: dynamic-atom byte
  std::uint8_t FOFFDYNCHARGE = 6;     // atom: change of charge (zig-zag)
  std::uint8_t FOFFDYNRADICAL = 7;    // atom: change of radical (zig-zag)
  std::uint8_t FOFFDYNISOTOPE = 8;    // atom: change of isotope (zig-zag)
  std::uint8_t FOFFCIRCUITBD = 3;     // bond: 1 on a ring
  std::uint8_t FOFFCIRCUITAT = 9;     // atom: ring flag, reserved (always 0)
  std::uint8_t FOFFATOMMAP = 10;      // atom: atom map number
  std::uint8_t FATISZE = 11;          // length of an atom's byte array
  std::uint8_t FBDISZE = 4;           // length of a bond's byte array
};

// The zig-zag code of a signed change d: 0 for 0, 2d - 1 for d > 0, -2d for
// d < 0. A code above 255 (d outside -127..128) raises RangeError.
std::uint8_t ZIGZAGCODE(std::int32_t d);

// The text of a zig-zag byte v after `letter`: "" for 0, letter "+" (v div 2 + 1)
// for odd v, letter "-" (v div 2) for even v: 1 "c+1", 2 "c-1", 255 "c+128".
std::string ZIGZAGTEXT(char letter, std::uint8_t v);

}  // namespace brisendal
