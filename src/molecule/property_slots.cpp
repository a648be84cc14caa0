/*
 * Turns a signed change into the one-byte zig-zag code used for dynamic atom properties, and turns
 * that byte back into text after a property letter.
 */
#include "molecule/property_slots.h"

#include <string>

#include "common/error.h"

namespace brisendal {

std::uint8_t ZIGZAGCODE(std::int32_t d) {
  // Computed in long long so that -2d cannot overflow even at the int32 minimum; for example, d =
  // 3 gives 5 and d = -3 gives 6.
  const long long code = d > 0 ? 2LL * d - 1 : -2LL * d;
  if (code > 255) throw RangeError("zig-zag code of the change " + std::to_string(d));
  return static_cast<std::uint8_t>(code);
}

std::string ZIGZAGTEXT(char letter, std::uint8_t v) {
  if (v == 0) return {};
  std::string text(1, letter);
  // An odd v is a positive change (5 gives letter "+3"); an even v gives a negative number whose
  // minus sign comes from to_string (6 gives "-3").
  if (v % 2 == 1) {
    text += '+';
    text += std::to_string(v / 2 + 1);
  } else {
    text += std::to_string(-(v / 2));
  }
  return text;
}

}  // namespace brisendal
