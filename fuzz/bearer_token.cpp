// The bearer-token check with a fixed key and clock, and the Base64 texts.
//
// The input is taken three ways: as the raw Authorization header; split at its
// first NUL byte into header and payload JSON that are signed with the key, so
// that the claims are read; and as Base64 and Base64url text to decode.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "grading/base64.h"
#include "grading/jwt.h"

namespace {

using brisendal::fuzz::expect;

constexpr std::string_view kKey = "fuzz-secret-key";
constexpr std::int64_t kNow = 1767225600;  // 2026-01-01 00:00:00 UTC

std::int64_t fixed_clock() { return kNow; }

// A reason that comes from an exception the check does not own: a standard
// library failure inside it, whose text stands right after the prefix.
bool foreign_reason(std::string_view reason) {
  const std::string_view prefix = "JWT invalid. ";
  if (reason.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = reason.substr(prefix.size());
  for (std::string_view start :
       {"Unknown error", "basic_string", "vector::", "std::", "bad_", "stoi", "stol"}) {
    if (rest.substr(0, start.size()) == start) return true;
  }
  return false;
}

bool check(std::string_view header, std::string_view method, std::string& reason) {
  const bool passed = brisendal::JWTPARSE(header, kKey, method, reason, fixed_clock);
  if (passed) {
    expect(reason == "JWT signature verified", "an accepted token with another reason", reason);
  } else {
    expect(reason.rfind("JWT invalid. ", 0) == 0, "a refusal without its prefix", reason);
    expect(!foreign_reason(reason), "a refusal from a foreign exception", reason);
  }
  return passed;
}

void base64_forms(std::string_view text) {
  using namespace brisendal;
  const std::string decoded = BASE64DECODE(text);
  const std::string url_decoded = BASE64URLDECODE(text);
  expect(decoded.size() <= text.size() * 3 / 4 + 3, "Base64 decoding grew the text");
  expect(BASE64DECODE(BASE64ENCODE(text)) == text, "Base64 does not round-trip");
  expect(BASE64URLDECODE(BASE64URLENCODE(text)) == text, "Base64url does not round-trip");
  expect(BASE64DECODE(BASE64ENCODE(decoded)) == decoded, "decoded Base64 does not round-trip");
  expect(BASE64URLDECODE(BASE64URLENCODE(url_decoded)) == url_decoded,
         "decoded Base64url does not round-trip");
  const std::string encoded = BASE64ENCODE(text);
  expect(encoded.size() % 4 == 0, "Base64 text not padded to a multiple of four", encoded);
  const std::string url = BASE64URLENCODE(text);
  expect(url.find_first_of("+/=") == std::string::npos, "Base64url text with a standard character",
         url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisendal;
  const std::string_view text = fuzz::as_text(data, size);
  std::string reason;

  check(text, "POST", reason);
  check(text, "GET", reason);

  // Signed with the key: the signature holds, so the refusal, if any, comes
  // from the claims.
  const std::size_t cut = text.find('\0');
  const std::string_view header = text.substr(0, cut);
  const std::string_view payload =
      cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  const std::string signing_input = BASE64URLENCODE(header) + "." + BASE64URLENCODE(payload);
  const std::string token = "Bearer " + signing_input + "." +
                            BASE64URLENCODE(HMACSHA256(BASE64ENCODE(kKey), signing_input));
  const bool passed = check(token, "post", reason);
  if (!header.empty() && !payload.empty()) {
    expect(passed || reason != "JWT invalid. Signature verification failed",
           "a token signed with the key failed its signature", token);
  }
  expect(!check(token, "PUT", reason), "a token passed with a method other than POST", token);

  base64_forms(text);
  return 0;
}
