// The one file that sees Boost.Beast: its request parser, fed from a byte
// buffer of our own so that sockets stay elsewhere.

#include "service/http_wire.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/convert.h"

namespace brisendal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// A string body that does not trust an announced length: it reserves at most
// the first 64 KiB up front and the announced rest only once the bytes come.
struct ArrivingStringBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      ec = {};
      if (!length) return;
      announced_ = static_cast<std::size_t>(*length);  // within the body limit, checked before
      body_.reserve(std::min<std::size_t>(announced_, 64 * 1024));
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      const std::size_t n = asio::buffer_size(buffers);
      if (announced_ > body_.capacity() && body_.size() + n > body_.capacity()) {
        body_.reserve(std::max(announced_, body_.size() + n));
      }
      for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
           ++it) {
        const asio::const_buffer b = *it;
        body_.append(static_cast<const char*>(b.data()), b.size());
      }
      return n;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
    std::size_t announced_ = 0;
  };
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

// A rough cost of one header field beside its text: the parser's node and
// its index, the copy's pair and string headers.
constexpr std::size_t kFieldOverhead = 160;

}  // namespace

struct RequestReader::Impl {
  http::request_parser<ArrivingStringBody> parser;
  RequestLimits limits;
  std::string pending;            // bytes not yet taken by the parser
  std::size_t head_consumed = 0;  // head bytes the parser took so far
  std::size_t head_searched = 0;  // pending bytes searched for the end of the head
  std::size_t head_end = 0;       // where the head ends in pending once found, else 0
  // The fields of the head as the parser keeps them, taken once it has been
  // read: trailer fields, which the parser adds to the same fields later, are
  // not among them.
  std::vector<std::pair<std::string, std::string>> headers;
  // What the head's fields cost once parsed: the parser's field nodes and
  // the copy in `headers`.
  std::size_t head_fields_bytes = 0;

  // The chunked body: the data bytes of the current chunk not yet taken
  // (0 at a chunk-size line), whether a chunk came before (its data is then
  // followed by a line end ahead of the next line), and what the parser
  // reported of the chunk-size line it took last.
  std::uint64_t chunk_left = 0;
  bool after_chunk = false;
  bool chunk_line_taken = false;
  std::uint64_t chunk_line_size = 0;
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> on_chunk_line;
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

  // True while the chunked body is at a chunk-size line (or before the line
  // end of the chunk data ahead of it).
  bool at_chunk_line() const {
    return parser.is_header_done() && parser.chunked() && !parser.is_done() && chunk_left == 0;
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

  // Taken once the head has been read: its fields as sent, and the status
  // its framing calls for (0 when sound).
  int take_head() {
    const auto& message = parser.get();
    std::vector<std::string_view> codings;
    bool host = false;
    for (const auto& field : message) {
      headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      head_fields_bytes += 2 * (field.name_string().size() + field.value().size()) + kFieldOverhead;
      if (field.name() == http::field::transfer_encoding) codings.push_back(field.value());
      if (field.name() == http::field::host) host = true;
    }
    if (message.version() >= 11 && !host) return 400;
    if (!codings.empty()) return transfer_coding_status(codings, parser.chunked());
    return 0;
  }

  // After the parser took `used` bytes of the chunked body.
  void count_chunk_bytes(std::size_t used) {
    if (chunk_line_taken) {
      chunk_line_taken = false;
      chunk_left = chunk_line_size;
      after_chunk = true;
    } else if (chunk_left > 0) {
      chunk_left -= std::min<std::uint64_t>(chunk_left, used);
    }
  }
};

RequestReader::RequestReader(const RequestLimits& limits) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.limits = limits;
  m.parser.eager(false);
  m.parser.body_limit(static_cast<std::uint64_t>(limits.body_bytes));
  m.on_chunk_line = [&m](std::uint64_t size, beast::string_view, beast::error_code& ec) {
    ec = {};
    m.chunk_line_taken = true;
    m.chunk_line_size = size;
  };
  m.parser.on_chunk_header(m.on_chunk_line);
}

RequestReader::~RequestReader() = default;

bool RequestReader::head_done() const { return impl_->parser.is_header_done(); }

bool RequestReader::expects_continue() const {
  if (!head_done()) return false;
  for (const auto& [name, value] : impl_->headers) {
    if (equal_ignoring_case(name, "Expect")) {
      return equal_ignoring_case(value, "100-continue");
    }
  }
  return false;
}

std::optional<std::size_t> RequestReader::announced_body_length() const {
  if (!head_done() || impl_->parser.chunked()) return std::nullopt;
  const auto length = impl_->parser.content_length();
  if (!length) return std::nullopt;
  // Beyond the body limit the request is refused anyway; never beyond size_t.
  return static_cast<std::size_t>(std::min<std::uint64_t>(*length, SIZE_MAX));
}

std::size_t RequestReader::body_bytes_held() const { return impl_->parser.get().body().capacity(); }

std::size_t RequestReader::bytes_held() const {
  return impl_->pending.capacity() + impl_->head_fields_bytes + body_bytes_held();
}

RequestReader::State RequestReader::feed(std::string_view bytes) {
  if (state_ != State::reading) return state_;
  Impl& m = *impl_;
  m.pending.append(bytes.data(), bytes.size());
  while (state_ == State::reading && !m.pending.empty()) {
    const bool in_head = !m.parser.is_header_done();
    const std::size_t limit = m.limits.head_bytes;
    if (in_head && !m.head_ready()) break;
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
      m.parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(left, UINT32_MAX)));
      offered = std::min(offered, left);
    }
    const bool whole_head = in_head && m.head_end != 0 && m.head_end <= offered;
    beast::error_code ec;
    std::size_t used = 0;
    try {
      // Not eager: a call that ends the head stops there, so `used` counts
      // head bytes only; in the body, one call takes one chunk-size line or
      // data of one chunk.
      used = m.parser.put(asio::buffer(m.pending.data(), offered), ec);
    } catch (const std::length_error&) {
      // The fields of the parser hold no name or value beyond 64 KiB.
      refuse(431);
      break;
    } catch (const std::exception&) {
      refuse(400);
      break;
    }
    if (in_head) m.head_consumed += used;
    if (!in_head && m.parser.chunked()) m.count_chunk_bytes(used);
    m.pending.erase(0, used);
    if (used > 0) m.head_searched = m.head_end = m.line_searched = m.trailer_searched = 0;
    const bool head_now_done = in_head && m.parser.is_header_done();
    if (ec == http::error::body_limit) {
      refuse(413);
    } else if (whole_head && !m.parser.is_header_done()) {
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
    } else if (in_head && !m.parser.is_header_done() &&
               m.head_consumed + m.pending.size() >= limit) {
      refuse(head_refusal_status());
    } else if (const int framing = head_now_done ? m.take_head() : 0; framing != 0) {
      refuse(framing);
    } else if (chunk_line && used == 0) {
      // A whole chunk line (the last with its trailer section) was offered
      // and not read: an extension runs on past the end of the line.
      refuse(400);
    } else if (m.parser.is_done()) {
      state_ = State::complete;
      m.pending.clear();
    } else if (ec == http::error::need_more || used == 0) {
      break;
    }
  }
  return state_;
}

void RequestReader::refuse(int status) {
  state_ = State::refused;
  refusal_status_ = status;
  impl_->pending.clear();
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
  if (state_ != State::complete) return request;
  auto& message = impl_->parser.get();
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.path = target_path(request.target);
  request.headers = std::move(impl_->headers);
  request.body = std::move(message.body());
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
