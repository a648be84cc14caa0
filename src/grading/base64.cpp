/*
 * Converts bytes to and from the standard Base64 alphabet. Encoding maps each three-byte group to
 * four characters and pads the tail with "=". Decoding gathers six-bit values into a 24-bit group,
 * emits three bytes per four characters, and turns a two- or three-character tail into one or two
 * bytes. The url variants only swap characters and adjust padding around these routines. The
 * decode table is built at compile time from the same alphabet string that encoding uses.
 */
#include "grading/base64.h"

#include <array>
#include <cstdint>

namespace brisendal {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 for a byte outside it.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // A zero-initialised table would map every byte to the value of the first alphabet character, so
  // -1 is filled in first.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr std::array<std::int8_t, 256> kDecode = make_decode_table();

}  // namespace

std::string BASE64ENCODE(std::string_view AVALUE) {
  std::string out;
  // For example, 4 input bytes reserve (4+2)/3*4 = 8 characters: one full group and one padded
  // group.
  out.reserve((AVALUE.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(AVALUE[k]));
  };
  for (; i + 3 <= AVALUE.size(); i += 3) {
    // For example, "Man" gives the bytes 77, 97, 110; the 24-bit group splits into the sextets 19,
    // 22, 5, 46, which encode as "TWFu".
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = AVALUE.size() - i;
  // One leftover byte holds 8 bits, so it needs two characters, the second padded with four zero
  // bits. Two leftover bytes (16 bits) need three characters.
  if (rest == 1) {
    const std::uint32_t group = byte(i) << 16;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string BASE64DECODE(std::string_view AVALUE) {
  std::string out;
  out.reserve(AVALUE.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int sextets = 0;
  for (const char c : AVALUE) {
    if (c == '=') break;
    const int v = kDecode[static_cast<unsigned char>(c)];
    // A skipped character does not advance the sextet count, so blanks inside a group do not shift
    // the bits.
    if (v < 0) continue;
    group = group << 6 | static_cast<std::uint32_t>(v);
    if (++sextets == 4) {
      out += static_cast<char>(group >> 16 & 0xFF);
      out += static_cast<char>(group >> 8 & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      sextets = 0;
    }
  }
  // Two sextets carry 12 bits: the top 8 are one byte and the low 4 are padding, hence the shift
  // by 4. For example, "TQ" gives 19<<6|16 = 1232, and 1232>>4 = 77, which is "M". Three sextets
  // carry 18 bits: two bytes, taken with the shifts 10 and 2.
  if (sextets == 2) {
    out += static_cast<char>(group >> 4 & 0xFF);
  } else if (sextets == 3) {
    out += static_cast<char>(group >> 10 & 0xFF);
    out += static_cast<char>(group >> 2 & 0xFF);
  }
  return out;
}

// For example, one input byte encodes to two characters plus "==", and the url form keeps just the
// two characters.
std::string BASE64URLENCODE(std::string_view AVALUE) {
  std::string out = BASE64ENCODE(AVALUE);
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string BASE64URLDECODE(std::string_view AVALUE) {
  if (AVALUE.empty()) return {};
  std::string text(AVALUE);
  for (char& c : text) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  // BASE64DECODE stops at the first "=" and handles the leftover sextets itself, so the appended
  // padding gives the same bytes as the unpadded text.
  return BASE64DECODE(text);
}

}  // namespace brisendal
