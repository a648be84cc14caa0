// The one file that sees Boost.Beast: its request parser, fed from a byte
// buffer of our own so that sockets stay elsewhere.

#include "http/http_wire.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "common/convert.h"

namespace brisendal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// The heap block that malloc hands out for `n` bytes (glibc on 64 bits: 8
// bytes of size before the block, rounded up to 16, at least 32).
std::size_t heap_block(std::size_t n) {
  if (n == 0) return 0;
  return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

// The most text a string holds within itself, without a heap block.
std::size_t in_place_capacity() {
  static const std::size_t in_place = std::string().capacity();
  return in_place;
}

// What a string holds: its heap block, or while its text fits in the string
// object itself, that text (so that what is held is never below what is
// kept).
std::size_t heap_bytes(const std::string& s) {
  return s.capacity() > in_place_capacity() ? heap_block(s.capacity() + 1) : s.size();
}

// Appends `bytes` to a body that grows as its bytes arrive: by doubling, but
// never beyond `most` (the announced length, or the body limit) unless the
// bytes themselves need it. Nothing is reserved for bytes that have not come.
void append_arriving(std::string& body, std::string_view bytes, std::size_t most) {
  const std::size_t needed = body.size() + bytes.size();
  if (needed > body.capacity()) {
    // A new string reserves exactly what it is asked for; the string's own
    // growth would double past an announced length.
    const std::size_t capacity =
        std::min(std::max(needed, 2 * body.capacity()), std::max(needed, most));
    std::string bigger;
    bigger.reserve(capacity);
    bigger.append(body);
    body.swap(bigger);
  }
  body.append(bytes.data(), bytes.size());
}

// Leading and trailing blanks and tabs cut off, as the library's own fields
// keep a value.
std::string_view trimmed_value(std::string_view v) {
  const std::size_t first = v.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return v.substr(first, v.find_last_not_of(" \t") - first + 1);
}

// The library's parser with storage of our own: the request line, the
// head's fields as they are read (one copy, handed on as it is) and the body
// as it arrives. Trailer fields are read and dropped, never kept. Fields of
// one name stay together, in the order they came, as the library's own
// field container keeps them.
class Parser final : public http::basic_parser<true> {
 public:
  explicit Parser(const RequestLimits& limits) : limits_(limits) {}

  std::string method;
  std::string target;
  int version = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t field_heap = 0;  // the heap blocks of the names and values in `headers`
  std::string body;
  // What the parser reported of the chunk-size line it took last.
  bool chunk_line_taken = false;
  std::uint64_t chunk_line_size = 0;
  // 431 once a field broke a limit (the parser stops there with an error).
  int refusal = 0;

  // What the request line, the fields and the body hold on the heap.
  std::size_t heap_held() const {
    return heap_bytes(method) + heap_bytes(target) +
           heap_block(headers.capacity() * sizeof(headers[0])) + field_heap + heap_bytes(body);
  }

 private:
  void on_request_impl(http::verb, beast::string_view method_text, beast::string_view target_text,
                       int request_version, beast::error_code& ec) override {
    ec = {};
    method.assign(method_text.data(), method_text.size());
    target.assign(target_text.data(), target_text.size());
    version = request_version;
  }

  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override { ec = {}; }

  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    ec = {};
    // No name or value beyond 64 KiB (the limit of the library's own field
    // container), trailers included; no more fields than the limit.
    const bool too_long = name.size() + 2 > UINT16_MAX || value.size() + 2 > UINT16_MAX;
    if (too_long || (!is_header_done() && headers.size() >= limits_.header_fields)) {
      refusal = 431;
      ec = http::error::header_limit;
      return;
    }
    if (is_header_done()) return;  // a trailer field: read and dropped
    const std::string_view kept = trimmed_value(std::string_view(value.data(), value.size()));
    auto at = headers.end();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (equal_ignoring_case(it->first, std::string_view(name.data(), name.size()))) {
        at = std::next(it);
      }
    }
    const auto added =
        headers.emplace(at, std::string(name.data(), name.size()), std::string(kept));
    field_heap += heap_bytes(added->first) + heap_bytes(added->second);
  }

  void on_header_impl(beast::error_code& ec) override { ec = {}; }

  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         beast::error_code& ec) override {
    ec = {};
    body_most_ = limits_.body_bytes;
    if (length) body_most_ = static_cast<std::size_t>(std::min<std::uint64_t>(*length, body_most_));
  }

  std::size_t on_body_impl(beast::string_view bytes, beast::error_code& ec) override {
    ec = {};
    append_arriving(body, std::string_view(bytes.data(), bytes.size()), body_most_);
    return bytes.size();
  }

  void on_chunk_header_impl(std::uint64_t size, beast::string_view,
                            beast::error_code& ec) override {
    ec = {};
    chunk_line_taken = true;
    chunk_line_size = size;
  }

  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view bytes,
                                 beast::error_code& ec) override {
    return on_body_impl(bytes, ec);
  }

  void on_finish_impl(beast::error_code& ec) override { ec = {}; }

  RequestLimits limits_;
  std::size_t body_most_ = 0;
};

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Adds the coding names of one Transfer-Encoding value to `names`; false on
// bad syntax. The value is a list of codings, each a token with parameters
// (";" name "=" token or quoted string); empty list elements are allowed.
bool add_coding_names(std::string_view v, std::vector<std::string_view>& names) {
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  };
  const auto token = [&] {
    const std::size_t from = i;
    while (i < v.size() && is_token_char(v[i])) ++i;
    return v.substr(from, i - from);
  };
  while (true) {
    skip_blanks();
    if (i == v.size()) return true;
    if (v[i] == ',') {
      ++i;
      continue;
    }
    const std::string_view name = token();
    if (name.empty()) return false;
    names.push_back(name);
    skip_blanks();
    while (i < v.size() && v[i] == ';') {
      ++i;
      skip_blanks();
      if (i < v.size() && v[i] != ';' && v[i] != ',') {
        if (token().empty() || i >= v.size() || v[i] != '=') return false;
        ++i;
        if (i < v.size() && v[i] == '"') {
          for (++i; i < v.size() && v[i] != '"'; ++i) {
            if (v[i] == '\\') ++i;
          }
          if (i >= v.size()) return false;
          ++i;
        } else if (token().empty()) {
          return false;
        }
      }
      skip_blanks();
    }
    if (i == v.size()) return true;
    if (v[i] != ',') return false;
    ++i;
  }
}

// True for the line of the last chunk: a size of zeros only.
bool last_chunk_line(std::string_view line) {
  std::size_t zeros = 0;
  while (zeros < line.size() && line[zeros] == '0') ++zeros;
  return zeros > 0 && (zeros == line.size() || !is_hex_digit(line[zeros]));
}

// The status that the transfer codings of the head call for, 0 when they are
// sound. `codings` is every Transfer-Encoding value in order, as one list;
// `chunked` tells whether the parser reads the body as chunked. Only chunked
// is known, and only as the last coding: a list that does not end with it
// leaves the body without a length (400); another coding before it would have
// to be decoded (501).
int transfer_coding_status(const std::vector<std::string_view>& codings, bool chunked) {
  std::vector<std::string_view> names;
  for (const std::string_view value : codings) {
    if (!add_coding_names(value, names)) return 400;
  }
  if (names.empty() || !equal_ignoring_case(names.back(), "chunked")) return 400;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (equal_ignoring_case(names[i], "chunked")) return 400;  // chunked twice
  }
  if (!chunked) return 400;  // a last coding the parser does not read as chunked
  return names.size() > 1 ? 501 : 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_sub_delim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// A reg-name: unreserved characters, sub-delims and percent-encoded bytes,
// possibly none.
bool is_reg_name(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !is_hex_digit(s[i + 1]) || !is_hex_digit(s[i + 2])) return false;
      i += 2;
    } else if (!is_unreserved(s[i]) && !is_sub_delim(s[i])) {
      return false;
    }
  }
  return true;
}

// Four decimal octets 0 to 255, without leading zeros.
bool is_ipv4(std::string_view s) {
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (s.empty() || s[0] != '.') return false;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < s.size() && n < 4 && is_digit(s[n])) ++n;
    if (n == 0 || n > 3 || (n > 1 && s[0] == '0')) return false;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value * 10 + (s[i] - '0');
    if (value > 255) return false;
    s.remove_prefix(n);
  }
  return s.empty();
}

// Groups of 1 to 4 hexadecimal digits parted by ":", counted into `groups`;
// where `v4_last`, the last may be an IPv4 address, which counts for two.
bool hex_groups(std::string_view s, bool v4_last, int& groups) {
  groups = 0;
  if (s.empty()) return true;
  while (true) {
    const std::size_t colon = s.find(':');
    const std::string_view piece = s.substr(0, colon);
    if (colon == std::string_view::npos && v4_last && piece.find('.') != std::string_view::npos) {
      if (!is_ipv4(piece)) return false;
      groups += 2;
      return true;
    }
    if (piece.empty() || piece.size() > 4) return false;
    for (const char c : piece) {
      if (!is_hex_digit(c)) return false;
    }
    ++groups;
    if (colon == std::string_view::npos) return true;
    s.remove_prefix(colon + 1);
  }
}

// Eight 16-bit groups, or fewer with one "::" standing for the rest.
bool is_ipv6(std::string_view s) {
  const std::size_t gap = s.find("::");
  int left = 0;
  int right = 0;
  if (gap == std::string_view::npos) return hex_groups(s, true, left) && left == 8;
  if (s.find("::", gap + 1) != std::string_view::npos) return false;
  return hex_groups(s.substr(0, gap), false, left) && hex_groups(s.substr(gap + 2), true, right) &&
         left + right <= 7;
}

// "v", hexadecimal digits, "." and then unreserved characters, sub-delims or ":".
bool is_ipv_future(std::string_view s) {
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t i = 1;
  while (i < s.size() && is_hex_digit(s[i])) ++i;
  if (i == 1 || i + 1 >= s.size() || s[i] != '.') return false;
  for (++i; i < s.size(); ++i) {
    if (!is_unreserved(s[i]) && !is_sub_delim(s[i]) && s[i] != ':') return false;
  }
  return true;
}

// A Host value: a host (a reg-name, an IPv4 address, or an IPv6 or future
// address in brackets) and an optional ":" and port digits. The empty value
// is a reg-name of its own.
bool is_host_value(std::string_view v) {
  std::string_view rest;
  if (!v.empty() && v[0] == '[') {
    const std::size_t close = v.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view literal = v.substr(1, close - 1);
    if (!is_ipv6(literal) && !is_ipv_future(literal)) return false;
    rest = v.substr(close + 1);
  } else {
    const std::size_t colon = v.find(':');
    if (!is_reg_name(v.substr(0, colon))) return false;  // an IPv4 address is one too
    if (colon != std::string_view::npos) rest = v.substr(colon);
  }
  if (rest.empty()) return true;
  if (rest[0] != ':') return false;
  for (const char c : rest.substr(1)) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// True for the byte that begins a line after a line feed in a head: a field
// line, neither the empty line that ends the head nor the continuation of a
// folded field.
bool begins_field_line(char c) { return c != '\r' && c != '\n' && c != ' ' && c != '\t'; }

}  // namespace

struct RequestReader::Impl {
  RequestLimits limits;
  std::optional<Parser> parser;    // until the request is taken or refused
  std::string pending;             // bytes not yet taken by the parser
  std::size_t head_consumed = 0;   // head bytes the parser took so far
  std::size_t head_searched = 0;   // pending bytes searched for the end of the head
  std::size_t head_end = 0;        // where the head ends in pending once found, else 0
  std::size_t lines_searched = 0;  // pending head bytes searched for field lines
  std::size_t field_lines = 0;     // field lines begun in them
  // Known once the head has been read; kept when the parser is let go.
  bool head_read = false;
  bool continue_expected = false;
  std::optional<std::size_t> announced;

  // The chunked body: the data bytes of the current chunk not yet taken
  // (0 at a chunk-size line), and whether a chunk came before (its data is
  // then followed by a line end ahead of the next line).
  std::uint64_t chunk_left = 0;
  bool after_chunk = false;
  std::size_t line_searched = 0;     // pending bytes searched for the end of a chunk-size line
  std::size_t trailer_searched = 0;  // pending bytes searched for the end of the trailer section
  std::size_t unit_end = 0;          // where the chunk line (the last with its trailers) ends

  // True once the pending bytes hold the end of the head or reach the head
  // limit: only then does the parser see the head, and it sees it whole. Given
  // a head in pieces, the parser judges a bad line only once the head has
  // ended, or never (reading the version, it may search on past the end of the
  // head), where the same bytes at once are judged at once; the outcome must
  // not depend on how the bytes arrive.
  bool head_ready() {
    if (head_end == 0) {
      const std::size_t from = head_searched > 3 ? head_searched - 3 : 0;
      const std::size_t at = pending.find("\r\n\r\n", from);
      if (at != std::string::npos) {
        head_end = at + 4;
      } else {
        head_searched = pending.size();
      }
    }
    return head_end != 0 || head_consumed + pending.size() >= limits.head_bytes;
  }

  // The field lines begun so far in the pending head bytes, within the head
  // and its limit, counted before the parser sees any of them: a head of too
  // many fields is refused as soon as the first field beyond the limit
  // begins, whatever the bytes hold before or after it, so the outcome does
  // not depend on how they arrive. The request line's own line feed begins
  // the first field.
  std::size_t count_field_lines() {
    const std::size_t within =
        limits.head_bytes > head_consumed ? limits.head_bytes - head_consumed : 0;
    const std::size_t end = std::min(head_end != 0 ? head_end : pending.size(), within);
    const std::string_view head = std::string_view(pending).substr(0, end);
    while (lines_searched < end) {
      const std::size_t lf = head.find('\n', lines_searched);
      if (lf == std::string_view::npos) {
        lines_searched = end;
      } else if (lf + 1 == end) {
        lines_searched = lf;  // the next byte tells what begins
        break;
      } else {
        if (begins_field_line(head[lf + 1])) ++field_lines;
        lines_searched = lf + 1;
      }
    }
    return field_lines;
  }

  // True while the chunked body is at a chunk-size line (or before the line
  // end of the chunk data ahead of it).
  bool at_chunk_line() const {
    return parser->is_header_done() && parser->chunked() && !parser->is_done() && chunk_left == 0;
  }

  // True while the next bytes are body bytes: of a body read by its
  // Content-Length, or within the data of a chunk. They can go to the parser
  // as they come, without a stop in `pending`.
  bool in_body_data() const {
    return parser->is_header_done() && !parser->is_done() && (!parser->chunked() || chunk_left > 0);
  }

  enum class Gate { wait, offer, refuse_line, refuse_trailers };

  // At a chunk-size line: the parser searches for the end of the line, and of
  // the last chunk for the end of the trailer section, as far as the bytes
  // go, and keeps every byte until it finds it. So it sees a line only once it
  // has ended within its limit, and the last chunk only once its trailer
  // section has ended within the head limit, whole; bytes beyond either limit
  // refuse before they are kept. It sees no byte beyond (`unit_end`): it reads
  // a quoted chunk extension on past the line end as far as the bytes go, and
  // the outcome must not depend on what follows.
  Gate chunk_line_gate() {
    std::size_t start = 0;
    if (after_chunk) {
      // The line end after the chunk data, refused as soon as it is not one
      // (the parser would wait for two more bytes).
      if (pending[0] != '\r' || (pending.size() > 1 && pending[1] != '\n'))
        return Gate::refuse_line;
      if (pending.size() < 2) return Gate::wait;
      start = 2;
    }
    const std::size_t line_limit = limits.chunk_line_bytes;
    // The line with its line end, CR at `cr`, is cr + 2 - start bytes long.
    const std::size_t search_end = std::min(pending.size(), start + line_limit);
    std::size_t cr = std::string::npos;
    for (std::size_t i = std::max(start, line_searched); i < search_end; ++i) {
      if (pending[i] == '\r') {
        cr = i;
        break;
      }
    }
    if (cr == std::string::npos) {
      line_searched = search_end;
      // Even if the next byte ends it, the line has pending.size() - start + 2 bytes.
      return pending.size() - start + 2 > line_limit ? Gate::refuse_line : Gate::wait;
    }
    line_searched = cr;
    if (cr + 2 - start > line_limit) return Gate::refuse_line;
    if (cr + 1 >= pending.size()) return Gate::wait;
    unit_end = cr + 2;
    if (pending[cr + 1] != '\n') return Gate::offer;  // the parser refuses the line end
    if (!last_chunk_line(std::string_view(pending).substr(start, cr - start))) return Gate::offer;

    // The trailer section: the fields after the last chunk's line and the
    // empty line that ends them, found as the parser finds them, from the CR
    // of the chunk line on.
    const std::size_t section = cr + 2;
    const std::size_t trailer_limit = limits.head_bytes;
    const std::size_t section_end_max = section + trailer_limit;  // the end within the limit
    const std::size_t from = std::max(cr, trailer_searched > 3 ? trailer_searched - 3 : 0);
    const std::size_t at = std::string_view(pending)
                               .substr(0, std::min(pending.size(), section_end_max))
                               .find("\r\n\r\n", from);
    if (at != std::string::npos) {
      unit_end = at + 4;
      return Gate::offer;
    }
    trailer_searched = std::min(pending.size(), section_end_max);
    // Even if the next byte ends it, the section has pending.size() - section + 1 bytes.
    return pending.size() - section + 1 > trailer_limit ? Gate::refuse_trailers : Gate::wait;
  }

  // Once the head has been read: what it asks for, and the status its
  // framing calls for (0 when sound). Host is required in HTTP/1.1; once at
  // most, and a host with an optional port, in any request. HTTP/1.0 knows
  // no transfer coding: a Transfer-Encoding there is faulty framing.
  int take_head() {
    const Parser& p = *parser;
    head_read = true;
    if (!p.chunked()) {
      if (const auto length = p.content_length()) {
        // Beyond the body limit the request is refused anyway; never beyond size_t.
        announced = static_cast<std::size_t>(std::min<std::uint64_t>(*length, SIZE_MAX));
      }
    }
    std::vector<std::string_view> codings;
    int hosts = 0;
    bool hosts_valid = true;
    bool expect_seen = false;
    for (const auto& [name, value] : p.headers) {
      if (equal_ignoring_case(name, "Transfer-Encoding")) codings.push_back(value);
      if (equal_ignoring_case(name, "Host")) {
        ++hosts;
        hosts_valid = hosts_valid && is_host_value(value);
      }
      if (!expect_seen && equal_ignoring_case(name, "Expect")) {
        expect_seen = true;
        continue_expected = p.version >= 11 && equal_ignoring_case(value, "100-continue");
      }
    }
    if (p.version >= 11 && hosts == 0) return 400;
    if (hosts > 1 || !hosts_valid) return 400;
    if (!codings.empty())
      return p.version < 11 ? 400 : transfer_coding_status(codings, p.chunked());
    return 0;
  }

  // After the parser took `used` bytes of the chunked body.
  void count_chunk_bytes(std::size_t used) {
    if (parser->chunk_line_taken) {
      parser->chunk_line_taken = false;
      chunk_left = parser->chunk_line_size;
      after_chunk = true;
    } else if (chunk_left > 0) {
      chunk_left -= std::min<std::uint64_t>(chunk_left, used);
    }
  }

  // Gives up what the reader holds: the parser with its fields and body, and
  // the pending bytes.
  void release() {
    parser.reset();
    std::string().swap(pending);
  }
};

RequestReader::RequestReader(const RequestLimits& limits) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.limits = limits;
  m.parser.emplace(limits);
  m.parser->eager(false);
  m.parser->body_limit(static_cast<std::uint64_t>(limits.body_bytes));
}

RequestReader::~RequestReader() = default;

bool RequestReader::head_done() const {
  return impl_->parser ? impl_->parser->is_header_done() : impl_->head_read;
}

bool RequestReader::expects_continue() const { return impl_->continue_expected; }

std::optional<std::size_t> RequestReader::announced_body_length() const { return impl_->announced; }

std::size_t RequestReader::bytes_to_come() const {
  const Impl& m = *impl_;
  if (state_ != State::reading || !m.parser) return 0;
  if (!m.parser->is_header_done()) {
    const std::size_t head = m.head_consumed + m.pending.size();
    return head < m.limits.head_bytes ? m.limits.head_bytes - head : 0;
  }
  const std::size_t whole = m.announced.value_or(m.limits.body_bytes);
  const std::size_t arrived = m.parser->body.size() + m.pending.size();
  return arrived < whole ? whole - arrived : 0;
}

std::size_t RequestReader::body_bytes_held() const {
  if (!impl_->parser) return 0;
  const std::string& body = impl_->parser->body;
  return body.capacity() > in_place_capacity() ? body.capacity() : body.size();
}

std::size_t RequestReader::bytes_held() const {
  const Impl& m = *impl_;
  return heap_bytes(m.pending) + (m.parser ? m.parser->heap_held() : 0);
}

std::size_t RequestReader::fixed_bytes() const {
  // Per field: its pair in the vector (which may have room for twice as many)
  // and the rounding of its two heap blocks; a few more blocks beside.
  using Field = std::pair<std::string, std::string>;
  return impl_->limits.header_fields * (2 * sizeof(Field) + 64) + 1024;
}

RequestReader::State RequestReader::feed(std::string_view bytes) {
  if (state_ != State::reading) return state_;
  Impl& m = *impl_;
  if (m.pending.empty() && m.in_body_data()) {
    // Body bytes go straight to the body: the parser takes as many as the
    // length or the chunk still wants, and the request is complete once a
    // length has them all. What follows a chunk's data goes on below.
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = m.parser->put(asio::buffer(bytes.data(), bytes.size()), ec);
    } catch (const std::exception&) {
      refuse(400);
      return state_;
    }
    if (m.parser->chunked()) m.count_chunk_bytes(used);
    if (ec == http::error::body_limit) {
      refuse(413);
    } else if (ec && ec != http::error::need_more) {
      refuse(400);
    } else if (m.parser->is_done()) {
      state_ = State::complete;
    }
    bytes.remove_prefix(std::min(used, bytes.size()));
    if (state_ != State::reading) return state_;
  }
  m.pending.append(bytes.data(), bytes.size());
  while (state_ == State::reading && !m.pending.empty()) {
    const bool in_head = !m.parser->is_header_done();
    const std::size_t limit = m.limits.head_bytes;
    if (in_head) {
      const bool ready = m.head_ready();
      if (m.count_field_lines() > m.limits.header_fields) {
        refuse(431);
        break;
      }
      if (!ready) break;
    }
    const bool chunk_line = !in_head && m.at_chunk_line();
    if (chunk_line) {
      const Impl::Gate gate = m.chunk_line_gate();
      if (gate == Impl::Gate::refuse_line) {
        refuse(400);
        break;
      }
      if (gate == Impl::Gate::refuse_trailers) {
        refuse(431);
        break;
      }
      if (gate == Impl::Gate::wait) break;
    }
    std::size_t offered = chunk_line ? m.unit_end : m.pending.size();
    if (in_head) {
      // The parser limits the request line and the header fields each on its
      // own and only within one call; the head as a whole is checked below,
      // and no byte beyond its limit is offered (the fields would be read
      // past it, up to a bad line that bytes arriving later never reach).
      const std::size_t left = limit > m.head_consumed ? limit - m.head_consumed : 1;
      m.parser->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(left, UINT32_MAX)));
      offered = std::min(offered, left);
    }
    const bool whole_head = in_head && m.head_end != 0 && m.head_end <= offered;
    beast::error_code ec;
    std::size_t used = 0;
    try {
      // Not eager: a call that ends the head stops there, so `used` counts
      // head bytes only; in the body, one call takes one chunk-size line or
      // data of one chunk.
      used = m.parser->put(asio::buffer(m.pending.data(), offered), ec);
    } catch (const std::exception&) {
      refuse(400);
      break;
    }
    if (in_head) m.head_consumed += used;
    if (!in_head && m.parser->chunked()) m.count_chunk_bytes(used);
    m.pending.erase(0, used);
    if (used > 0) m.head_searched = m.head_end = m.line_searched = m.trailer_searched = 0;
    const bool head_now_done = in_head && m.parser->is_header_done();
    if (m.parser->refusal != 0) {
      refuse(m.parser->refusal);
    } else if (ec == http::error::body_limit) {
      refuse(413);
    } else if (whole_head && !m.parser->is_header_done()) {
      // The whole head, within its limit, was offered and not read: bad
      // syntax, also when the parser wants more or speaks of its limit (the
      // request line runs into the end of the head and the parser reads the
      // version as eight bytes), which no later byte can mend.
      refuse(400);
    } else if (ec == http::error::header_limit) {
      refuse(head_refusal_status());
    } else if (ec && ec != http::error::need_more) {
      refuse(400);
    } else if (head_now_done && m.head_consumed > limit) {
      refuse(431);
    } else if (in_head && !m.parser->is_header_done() &&
               m.head_consumed + m.pending.size() >= limit) {
      refuse(head_refusal_status());
    } else if (const int framing = head_now_done ? m.take_head() : 0; framing != 0) {
      refuse(framing);
    } else if (chunk_line && used == 0) {
      // A whole chunk line (the last with its trailer section) was offered
      // and not read: an extension runs on past the end of the line.
      refuse(400);
    } else if (m.parser->is_done()) {
      state_ = State::complete;
      std::string().swap(m.pending);
    } else if (ec == http::error::need_more || used == 0) {
      break;
    }
  }
  // What waits in `pending` keeps a buffer of its size, not of the most it
  // ever held (the head, once the parser has taken it).
  if (m.pending.capacity() > in_place_capacity() && m.pending.capacity() > 2 * m.pending.size()) {
    std::string(m.pending).swap(m.pending);
  }
  return state_;
}

void RequestReader::refuse(int status) {
  state_ = State::refused;
  refusal_status_ = status;
  impl_->release();
}

int RequestReader::head_refusal_status() const {
  // 400 while the request line itself has not ended within the limit.
  const Impl& m = *impl_;
  if (m.head_consumed > 0) return 431;
  const std::size_t end = m.pending.find('\n');
  return (end == std::string::npos || end >= m.limits.head_bytes) ? 400 : 431;
}

HttpRequest RequestReader::take_request() {
  HttpRequest request;
  if (state_ != State::complete || !impl_->parser) return request;
  Parser& p = *impl_->parser;
  request.method = std::move(p.method);
  request.target = std::move(p.target);
  request.path = target_path(request.target);
  request.headers = std::move(p.headers);
  request.body = std::move(p.body);
  impl_->release();
  return request;
}

ParsedRequest parse_request(std::string_view bytes, const RequestLimits& limits) {
  RequestReader reader(limits);
  ParsedRequest parsed;
  parsed.state = reader.feed(bytes);
  if (parsed.state == RequestReader::State::complete) parsed.request = reader.take_request();
  if (parsed.state == RequestReader::State::refused) parsed.status = reader.refusal_status();
  return parsed;
}

std::string reason_phrase(int status) {
  if (status < 100 || status > 999) return "Unknown";
  const beast::string_view reason =
      http::obsolete_reason(static_cast<http::status>(static_cast<unsigned>(status)));
  if (reason.empty() || reason.front() == '<') return "Unknown";
  return std::string(reason);
}

std::string response_text(const HttpResponse& response) {
  const int status = (response.status >= 100 && response.status <= 999) ? response.status : 500;
  std::string text = "HTTP/1.1 " + format_int(status) + " " + reason_phrase(status) + "\r\n";
  if (!response.content_type.empty()) text += "Content-Type: " + response.content_type + "\r\n";
  text += "Content-Length: " + format_int(static_cast<long long>(response.body.size())) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += response.body;
  return text;
}

}  // namespace brisendal
