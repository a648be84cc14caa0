#pragma once

#include <cstdint>

namespace brisendal {

// The code tables of the reaction condenser: how a bond code and an atom's
// charge, radical and isotope change from the reactant side to the product
// side of a mapped reaction.

// The bond code of the change from the reactant bond code `TBR` to the product
// bond code `TBP` (98 on either side: no bond there). An unchanged bond keeps
// its code; a pair the table does not list gives 99.
std::uint8_t MODIFYBONDORDER(std::uint8_t TBR, std::uint8_t TBP) noexcept;

// The signed charge of a molfile charge code: 1..3 give +3..+1, 5..7 give
// -1..-3; every other code (none, the doublet code 4, the wide codes 8 and 9)
// gives 0.
std::int32_t CHARGEUNCODING(std::uint8_t BCHA) noexcept;

// The zig-zag code of the change from `IPRPR` to `IPRPP`: 0 for none, 2d - 1
// for a rise d, -2d for a fall. A change outside -127..+128 does not fit a
// byte and raises RangeError.
std::uint8_t COMPAREPROPERTY(std::int32_t IPRPR, std::int32_t IPRPP);

}  // namespace brisendal
