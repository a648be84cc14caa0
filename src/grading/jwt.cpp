#include "grading/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/error.h"
#include "common/string_list.h"
#include "grading/base64.h"
#include "json/json_document.h"

namespace brisendal {

namespace {

// A refusal of the token check; its message follows "JWT invalid. ".
class TokenRefusal : public Error {
 public:
  explicit TokenRefusal(const std::string& message) : Error(message, "EJWTException") {}
};

// The first `wanted` words of `text`, a word being a maximal run of characters
// other than "."; missing words are empty.
std::vector<std::string_view> dot_words(std::string_view text, std::size_t wanted) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (words.size() < wanted) {
    while (i < text.size() && text[i] == '.') ++i;
    if (i == text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && text[i] != '.') ++i;
    words.push_back(text.substr(start, i - start));
  }
  words.resize(wanted);
  return words;
}

// `text` with every occurrence of `what` removed, left to right in one pass.
std::string remove_all(std::string_view text, std::string_view what) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    const std::size_t at = text.find(what, i);
    if (at == std::string_view::npos) break;
    out.append(text.substr(i, at - i));
    i = at + what.size();
  }
  out.append(text.substr(i));
  return out;
}

// One or more of A-Z, a-z, 0-9, "-" and "_".
bool is_token_part(std::string_view part) {
  if (part.empty()) return false;
  for (const char c : part) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string without_double_quotes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '"') out += c;
  }
  return out;
}

// A decoded header or payload. One that is not a JSON object would skip its
// test and let the token through unchecked, so it refuses the token.
JsonDocument token_json(std::string_view part) {
  std::optional<JsonDocument> doc = JsonDocument::try_parse(BASE64URLDECODE(part));
  if (!doc || !doc->root().is_object()) throw TokenRefusal("This token is invalid");
  return std::move(*doc);
}

// The value text of `member` without its double quotes; a missing member refuses.
std::string claim_text(const JsonDocument& doc, std::string_view member, const char* missing) {
  const JsonNode* node = doc.root().member(member);
  if (!node) throw TokenRefusal(missing);
  return without_double_quotes(node->value_text());
}

bool same_signature(std::string_view computed, std::string_view given) {
  // The length of the computed signature is public; the bytes are compared in
  // constant time.
  if (computed.size() != given.size()) return false;
  return CRYPTO_memcmp(computed.data(), given.data(), computed.size()) == 0;
}

}  // namespace

std::int64_t utc_epoch_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string SHA256HASH(std::string_view X) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  static const char empty = 0;
  if (EVP_Digest(X.empty() ? &empty : X.data(), X.size(), digest.data(), &length, EVP_sha256(),
                 nullptr) != 1) {
    throw Error("SHA-256 digest failed");
  }
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string HMACSHA256(std::string_view AKEY, std::string_view ADATA) {
  if (AKEY.empty()) return {};
  if (AKEY.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw RangeError("HMAC key length");
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  static const unsigned char empty = 0;
  const auto* data = ADATA.empty() ? &empty : reinterpret_cast<const unsigned char*>(ADATA.data());
  if (HMAC(EVP_sha256(), AKEY.data(), static_cast<int>(AKEY.size()), data, ADATA.size(), mac.data(),
           &length) == nullptr) {
    throw Error("HMAC-SHA256 failed");
  }
  return std::string(reinterpret_cast<const char*>(mac.data()), length);
}

bool JWTPARSE(std::string_view ATOKEN, std::string_view AKEY, std::string_view AMETHOD,
              std::string& AOUTPUT, const JwtClock& clock) {
  AOUTPUT.clear();
  try {
    std::string header, payload, signature;
    try {
      const std::vector<std::string_view> words = dot_words(ATOKEN, 3);
      header = remove_all(words[0], "Bearer ");
      payload = std::string(words[1]);
      signature = std::string(words[2]);
    } catch (const std::exception&) {
      throw TokenRefusal("Token is invalid.");
    }

    if (!is_token_part(header) || !is_token_part(payload) || !is_token_part(signature)) {
      throw TokenRefusal("This token is invalid");
    }

    if (!iequals(AMETHOD, "POST")) throw TokenRefusal("Only POST authorized");

    if (AKEY.empty()) throw TokenRefusal("Signature verification failed");
    const std::string computed =
        BASE64URLENCODE(HMACSHA256(BASE64ENCODE(AKEY), header + "." + payload));
    if (!same_signature(computed, signature)) throw TokenRefusal("Signature verification failed");

    {
      const JsonDocument doc = token_json(header);
      if (claim_text(doc, "alg", "The token header names no algorithm") != "HS256") {
        throw TokenRefusal("Algotiyhm not supported");
      }
    }
    {
      const JsonDocument doc = token_json(payload);
      const std::int64_t exp = to_int64(claim_text(doc, "exp", "The token payload has no expiry"));
      const std::int64_t now = clock();
      if (!(exp > now)) throw TokenRefusal("Token expired");
    }

    AOUTPUT = "JWT signature verified";
    return true;
  } catch (const std::exception& e) {
    AOUTPUT = std::string("JWT invalid. ") + e.what();
  } catch (...) {
    AOUTPUT = "JWT invalid. Unknown error";
  }
  return false;
}

}  // namespace brisendal
