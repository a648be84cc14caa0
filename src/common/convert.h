#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/error.h"

namespace brisendal {

// Reads an optional sign and decimal digits, nothing else, that fit T.
template <typename T>
std::optional<T> try_parse_int(std::string_view text) {
  static_assert(std::is_integral_v<T>);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  // Parse the magnitude as unsigned 64 bits, then fit it.
  unsigned long long mag = 0;
  auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), mag);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if constexpr (std::is_unsigned_v<T>) {
      if (mag != 0) return std::nullopt;
      return T{0};
    } else {
      const auto limit = static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ULL;
      if (mag > limit) return std::nullopt;
      if (mag == limit) return std::numeric_limits<T>::min();
      return static_cast<T>(-static_cast<long long>(mag));
    }
  }
  if (mag > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(mag);
}

// As try_parse_int, raising ConvertError "'text' is not a valid integer value".
template <typename T>
T parse_int(std::string_view text) {
  auto v = try_parse_int<T>(text);
  if (!v) throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

inline std::int32_t to_int32(std::string_view text) { return parse_int<std::int32_t>(text); }
inline std::int64_t to_int64(std::string_view text) { return parse_int<std::int64_t>(text); }

// "True"/"False" in any letter case, or an integer (0 False, else True).
std::optional<bool> try_parse_bool(std::string_view text);
bool to_bool(std::string_view text);

// A real written with a full stop: optional sign, digits, optional fraction,
// optional exponent. Never the locale.
std::optional<double> try_parse_real(std::string_view text);
double to_real(std::string_view text);

// Decimal integer, right-justified in `width` (blank-padded), at least
// `precision` digits (zero-padded); a longer value is written in full.
std::string format_int(long long value, int width = 0, int precision = 0);
// Fixed-point real with `decimals` decimals and a full stop, right-justified in `width`.
std::string format_fixed(double value, int decimals, int width = 0);
// Text padded with blanks to `width`: on the right when left_justify, else on the left.
std::string format_text(std::string_view text, int width, bool left_justify);
// Shortest text that reads back to the same double ("0.5", "1", "1E-5" style
// is not used: plain to_chars general form).
std::string format_shortest(double value);

}  // namespace brisendal
