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

// True when chunked body bytes still to be taken may start the last chunk: a
// size of zeros, after the line end of the chunk before. Back at an unfinished
// last chunk the parser reads it again from there and asserts five bytes (two
// beyond "0\r\n"), so it gets it from five bytes on; every chunked body has
// that many left at its last chunk.
bool last_chunk_start(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\r\n") bytes.remove_prefix(2);
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == '0') ++zeros;
  if (zeros == 0) return false;
  if (zeros == bytes.size()) return true;
  const char c = bytes[zeros];
  return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

struct RequestReader::Impl {
  http::request_parser<ArrivingStringBody> parser;
  RequestLimits limits;
  std::string pending;            // bytes not yet taken by the parser
  std::size_t head_consumed = 0;  // head bytes the parser took so far
  std::size_t head_searched = 0;  // pending bytes searched for the end of the head
  std::size_t head_end = 0;       // where the head ends in pending once found, else 0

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
};

RequestReader::RequestReader(const RequestLimits& limits) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->parser.eager(false);
  impl_->parser.body_limit(static_cast<std::uint64_t>(limits.body_bytes));
}

RequestReader::~RequestReader() = default;

bool RequestReader::head_done() const { return impl_->parser.is_header_done(); }

bool RequestReader::expects_continue() const {
  if (!head_done()) return false;
  const auto& fields = impl_->parser.get();
  const auto expect = fields[http::field::expect];
  return expect.size() == 12 && equal_ignoring_case(expect, "100-continue");
}

std::optional<std::size_t> RequestReader::announced_body_length() const {
  if (!head_done() || impl_->parser.chunked()) return std::nullopt;
  const auto length = impl_->parser.content_length();
  if (!length) return std::nullopt;
  // Beyond the body limit the request is refused anyway; never beyond size_t.
  return static_cast<std::size_t>(std::min<std::uint64_t>(*length, SIZE_MAX));
}

std::size_t RequestReader::body_bytes_held() const { return impl_->parser.get().body().capacity(); }

RequestReader::State RequestReader::feed(std::string_view bytes) {
  if (state_ != State::reading) return state_;
  Impl& m = *impl_;
  m.pending.append(bytes.data(), bytes.size());
  while (state_ == State::reading && !m.pending.empty()) {
    const bool in_head = !m.parser.is_header_done();
    const std::size_t limit = m.limits.head_bytes;
    if (in_head && !m.head_ready()) break;
    if (!in_head && m.parser.chunked() && m.pending.size() < 5 && last_chunk_start(m.pending)) {
      break;
    }
    std::size_t offered = m.pending.size();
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
    // Not eager: a call that ends the head stops there, so `used` counts head bytes only.
    const std::size_t used = m.parser.put(asio::buffer(m.pending.data(), offered), ec);
    if (in_head) m.head_consumed += used;
    m.pending.erase(0, used);
    if (used > 0) m.head_searched = m.head_end = 0;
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
    } else if (in_head && m.parser.is_header_done() && m.head_consumed > limit) {
      refuse(431);
    } else if (in_head && !m.parser.is_header_done() &&
               m.head_consumed + m.pending.size() >= limit) {
      refuse(head_refusal_status());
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
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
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
