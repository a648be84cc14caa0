#pragma once

// Conversions between molfile charge codes and charges or charge texts.
// Header-only on purpose: the molecule reader uses UNCONVERTFORMALCHARGE and
// must not depend on the rest of the fragment engine.
//
// Charge codes (the molfile atom-block code): 0 none, 1 +3, 2 +2, 3 +1,
// 4 doublet radical, 5 -1, 6 -2, 7 -3, 8 a charge from +4 to +15, 9 a charge
// from -15 to -4.

#include <cstdint>
#include <string>

namespace brisendal {

// Charge code -> charge text: "+3", "+2", "+1", "R", "-1", "-2", "-3" for the
// codes 1 to 7, the empty text for every other code.
inline std::string CONVERTFORMALCHARGEP(std::int32_t ID) {
  switch (ID) {
    case 1: return "+3";
    case 2: return "+2";
    case 3: return "+1";
    case 4: return "R";
    case 5: return "-1";
    case 6: return "-2";
    case 7: return "-3";
    default: return "";
  }
}

// Charge -> charge code: +1, +2, +3 give 3, 2, 1; -1, -2, -3 give 5, 6, 7;
// +4..+15 give 8; -15..-4 give 9; every other charge, 0 included, gives 0.
inline std::uint8_t UNCONVERTFORMALCHARGE(std::int32_t CHG) {
  switch (CHG) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    case -1: return 5;
    case -2: return 6;
    case -3: return 7;
    default: break;
  }
  if (CHG >= 4 && CHG <= 15) return 8;
  if (CHG >= -15 && CHG <= -4) return 9;
  return 0;
}

}  // namespace brisendal
