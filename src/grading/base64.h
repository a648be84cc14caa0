#pragma once

// Base64 (RFC 4648, section 4) and Base64url (section 5) texts. Every function
// works on bytes: a text's characters are taken as its bytes.

#include <string>
#include <string_view>

namespace brisendal {

// Standard Base64 with "+" and "/", padded with "=" to a multiple of four, no
// line breaks. The empty text gives the empty text.
std::string BASE64ENCODE(std::string_view AVALUE);

// Lenient Base64 decoding: characters outside the alphabet (line breaks,
// blanks, anything else) are skipped, the first "=" ends the data, and a last
// group of a single character, which holds no whole byte, is dropped. Never
// raises. The empty text gives the empty text.
std::string BASE64DECODE(std::string_view AVALUE);

// Base64url without padding: BASE64ENCODE, then "+" -> "-", "/" -> "_" and
// the trailing "=" characters removed.
std::string BASE64URLENCODE(std::string_view AVALUE);

// "-" -> "+", "_" -> "/", "=" appended up to a multiple of four, then BASE64DECODE.
std::string BASE64URLDECODE(std::string_view AVALUE);

}  // namespace brisendal
