/*
 * Tests the grading JWT checker and the pieces it is built on: SHA-256 and HMAC-SHA-256 digests
 * against published vectors, standard and URL-safe Base64 in both directions, and JWTPARSE over
 * tables of hand-built tokens. Tokens come from make_token, which signs the Base64URL header and
 * payload with an HMAC keyed by the Base64 text of the key, and most cases are judged against a
 * fixed injected clock so expiry outcomes are exact. check_table requires that a token is accepted
 * exactly when the reason reads as verified. Further tests cover a throwing clock, the system
 * clock, concurrent calls and a fixture file of externally made tokens.
 */
#include "grading/jwt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/split.h"
#include "grading/base64.h"

namespace brisendal {
namespace {

// Lowercase hex of raw bytes, high nibble first, so a digest can be compared with the published
// hex strings; the unsigned char cast keeps bytes above 0x7f from going negative before the shift.
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(JwtDigest, Sha256OfAbcAndEmpty) {
  EXPECT_EQ(hex(SHA256HASH("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(SHA256HASH("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(JwtDigest, HmacSha256AgainstRfc4231) {
  // 131 bytes is longer than the 64-byte SHA-256 block, so cases 6 and 7 exercise the path where
  // the key is hashed before use.
  const std::string long_key(131, '\xaa');
  struct Case {
    const char* name;
    std::string key, data, mac;
  };
  const std::vector<Case> cases = {
      {"1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4",
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14"
       "\x15\x16\x17\x18\x19",
       std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      // The RFC gives the first 128 bits only.
      {"5", std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {"6", long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", long_key,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    const std::string mac = HMACSHA256(c.key, c.data);
    ASSERT_EQ(mac.size(), 32U) << c.name;
    // Only as many hex digits as the expected text holds are compared, so case 5's 32 digits check
    // the first 16 bytes of the full 32-byte MAC.
    EXPECT_EQ(hex(mac).substr(0, c.mac.size()), c.mac) << "test case " << c.name;
  }
  // An empty key gives an empty result rather than a MAC, which the "empty key" token case below
  // relies on to end in a signature failure.
  EXPECT_EQ(HMACSHA256("", "data"), "");
}

TEST(JwtBase64, StandardAlphabetWithPadding) {
  // RFC 4648, section 10, and bytes that use "+" and "/".
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {"\xff\xff\xff", "////"},
      {std::string("\0\0", 2), "AAA="},
      {"secret", "c2VjcmV0"},
  };
  // Each pair is checked both ways, so encoding must be canonical, padding included.
  for (const auto& [plain, encoded] : table) {
    EXPECT_EQ(BASE64ENCODE(plain), encoded) << encoded;
    EXPECT_EQ(BASE64DECODE(encoded), plain) << encoded;
  }
}

TEST(JwtBase64, LenientDecoding) {
  // Decode-only cases, because these inputs have no canonical encoded form to round-trip to.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Zm9v\r\nYmFy", "foobar"},  // line breaks are skipped
      {"Zm9v YmFy!", "foobar"},    // so is anything outside the alphabet
      {"Zg", "f"},                 // missing padding
      {"Zm8", "fo"},
      {"Zg==Zm9v", "f"},  // the first "=" ends the data
      {"Z", ""},          // a single character holds no whole byte
      {"Zm9vY", "foo"},
      {"-_8=", ""},  // URL characters are not standard Base64
  };
  for (const auto& [encoded, plain] : table) {
    EXPECT_EQ(BASE64DECODE(encoded), plain) << encoded;
  }
}

// The URL alphabet uses "-" and "_" where the standard one uses "+" and "/" and drops padding:
// "\xfb\xff" is "+/8=" above but "-_8" here.
TEST(JwtBase64, UrlAlphabetWithoutPadding) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"\xfb\xff", "-_8"},
      {"\xff\xff\xfe", "___-"},
      {"{\"alg\":\"HS256\"}", "eyJhbGciOiJIUzI1NiJ9"},
  };
  for (const auto& [plain, encoded] : table) {
    EXPECT_EQ(BASE64URLENCODE(plain), encoded) << encoded;
    EXPECT_EQ(BASE64URLDECODE(encoded), plain) << encoded;
  }
  // A digest is 43 characters long; decoding pads it with one "=".
  const std::string digest = SHA256HASH("abc");
  const std::string text = BASE64URLENCODE(digest);
  EXPECT_EQ(text.size(), 43U);
  EXPECT_EQ(BASE64URLDECODE(text), digest);
}

constexpr std::int64_t kNow = 1765800000;  // the injected clock
// A fixed clock makes every expiry comparison below exact to the second.
const JwtClock kClock = [] { return kNow; };
const std::string kKey = "secret";

// A compact token over these JSON texts, signed the service's way (the HMAC
// key is the Base64 text of `key`), or with `key` itself when raw.
std::string make_token(const std::string& header, const std::string& payload,
                       const std::string& key = kKey, bool raw = false) {
  const std::string signing_input = BASE64URLENCODE(header) + "." + BASE64URLENCODE(payload);
  // With the default key the HMAC key is BASE64ENCODE("secret"), that is "c2VjcmV0"; raw tokens
  // sign with "secret" itself and must fail verification.
  const std::string hmac_key = raw ? key : BASE64ENCODE(key);
  return signing_input + "." + BASE64URLENCODE(HMACSHA256(hmac_key, signing_input));
}

const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";
std::string payload_expiring(std::int64_t exp) {
  return "{\"sub\":\"student\",\"exp\":" + std::to_string(exp) + "}";
}
// Expires 3600 seconds after the fixed clock, so it is valid in every case that does not alter it.
const std::string kGood = make_token(kHeader, payload_expiring(kNow + 3600));

// One row of a token table: the expected reason alone decides the expected acceptance, and the
// clock defaults to the fixed one.
struct TokenCase {
  const char* what;
  std::string token;
  std::string key;
  std::string method;
  std::string reason;
  JwtClock clock = kClock;
};

void check_table(const std::vector<TokenCase>& cases) {
  for (const TokenCase& c : cases) {
    // Preset to a text no parse produces, so a path that never sets the reason fails the
    // comparison.
    std::string reason = "left over";
    const bool accepted = JWTPARSE(c.token, c.key, c.method, reason, c.clock);
    EXPECT_EQ(reason, c.reason) << c.what;
    EXPECT_EQ(accepted, c.reason == "JWT signature verified") << c.what;
  }
}

TEST(JwtParse, TokenTable) {
  const std::string ok = "JWT signature verified";
  const std::string bad_form = "JWT invalid. This token is invalid";
  const std::string bad_sig = "JWT invalid. Signature verification failed";
  const std::string expired = "JWT invalid. Token expired";
  const std::string body = payload_expiring(kNow + 3600);
  // Among the rules pinned here: the "Bearer " prefix is optional but case-sensitive, the method
  // must be POST in any case, the key may exceed 48 characters, exp equal to now is expired while
  // now+1 is valid, exp may be a digit string but not a fraction, a fourth part is ignored, runs
  // of dots split like one dot, and a kept "=" makes the token malformed.
  check_table({
      {"with the scheme word", "Bearer " + kGood, kKey, "POST", ok},
      {"without the scheme word", kGood, kKey, "POST", ok},
      {"method in lower case", kGood, kKey, "post", ok},
      {"method GET", kGood, kKey, "GET", "JWT invalid. Only POST authorized"},
      {"signed with the raw key", make_token(kHeader, body, kKey, true), kKey, "POST", bad_sig},
      {"checked against another key", kGood, "Secret", "POST", bad_sig},
      {"empty key", kGood, "", "POST", bad_sig},
      {"key longer than 48 characters", make_token(kHeader, body, std::string(60, 'k')),
       std::string(60, 'k'), "POST", ok},
      {"algorithm HS512", make_token(R"({"alg":"HS512","typ":"JWT"})", body), kKey, "POST",
       "JWT invalid. Algotiyhm not supported"},
      {"algorithm hs256 in lower case", make_token(R"({"alg":"hs256"})", body), kKey, "POST",
       "JWT invalid. Algotiyhm not supported"},
      {"exp at the current second", make_token(kHeader, payload_expiring(kNow)), kKey, "POST",
       expired},
      {"exp one second later", make_token(kHeader, payload_expiring(kNow + 1)), kKey, "POST", ok},
      {"exp beyond 2^31", make_token(kHeader, payload_expiring(4102444800)), kKey, "POST", ok},
      {"exp as a string of digits", make_token(kHeader, R"({"exp":"1765800001"})"), kKey, "POST",
       ok},
      {"exp not an integer", make_token(kHeader, R"({"exp":1765800001.5})"), kKey, "POST",
       "JWT invalid. '1765800001.5' is not a valid integer value"},
      {"header without alg", make_token(R"({"typ":"JWT"})", body), kKey, "POST",
       "JWT invalid. The token header names no algorithm"},
      {"payload without exp", make_token(kHeader, R"({"sub":"student"})"), kKey, "POST",
       "JWT invalid. The token payload has no expiry"},
      {"no header", "", kKey, "POST", bad_form},
      {"two parts", kGood.substr(0, kGood.rfind('.')), kKey, "POST", bad_form},
      {"trailing dot", kGood.substr(0, kGood.rfind('.') + 1), kKey, "POST", bad_form},
      {"four parts: the fourth is ignored", kGood + ".Zm9v", kKey, "POST", ok},
      {"dots in a row count as one", ".." + std::string(kGood).insert(kGood.find('.'), "."), kKey,
       "POST", ok},
      {"scheme word in lower case", "bearer " + kGood, kKey, "POST", bad_form},
      {"padding kept in a part", kGood + "=", kKey, "POST", bad_form},
      {"signature one byte short", kGood.substr(0, kGood.size() - 1), kKey, "POST", bad_sig},
      {"signature with a changed last byte",
       kGood.substr(0, kGood.size() - 1) + (kGood.back() == 'A' ? "B" : "A"), kKey, "POST",
       bad_sig},
  });
}

// A token whose times run past January 2038 must still be judged by the clock.
TEST(JwtParse, Regression_32BitTimeRefusesTokensAfter2038) {
  // 2^31 + 1000 seconds lies beyond signed 32-bit range, so both expiry outcomes hold only if
  // times are compared as 64-bit values.
  const std::int64_t after_2038 = (std::int64_t{1} << 31) + 1000;
  const JwtClock late = [&] { return after_2038; };
  check_table({
      {"valid after 2038", make_token(kHeader, payload_expiring(after_2038 + 1)), kKey, "POST",
       "JWT signature verified", late},
      {"expired after 2038", make_token(kHeader, payload_expiring(after_2038)), kKey, "POST",
       "JWT invalid. Token expired", late},
  });
}

// A header or payload that is not a JSON object used to skip its test, so
// such a token never expired.
TEST(JwtParse, Regression_NonJsonPartsSkippedTheExpiryCheck) {
  const std::string body = payload_expiring(kNow + 3600);
  // A header or payload that is not a JSON object, even a JSON array holding a number, gives the
  // malformed-token reason, so the expiry test cannot be bypassed.
  check_table({
      {"payload not JSON", make_token(kHeader, "not json"), kKey, "POST",
       "JWT invalid. This token is invalid"},
      {"header not JSON", make_token("HS256", body), kKey, "POST",
       "JWT invalid. This token is invalid"},
      {"payload a JSON array", make_token(kHeader, "[1765800001]"), kKey, "POST",
       "JWT invalid. This token is invalid"},
      {"both not JSON", make_token("a", "b"), kKey, "POST", "JWT invalid. This token is invalid"},
  });
}

TEST(JwtParse, ClockFailureIsARefusal) {
  std::string reason;
  // A clock that throws gives a refusal whose reason is "JWT invalid. " followed by the
  // exception's message.
  const JwtClock broken = []() -> std::int64_t { throw std::runtime_error("clock unavailable"); };
  EXPECT_FALSE(JWTPARSE(kGood, kKey, "POST", reason, broken));
  EXPECT_EQ(reason, "JWT invalid. clock unavailable");
}

TEST(JwtParse, SystemClockIsUtcSeconds) {
  const std::int64_t now = utc_epoch_seconds();
  EXPECT_GT(now, 1765000000);  // after the code was written
  EXPECT_LT(now, 4102444800);  // and before 2100
  std::string reason;
  // No clock argument, so utc_epoch_seconds is used; a two-minute margin keeps the valid token
  // from expiring during the test, while now-1 is already expired.
  EXPECT_TRUE(JWTPARSE(make_token(kHeader, payload_expiring(now + 120)), kKey, "POST", reason));
  EXPECT_FALSE(JWTPARSE(make_token(kHeader, payload_expiring(now - 1)), kKey, "POST", reason));
  EXPECT_EQ(reason, "JWT invalid. Token expired");
}

TEST(JwtParse, ConcurrentChecks) {
  std::vector<std::thread> threads;
  std::vector<int> accepted(4, 0);
  // Each thread writes only its own counter slot, so the counts need no locking; all 800 calls
  // must accept.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string reason;
        accepted[t] += JWTPARSE(kGood, kKey, "POST", reason, kClock) ? 1 : 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(accepted[t], 200);
}

// Tokens made once by an independent library (PyJWT); see the script beside the data.
TEST(JwtParse, TokensMadeByPyJwt) {
  // TESTDATADIR is supplied by the build; the fixture holds one tab-separated case per line.
  std::ifstream in(TESTDATADIR "/jwt/pyjwt_tokens.txt", std::ios::binary);
  ASSERT_TRUE(in) << "missing fixture";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Fields are name, key, expected reason and token; any other count fails the line.
    const std::vector<std::string> fields = strict_split(line, '\t');
    ASSERT_EQ(fields.size(), 4U) << line;
    const std::string& name = fields[0];
    const std::string& key = fields[1];
    const std::string& expected = fields[2];
    const std::string& token = fields[3];
    // Each token is checked bare and with the "Bearer " prefix, and both must give the same
    // reason.
    for (const std::string& header : {token, "Bearer " + token}) {
      std::string reason;
      const bool accepted = JWTPARSE(header, key, "POST", reason);
      EXPECT_EQ(reason, expected) << name;
      EXPECT_EQ(accepted, expected == "JWT signature verified") << name;
    }
    ++cases;
  }
  // Exactly seven non-empty lines must be read, so a truncated or extended fixture fails.
  EXPECT_EQ(cases, 7);
}

}  // namespace
}  // namespace brisendal
