#pragma once

// Checked 32-bit integer arithmetic: a result outside the signed 32-bit range
// raises IntOverflowError instead of wrapping.

#include <cstdint>
#include <limits>

#include "common/error.h"

namespace brisendal {

class IntOverflowError : public Error {
 public:
  IntOverflowError() : Error("Arithmetic overflow", "EIntOverflow") {}
};

inline std::int32_t checked_add(std::int32_t a, std::int32_t b) {
  const std::int64_t r = static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b);
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max()) {
    throw IntOverflowError();
  }
  return static_cast<std::int32_t>(r);
}

}  // namespace brisendal
