/*
 * Converts between text and numbers without using the locale: booleans, reals, and padded decimal
 * or fixed-point text. The real reader checks the whole grammar itself before handing the digits
 * to from_chars. It reads an out-of-range result as zero on underflow and refuses it on overflow.
 * The writers build a digit string and pass it through format_text for padding, while to_bool and
 * to_real wrap the try_ forms with ConvertError.
 */
#include "common/convert.h"

#include <cmath>

#include "common/string_list.h"

namespace brisendal {

std::optional<bool> try_parse_bool(std::string_view text) {
  if (iequals(text, "true")) return true;
  if (iequals(text, "false")) return false;
  // Any integer that try_parse_int takes counts: "2" and "-7" are true, "0" and "-0" are false,
  // and "1.0" is refused.
  if (auto v = try_parse_int<long long>(text)) return *v != 0;
  return std::nullopt;
}

bool to_bool(std::string_view text) {
  auto v = try_parse_bool(text);
  if (!v) throw ConvertError("'" + std::string(text) + "' is not a valid boolean value");
  return *v;
}

std::optional<double> try_parse_real(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits_start = i;
  std::size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // digits counts both sides of the full stop, so "5." and ".5" pass but ".", "-" and "e5" are
  // refused.
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Anything left over refuses the whole text, so "1.5x" and " 1" are refused rather than read in
  // part.
  if (i != n) return std::nullopt;
  // from_chars accepts neither a leading '+' nor a bare leading '.', so feed it
  // the digits with the sign handled here.
  std::string buf;
  // text is not empty here, since at least one digit was read.
  const bool negative = text[0] == '-';
  std::string_view body = text.substr(digits_start);
  // "-.5" becomes the body ".5", is fed as "0.5", and is negated on return.
  if (!body.empty() && body[0] == '.') buf = "0";
  buf.append(body);
  double v = 0;
  auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Underflow is fine (reads as zero); overflow is not. Tell them apart by
    // the decimal exponent of the first significant digit.
    long long exponent = 0;
    std::size_t k = 0;
    long long int_digits = 0;
    long long frac_zeros = 0;
    bool seen_nonzero = false;
    bool in_fraction = false;
    for (; k < buf.size() && buf[k] != 'e' && buf[k] != 'E'; ++k) {
      const char c = buf[k];
      if (c == '.') {
        in_fraction = true;
      } else if (!in_fraction) {
        if (c != '0' || seen_nonzero) seen_nonzero = true, ++int_digits;
      } else if (!seen_nonzero) {
        if (c == '0') {
          ++frac_zeros;
        } else {
          seen_nonzero = true;
        }
      }
    }
    if (k < buf.size()) {
      auto e = try_parse_int<long long>(std::string_view(buf).substr(k + 1));
      exponent = e ? *e : 0;
    }
    // For example, "1e400" has one integer digit and exponent 400, so its magnitude is 400 and it
    // is refused. "0.001e-400" has no integer digits and two fraction zeros, so its magnitude is
    // -400-2-1 = -403 and it reads as zero.
    const long long magnitude = int_digits > 0 ? int_digits - 1 + exponent : exponent - frac_zeros - 1;
    if (magnitude > 0) return std::nullopt;
    v = 0.0;
  } else if (ec != std::errc() || ptr != buf.data() + buf.size()) {
    return std::nullopt;
  }
  // A negative text that underflows gives -0.0, as "-1e-400" does.
  return negative ? -v : v;
}

double to_real(std::string_view text) {
  auto v = try_parse_real(text);
  if (!v) throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return *v;
}

std::string format_int(long long value, int width, int precision) {
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value < 0 ? -(value + 1) : value);
  (void)ec;
  std::string digits(buf, ptr);
  if (value < 0) {
    // -(value + 1) avoided overflow on the minimum; add the one back.
    int carry = 1;
    // For example, -10 is first written as 9, and the carry turns "9" into "10".
    for (auto it = digits.rbegin(); it != digits.rend() && carry; ++it) {
      if (*it == '9') {
        *it = '0';
      } else {
        ++*it;
        carry = 0;
      }
    }
    if (carry) digits.insert(digits.begin(), '1');
  }
  // Zero-padding goes in before the sign: format_int(-5, 0, 3) gives "-005".
  if (static_cast<int>(digits.size()) < precision) {
    digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
  }
  if (value < 0) digits.insert(digits.begin(), '-');
  return format_text(digits, width, false);
}

std::string format_fixed(double value, int decimals, int width) {
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) throw RangeError("real value too large to write");
  std::string s(buf, ptr);
  // Write a negative zero as zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return format_text(s, width, false);
}

std::string format_text(std::string_view text, int width, bool left_justify) {
  std::string s(text);
  // Text longer than width is returned whole, never cut.
  if (static_cast<int>(s.size()) < width) {
    const std::size_t pad = static_cast<std::size_t>(width) - s.size();
    if (left_justify) {
      s.append(pad, ' ');
    } else {
      s.insert(0, pad, ' ');
    }
  }
  return s;
}

std::string format_shortest(double value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, ptr);
}

}  // namespace brisendal
