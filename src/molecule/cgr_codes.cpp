#include "molecule/cgr_codes.h"

#include <iterator>
#include <string>

#include "common/error.h"

namespace brisendal {

namespace {

struct Transition {
  std::uint8_t before;
  std::uint8_t after;
  std::uint8_t code;
};

// Every listed change of bond kind; the code spells it as before>after in the
// bond symbol table.
constexpr Transition kTransitions[] = {
    // formed bonds
    {98, 1, 23}, {98, 2, 24}, {98, 3, 25}, {98, 4, 26}, {98, 14, 27}, {98, 13, 28},
    // from a single bond
    {1, 98, 29}, {1, 2, 35}, {1, 3, 36}, {1, 4, 37}, {1, 14, 38}, {1, 13, 39},
    // from a double bond
    {2, 98, 30}, {2, 1, 40}, {2, 3, 41}, {2, 4, 42}, {2, 14, 43},
    // from a triple bond
    {3, 98, 31}, {3, 1, 44}, {3, 2, 45}, {3, 4, 46}, {3, 14, 47},
    // from an aromatic bond
    {4, 98, 32}, {4, 1, 48}, {4, 2, 49}, {4, 3, 50},
    // from a "c" bond (14)
    {14, 98, 33}, {14, 15, 68}, {14, 16, 69}, {14, 19, 70}, {14, 20, 71}, {14, 21, 72},
    {14, 22, 73},
    // from an "h" bond
    {13, 98, 34}, {13, 1, 55},
    // from the other "c" bond (18)
    {18, 1, 51}, {18, 2, 52}, {18, 3, 53}, {18, 4, 54},
    // between the stereo letters
    {15, 16, 56}, {15, 14, 57}, {15, 19, 58}, {15, 20, 59}, {15, 21, 60}, {15, 22, 61},
    {16, 15, 62}, {16, 14, 63}, {16, 19, 64}, {16, 20, 65}, {16, 21, 66}, {16, 22, 67},
    {19, 15, 74}, {19, 16, 75}, {19, 18, 76}, {19, 20, 77}, {19, 21, 78}, {19, 22, 79},
    {20, 15, 80}, {20, 16, 81}, {20, 18, 82}, {20, 19, 83}, {20, 21, 84}, {20, 22, 85},
    {21, 15, 86}, {21, 16, 87}, {21, 18, 88}, {21, 19, 89}, {21, 20, 90}, {21, 22, 91},
    {22, 15, 92}, {22, 16, 93}, {22, 18, 94}, {22, 19, 95}, {22, 20, 96}, {22, 21, 97},
};
static_assert(std::size(kTransitions) == 75, "one entry per dynamic bond code 23..97");

}  // namespace

std::uint8_t MODIFYBONDORDER(std::uint8_t TBR, std::uint8_t TBP) noexcept {
  if (TBR == TBP) return TBR;
  for (const Transition& t : kTransitions) {
    if (t.before == TBR && t.after == TBP) return t.code;
  }
  return 99;
}

std::int32_t CHARGEUNCODING(std::uint8_t BCHA) noexcept {
  switch (BCHA) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    case 5: return -1;
    case 6: return -2;
    case 7: return -3;
    default: return 0;
  }
}

std::uint8_t COMPAREPROPERTY(std::int32_t IPRPR, std::int32_t IPRPP) {
  const std::int64_t d = static_cast<std::int64_t>(IPRPP) - IPRPR;
  if (d < -127 || d > 128) {
    throw RangeError("property change " + std::to_string(d) + " outside -127..128");
  }
  if (d == 0) return 0;
  if (d > 0) return static_cast<std::uint8_t>(2 * d - 1);
  return static_cast<std::uint8_t>(-2 * d);
}

}  // namespace brisendal
