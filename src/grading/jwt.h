#pragma once

// Bearer token check of the grading route: an HS256 JSON Web Token in compact
// form ("header.payload.signature", Base64url parts), usually preceded by
// "Bearer ". The HMAC key is the Base64 text of the shared key, not the key
// text itself; an issuer signs with the same convention.
//
// The check keeps no state: the key and the clock come with every call, and
// several connection threads may run it at the same time.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brisendal {

// The current time in whole seconds since 1970-01-01 00:00:00 UTC.
using JwtClock = std::function<std::int64_t()>;

// The system clock's UTC time, 64 bits, truncated to the second.
std::int64_t utc_epoch_seconds();

// SHA-256 digest of the bytes of X: 32 bytes.
std::string SHA256HASH(std::string_view X);

// HMAC-SHA256 of ADATA under AKEY: 32 bytes; the empty key gives the empty text.
std::string HMACSHA256(std::string_view AKEY, std::string_view ADATA);

// Decides whether a request may proceed. ATOKEN is the Authorization header
// as received (empty when absent), AKEY the shared key (empty when there is
// none: every token is refused), AMETHOD the request method (only POST, in any
// letter case, passes). True with AOUTPUT "JWT signature verified"; False with
// AOUTPUT "JWT invalid. " followed by the reason. Never raises.
bool JWTPARSE(std::string_view ATOKEN, std::string_view AKEY, std::string_view AMETHOD,
              std::string& AOUTPUT, const JwtClock& clock = utc_epoch_seconds);

}  // namespace brisendal
