// The request reader on raw bytes, as a socket hands them over: the whole
// buffer, the same bytes one at a time, and cut in two at a position taken from
// the input, each under the standard limits, under small ones and under limits
// taken from the first two input bytes. Inputs run longer than every limit,
// the parser library's own 64 KiB per field included. Nothing may be thrown;
// every way of feeding must give the same outcome; a refusal carries one of
// the reader's statuses; a complete request keeps its head and body within the
// limits, its method, target and body as sent, only the fields of its head,
// chunked as its one transfer coding, Host when it is HTTP/1.1 and once at
// most, and no 100 Continue for HTTP/1.0; and its path goes through the route
// table as the server routes it. What the reader says it holds, after every
// feed, is never below what it keeps nor above twice the bytes fed plus its
// fixed part, nothing once the request is taken or refused; the body length
// it announces is the Content-Length sent, and the body never holds more
// than that length.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "http/http_types.h"
#include "http/http_wire.h"
#include "http/routes.h"
#include "service/route_table.h"

namespace {

using brisendal::HttpRequest;
using brisendal::ParsedRequest;
using brisendal::RequestLimits;
using brisendal::RequestReader;
using brisendal::fuzz::expect;
using State = RequestReader::State;

// Paths longer than this are matched by the routes only, not by std::regex
// (whose recursion grows with the text).
constexpr std::size_t kRegexPathBytes = 256;

struct Outcome {
  State state = State::reading;
  int status = 0;
  bool expects_continue = false;
  std::optional<std::size_t> announced;  // the announced body length, once complete
  HttpRequest request;
};

const char* state_name(State s) {
  switch (s) {
    case State::reading:
      return "reading";
    case State::complete:
      return "complete";
    case State::refused:
      return "refused";
  }
  return "?";
}

std::string describe(const char* how, const Outcome& o) {
  std::string text = std::string(how) + ": " + state_name(o.state) + " " +
                     std::to_string(o.status) + " continue=" + (o.expects_continue ? "1" : "0");
  if (o.state == State::complete) {
    text += " method=[" + o.request.method + "] target=[" + o.request.target + "] body " +
            std::to_string(o.request.body.size()) + " bytes, " +
            std::to_string(o.request.headers.size()) + " headers";
  }
  return text + "\n";
}

// The bytes a complete request keeps: its request line's method and target,
// its fields and its body.
std::size_t kept_bytes(const HttpRequest& r) {
  std::size_t kept = r.method.size() + r.target.size() + r.body.size();
  for (const auto& [name, value] : r.headers) kept += name.size() + value.size();
  return kept;
}

// What the reader says it holds after `fed` bytes.
void check_held(const RequestReader& reader, std::size_t fed) {
  const std::size_t held = reader.bytes_held();
  const std::size_t most = 2 * fed + reader.fixed_bytes();
  expect(held <= most, "the reader holds more than twice the bytes fed and its fixed part",
         std::to_string(held) + " > " + std::to_string(most) + " after " + std::to_string(fed));
  expect(reader.body_bytes_held() <= held, "the body holds more than the reader",
         std::to_string(reader.body_bytes_held()) + " > " + std::to_string(held));
  if (reader.state() == State::refused) {
    expect(held == 0, "a refused reader still holds memory", std::to_string(held));
  }
  if (const auto announced = reader.announced_body_length()) {
    // Grown as the bytes came, never beyond the length they were announced at
    // (a string's first buffer holds at least 30 bytes).
    expect(reader.body_bytes_held() <= std::max<std::size_t>(*announced, 30),
           "the body holds more than its announced length",
           std::to_string(reader.body_bytes_held()) + " > " + std::to_string(*announced));
  }
}

Outcome outcome_of(RequestReader& reader) {
  Outcome o;
  o.state = reader.state();
  o.status = reader.state() == State::refused ? reader.refusal_status() : 0;
  o.expects_continue = reader.expects_continue();
  if (o.state == State::complete) {
    o.announced = reader.announced_body_length();
    const std::size_t held = reader.bytes_held();
    const std::size_t body_held = reader.body_bytes_held();
    o.request = reader.take_request();
    expect(body_held >= o.request.body.size(), "the body holds less than its bytes",
           std::to_string(body_held) + " < " + std::to_string(o.request.body.size()));
    expect(held >= kept_bytes(o.request), "the reader holds less than the request it keeps",
           std::to_string(held) + " < " + std::to_string(kept_bytes(o.request)));
    expect(reader.bytes_held() == 0 && reader.body_bytes_held() == 0,
           "the reader still holds memory once the request is taken",
           std::to_string(reader.bytes_held()));
  }
  return o;
}

Outcome byte_by_byte(std::string_view bytes, const RequestLimits& limits) {
  RequestReader reader(limits);
  check_held(reader, 0);
  for (std::size_t i = 0; i < bytes.size() && reader.state() == State::reading; ++i) {
    reader.feed(bytes.substr(i, 1));
    check_held(reader, i + 1);
  }
  return outcome_of(reader);
}

Outcome in_two(std::string_view bytes, std::size_t cut, const RequestLimits& limits) {
  RequestReader reader(limits);
  reader.feed(bytes.substr(0, cut));
  check_held(reader, cut);
  reader.feed(bytes.substr(cut));
  check_held(reader, bytes.size());
  return outcome_of(reader);
}

Outcome fed_whole(std::string_view bytes, const RequestLimits& limits) {
  RequestReader reader(limits);
  reader.feed(bytes);
  check_held(reader, bytes.size());
  return outcome_of(reader);
}

bool same_request(const HttpRequest& a, const HttpRequest& b) {
  return a.method == b.method && a.target == b.target && a.path == b.path && a.body == b.body &&
         a.headers == b.headers;
}

void expect_same(const Outcome& whole, const Outcome& other, const char* how) {
  const bool same = whole.state == other.state && whole.status == other.status &&
                    whole.announced == other.announced &&
                    (whole.state != State::complete || same_request(whole.request, other.request));
  expect(same, "feeding the bytes in pieces changed the outcome",
         describe("whole", whole) + describe(how, other));
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Content-Length as one plain decimal number; false for any other text.
bool plain_length(const std::string& text, std::size_t& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last && first != last;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The non-empty elements of a comma-separated field value.
void list_elements(std::string_view value, std::vector<std::string_view>& out) {
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view element = trimmed(value.substr(0, comma));
    if (!element.empty()) out.push_back(element);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

// A transfer coding without its parameters.
std::string_view coding_name(std::string_view coding) {
  return trimmed(coding.substr(0, coding.find(';')));
}

struct CompiledRoute {
  brisendal::Route route;
  std::regex regex;
};

const std::vector<CompiledRoute>& compiled_routes() {
  static const std::vector<CompiledRoute> routes = [] {
    std::vector<CompiledRoute> out;
    for (const brisendal::Route& r : brisendal::route_table()) {
      out.push_back({r, std::regex(brisendal::route_regex(r.pattern))});
    }
    return out;
  }();
  return routes;
}

// The server takes the first route whose pattern matches the path; a match
// must agree with the pattern's regular expression, captures included.
void check_routes(const HttpRequest& request) {
  const std::string& path = request.path;
  int matched = 0;
  for (const CompiledRoute& c : compiled_routes()) {
    std::vector<std::string> parameters{"left over"};
    const bool found = brisendal::match_route(c.route.pattern, path, parameters);
    if (!found) {
      expect(parameters.empty(), "a route that does not match leaves parameters", c.route.pattern);
      continue;
    }
    ++matched;
    for (const std::string& p : parameters) {
      expect(!p.empty() && p.find('/') == std::string::npos,
             "a route parameter is not one non-empty path segment", p);
    }
    HttpRequest routed = request;
    routed.matches.assign(1, path);
    routed.matches.insert(routed.matches.end(), parameters.begin(), parameters.end());
    if (c.route.pattern == "/greeting/:name") {
      expect(brisendal::route_parameter(routed, c.route.pattern, "name") == path.substr(10),
             "the greeting name is not the path after /greeting/", path);
    }
  }
  expect(matched <= 1, "more than one route matches one path", path);
  if (path.size() > kRegexPathBytes) return;
  for (const CompiledRoute& c : compiled_routes()) {
    std::vector<std::string> parameters;
    const bool found = brisendal::match_route(c.route.pattern, path, parameters);
    std::smatch groups;
    const bool by_regex = std::regex_match(path, groups, c.regex);
    expect(found == by_regex, "route matching disagrees with the pattern's regular expression",
           c.route.pattern + "\n" + path);
    if (!found) continue;
    expect(parameters.size() + 1 == groups.size(), "route parameters and capture groups differ",
           path);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      expect(parameters[i] == groups[i + 1].str(), "a route parameter is not its capture group",
             path);
    }
  }
}

// What a request read from `bytes` must be, whatever its method and framing.
void check_complete(std::string_view bytes, const RequestLimits& limits, const Outcome& o) {
  const HttpRequest& r = o.request;
  const std::size_t head_end = bytes.find("\r\n\r\n");
  expect(head_end != std::string_view::npos, "a complete request without the end of its head");
  const std::size_t head_bytes = head_end + 4;
  expect(head_bytes <= limits.head_bytes, "a complete request with its head beyond the limit",
         std::to_string(head_bytes) + " > " + std::to_string(limits.head_bytes));
  expect(r.body.size() <= limits.body_bytes, "a complete request with its body beyond the limit",
         std::to_string(r.body.size()) + " > " + std::to_string(limits.body_bytes));
  expect(r.body.size() <= bytes.size() - head_bytes, "a body longer than the bytes after the head");

  expect(!r.method.empty(), "a complete request without a method");
  for (const char c : r.method) expect(is_token_char(c), "a method that is not a token", r.method);
  expect(!r.target.empty(), "a complete request without a target");
  const std::string line_start = r.method + " " + r.target + " ";
  expect(bytes.substr(0, line_start.size()) == line_start,
         "method or target not as the request line sent them", line_start);
  expect(r.path == brisendal::target_path(r.target), "the path is not that of the target", r.path);

  // Every field name that starts a line of the head: trailer fields are dropped.
  const std::string_view head = bytes.substr(0, head_bytes);
  std::set<std::string_view> head_names;
  for (std::size_t at = head.find('\n'); at != std::string_view::npos;
       at = head.find('\n', at + 1)) {
    const std::string_view line = head.substr(at + 1);
    head_names.insert(line.substr(0, line.find(':')));
  }
  for (const auto& [name, value] : r.headers) {
    expect(!name.empty(), "a header without a name");
    for (const char c : name) expect(is_token_char(c), "a header name that is not a token", name);
    expect(value.find_first_of("\r\n") == std::string::npos, "a header value holding a line end",
           value);
    expect(head_names.count(name) == 1, "a header that is not a field of the head", name);
  }
  const bool http10 = bytes.substr(line_start.size(), 9) == "HTTP/1.0\r";
  if (bytes.substr(line_start.size(), 9) == "HTTP/1.1\r") {
    expect(r.has_header("Host"), "an HTTP/1.1 request without Host");
  }
  std::size_t hosts = 0;
  for (const auto& entry : r.headers) {
    if (brisendal::equal_ignoring_case(entry.first, "Host")) ++hosts;
  }
  expect(hosts <= 1, "a request with more than one Host");
  expect(r.headers.size() <= limits.header_fields, "a request with more fields than allowed",
         std::to_string(r.headers.size()));
  if (http10) expect(!o.expects_continue, "100 Continue expected for HTTP/1.0");
  if (r.has_header("Transfer-Encoding")) {
    // The one transfer coding that is read; others are refused, none decoded.
    // (Split at every comma: a quoted parameter may hold one.)
    std::vector<std::string_view> codings;
    bool quoted = false;
    for (const auto& [name, value] : r.headers) {
      if (!brisendal::equal_ignoring_case(name, "Transfer-Encoding")) continue;
      list_elements(value, codings);
      quoted = quoted || value.find('"') != std::string::npos;
    }
    expect(quoted || (codings.size() == 1 &&
                      brisendal::equal_ignoring_case(coding_name(codings[0]), "chunked")),
           "a transfer coding other than chunked alone", r.header("Transfer-Encoding"));
    expect(!r.has_header("Content-Length"), "Transfer-Encoding and Content-Length together");
    expect(!http10, "a transfer coding in HTTP/1.0");
    expect(!o.announced, "a body length announced for a chunked body");
  } else {
    // No content coding is decoded: the body is the bytes that follow the head.
    expect(bytes.substr(head_bytes, r.body.size()) == r.body,
           "the body is not the bytes after the head");
    std::size_t announced = 0;
    if (r.has_header("Content-Length") && plain_length(r.header("Content-Length"), announced)) {
      expect(r.body.size() == announced, "the body is not as long as announced",
             r.header("Content-Length"));
      expect(o.announced == announced, "the announced body length is not the Content-Length",
             r.header("Content-Length"));
    }
    if (!r.has_header("Content-Length")) {
      expect(!o.announced, "a body length announced without Content-Length");
    }
  }
  check_routes(r);
}

void check(std::string_view bytes, const RequestLimits& limits, std::size_t cut) {
  const ParsedRequest parsed = brisendal::parse_request(bytes, limits);
  const Outcome at_once = fed_whole(bytes, limits);
  expect(parsed.state == at_once.state && parsed.status == at_once.status &&
             (parsed.state != State::complete || same_request(parsed.request, at_once.request)),
         "parse_request differs from one feed of the same bytes", describe("feed", at_once));

  switch (parsed.state) {
    case State::refused: {
      expect(parsed.status == 400 || parsed.status == 413 || parsed.status == 431 ||
                 parsed.status == 501,
             "a refusal with a status the reader does not give", std::to_string(parsed.status));
      const std::string_view within = bytes.substr(0, limits.head_bytes);
      if (parsed.status == 431) {
        expect(within.find('\n') != std::string_view::npos,
               "431 for a request line that does not end within the head limit");
      }
      if (parsed.status == 413 || parsed.status == 501) {
        expect(within.find("\r\n\r\n") != std::string_view::npos,
               "413 or 501 for a head that does not end within its limit");
      }
      break;
    }
    case State::reading: {
      expect(parsed.status == 0, "a status without a refusal", std::to_string(parsed.status));
      const std::size_t head_end = bytes.find("\r\n\r\n");
      const bool head_within =
          head_end != std::string_view::npos && head_end + 4 <= limits.head_bytes;
      expect(head_within || bytes.size() < limits.head_bytes,
             "still reading a head past its limit");
      break;
    }
    case State::complete:
      expect(parsed.status == 0, "a status without a refusal", std::to_string(parsed.status));
      check_complete(bytes, limits, at_once);
      break;
  }

  const Outcome one = byte_by_byte(bytes, limits);
  expect_same(at_once, one, "byte by byte");
  const Outcome two = in_two(bytes, cut, limits);
  expect_same(at_once, two, ("cut at " + std::to_string(cut)).c_str());
  expect(one.expects_continue == two.expects_continue &&
             one.expects_continue == at_once.expects_continue,
         "feeding the bytes in pieces changed whether 100 Continue is expected");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = brisendal::fuzz::as_text(data, size);
  const std::size_t cut =
      size < 2 ? size
               : (static_cast<std::size_t>(data[size - 1]) << 8 | data[size - 2]) % (size + 1);

  check(bytes, RequestLimits{}, cut);

  RequestLimits small;
  small.head_bytes = 64;
  small.body_bytes = 32;
  small.chunk_line_bytes = 16;
  small.header_fields = 3;
  check(bytes, small, cut);

  // Limits from the first two bytes: a head of 16 to 143 bytes, a body of 0 to
  // 47, a chunk line of 3 to 18, 0 to 7 fields.
  if (size >= 2) {
    RequestLimits picked;
    picked.head_bytes = 16 + data[0] % 128;
    picked.body_bytes = data[1] % 48;
    picked.chunk_line_bytes = 3 + data[1] % 16;
    picked.header_fields = (data[0] ^ data[1]) % 8;
    check(bytes, picked, cut);
  }
  return 0;
}
