// The request reader on byte buffers, without a socket, and the answer text.

#include "service/http_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace brisendal {
namespace {

using State = RequestReader::State;

// One table row: the bytes, the limits, and the state, refusal status and body that must result
// whether the bytes arrive whole, cut in two anywhere, or one byte at a time.
struct ReadCase {
  const char* name;
  std::string bytes;
  RequestLimits limits;
  State state;
  int status;        // refusal status, 0 otherwise
  // Compared only in rows whose expected state is complete; refused and still-reading rows carry
  // an empty body that is never checked.
  std::string body;  // when complete
};

// Concatenates `text` `times` times and gives an empty string for zero or fewer. For example,
// repeated("Z: 1\r\n", 10) is 60 bytes; after the 16-byte "GET / HTTP/1.1\r\n" that makes 76, over
// the 64-byte head limit, hence 431.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Tight limits keep the boundary rows short: Content-Length 16 stays reading while 17 is refused
// with 413, and chunk size "11" is hex 17, also over 16.
RequestLimits small_limits() {
  RequestLimits l;
  l.head_bytes = 64;
  l.body_bytes = 16;
  return l;
}

std::vector<ReadCase> read_cases() {
  // Default-constructed limits; the standard rows expect these to be 16 KiB of head and 16 MiB
  // (16777216 bytes) of body.
  const RequestLimits small = small_limits();
  const RequestLimits standard;
  // Never ends its line, so the request line alone passes the head limit; the rows expect 400 for
  // an overlong request line but 431 for overlong header fields.
  const std::string big_line = "GET /" + std::string(16 * 1024, 'a');
  return {
      {"plain GET", "GET /time HTTP/1.1\r\nHost: x\r\n\r\n", small, State::complete, 0, ""},
      {"Content-Length body", "POST /e HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", small,
       State::complete, 0, "abc"},
      {"bytes after the body are not the body",
       "POST /e HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", small, State::complete, 0, "abc"},
      {"chunked body",
       "PUT /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n",
       small, State::complete, 0, "abcde"},
      {"no framing: no body", "POST /e HTTP/1.1\r\nHost: x\r\n\r\nignored", small, State::complete,
       0, ""},
      {"GET reads its body", "GET /e HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", small,
       State::complete, 0, "hi"},
      {"gzip-marked body taken raw",
       "POST /e HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b"
       "GZ",
       small, State::complete, 0,
       "\x1f\x8b"
       "GZ"},
      {"head not ended", "GET /time HTTP/1.1\r\nHost: x\r\n", small, State::reading, 0, ""},
      {"body not ended", "POST /e HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", small, State::reading,
       0, ""},
      {"bad request line", "GARBAGE\r\n\r\n", small, State::refused, 400, ""},
      {"length not a number", "POST /e HTTP/1.1\r\nContent-Length: x\r\n\r\n", small,
       State::refused, 400, ""},
      {"request line beyond the head limit", "GET /" + std::string(70, 'a'), small, State::refused,
       400, ""},
      {"header beyond the head limit", "GET / HTTP/1.1\r\nX: " + std::string(70, 'a'), small,
       State::refused, 431, ""},
      {"many short headers", "GET / HTTP/1.1\r\n" + repeated("Z: 1\r\n", 10), small, State::refused,
       431, ""},
      // The request line and the headers share one limit: 40 + 40 bytes is over 64.
      {"line and headers together",
       "GET /" + std::string(25, 'a') + " HTTP/1.1\r\nX: " + std::string(35, 'b') + "\r\n\r\n",
       small, State::refused, 431, ""},
      {"head within the limit",
       "GET /" + std::string(20, 'a') + " HTTP/1.1\r\nX: " + std::string(10, 'b') + "\r\n\r\n",
       small, State::complete, 0, ""},
      {"announced length beyond the limit, no body byte sent",
       "POST /e HTTP/1.1\r\nContent-Length: 17\r\n\r\n", small, State::refused, 413, ""},
      {"announced length at the limit", "POST /e HTTP/1.1\r\nContent-Length: 16\r\n\r\n", small,
       State::reading, 0, ""},
      {"one chunk beyond the limit", "POST /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n",
       small, State::refused, 413, ""},
      {"chunks beyond the limit together",
       "POST /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n9\r\n123456789\r\n",
       small, State::refused, 413, ""},
      // Faults of the reader, each once found by feeding the same bytes at once
      // and in pieces: the parser judges a head that came whole at once but
      // one that trickled in only at its end, so it now always sees it whole.
      {"bad field line judged only when the head came at once",
       "GET /time HTTP/1.1\r\nHost: x\r\n\xf2\n", small, State::reading, 0, ""},
      {"fields read past the head limit up to a bad line",
       "GET / HTTP/1.1\r\nX: " + std::string(42, 'a') + "\r\nbad\n", small, State::refused, 431,
       ""},
      {"request line running into the end of the head left the reader waiting",
       "GET / x\r\n\r\nbody bytes", small, State::refused, 400, ""},
      {"head within the limit whose request line runs into its end refused as too large",
       "POST /" + std::string(50, 'a') + " x\r\n\r\nzzzzzzzz", small, State::refused, 400, ""},
      // Fed one byte at a time, the parser came back to an unfinished last
      // chunk with four bytes and failed its own assertion.
      {"last chunk taken again from four bytes",
       "POST /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX", small, State::reading, 0,
       ""},
      {"last chunk with a trailer taken again from four bytes",
       "POST /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n\r\n", small,
       State::complete, 0, ""},
      // The standard limits: 16 KiB of head, 16 MiB of body.
      {"standard: 16 KiB request line", big_line, standard, State::refused, 400, ""},
      {"standard: 16 KiB header", "GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'a'), standard,
       State::refused, 431, ""},
      {"standard: body of 16 MiB + 1", "POST / HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n",
       standard, State::refused, 413, ""},
      {"standard: body of 16 MiB", "POST / HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n", standard,
       State::reading, 0, ""},
  };
}

TEST(RequestReader, WholeBuffersUnderLimits) {
  for (const ReadCase& c : read_cases()) {
    // Whole-buffer parsing is the reference outcome that the piecewise test below must reproduce
    // row for row.
    const ParsedRequest parsed = parse_request(c.bytes, c.limits);
    EXPECT_EQ(parsed.state, c.state) << c.name;
    EXPECT_EQ(parsed.status, c.status) << c.name;
    // A body exists to compare only once the request is complete.
    if (c.state == State::complete) {
      EXPECT_EQ(parsed.request.body, c.body) << c.name;
    }
  }
}

// The socket hands the reader whatever each read gives: cutting the bytes
// anywhere, or feeding them one at a time, must not change the outcome.
TEST(RequestReader, BytesInPiecesGiveTheSameOutcome) {
  for (const ReadCase& c : read_cases()) {
    // Only the two rows holding 16 KiB of text exceed 200 bytes; the short standard body-length
    // rows still go through every cut.
    if (c.bytes.size() > 200)
      continue;  // the standard-limit cases: the cut points of small ones suffice
    // The range includes both 0 and size(), so an empty first piece and an empty second piece are
    // each fed. A fresh reader per cut keeps earlier cuts from leaking state.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      RequestReader reader(c.limits);
      reader.feed(std::string_view(c.bytes).substr(0, cut));
      reader.feed(std::string_view(c.bytes).substr(cut));
      // ASSERT ends the test at the first wrong state, so one broken row does not print a failure
      // for every cut point.
      ASSERT_EQ(reader.state(), c.state) << c.name << " cut at " << cut;
      EXPECT_EQ(reader.refusal_status(), c.status) << c.name << " cut at " << cut;
      if (c.state == State::complete) {
        // take_request is called only on a complete reader, one call per reader.
        EXPECT_EQ(reader.take_request().body, c.body) << c.name;
      }
    }
    RequestReader one_by_one(c.limits);
    // Each byte is fed as a one-byte view of the loop variable; only state and status are checked
    // here, not the body.
    for (const char b : c.bytes) one_by_one.feed(std::string_view(&b, 1));
    EXPECT_EQ(one_by_one.state(), c.state) << c.name << " byte by byte";
    EXPECT_EQ(one_by_one.refusal_status(), c.status) << c.name << " byte by byte";
  }
}

TEST(RequestReader, RequestFields) {
  // Called without limits, so the defaults apply. The target mixes %-escapes that decode, a
  // malformed %zz, and a query.
  const ParsedRequest parsed = parse_request(
      "BREW /greeting/A%22d%5Ca%zz?x=%41 HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer t\r\n"
      "X-Two: 1\r\nx-two: 2\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_EQ(parsed.state, State::complete);
  const HttpRequest& r = parsed.request;
  EXPECT_EQ(r.method, "BREW");
  EXPECT_EQ(r.target, "/greeting/A%22d%5Ca%zz?x=%41");
  // The path drops the query and decodes %22 and %5C, while %zz, which is not valid hex, is kept
  // literally.
  EXPECT_EQ(r.path, "/greeting/A\"d\\a%zz");
  EXPECT_EQ(r.header("authorization"), "Bearer t");
  // Lookup ignores case, and with the two spellings of X-Two both stored, it returns the first
  // value, "1".
  EXPECT_EQ(r.header("X-TWO"), "1");
  EXPECT_TRUE(r.has_header("host"));
  EXPECT_FALSE(r.has_header("Cookie"));
  EXPECT_EQ(r.header("Cookie"), "");
  // Duplicate names are kept as separate entries: Host, Authorization, X-Two, x-two and
  // Content-Length make 5.
  EXPECT_EQ(r.headers.size(), 5u);
  EXPECT_EQ(r.body, "ok");
}

TEST(RequestReader, ContinueIsExpectedOnlyOnceTheHeadIsRead) {
  RequestReader reader;
  reader.feed("POST /e HTTP/1.1\r\nExpect: 100-continue\r\n");
  EXPECT_FALSE(reader.head_done());
  // The Expect field has already arrived, but it only counts once the blank line ends the head;
  // answering 100 Continue before then would be premature.
  EXPECT_FALSE(reader.expects_continue());
  reader.feed("Content-Length: 2\r\n\r\n");
  EXPECT_TRUE(reader.head_done());
  EXPECT_TRUE(reader.expects_continue());
  // feed returns the resulting state, so the two body bytes complete the request.
  EXPECT_EQ(reader.feed("hi"), State::complete);
  RequestReader plain;
  plain.feed("POST /e HTTP/1.1\r\nContent-Length: 2\r\n\r\n");
  EXPECT_FALSE(plain.expects_continue());
}

TEST(ResponseText, StatusLineHeadersAndBody) {
  HttpResponse r;
  r.status = 200;
  r.content_type = "application/json";
  r.body = R"({ "a" : "b" })";
  // Content-Length is the byte count of `{ "a" : "b" }`: 13. Connection: close appears in every
  // answer checked here.
  EXPECT_EQ(response_text(r),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
            "Connection: close\r\n\r\n{ \"a\" : \"b\" }");
  struct Case {
    int status;
    const char* reason;
  };
  for (const Case c :
       {Case{401, "Unauthorized"}, Case{500, "Internal Server Error"}, Case{408, "Request Timeout"},
        Case{413, "Payload Too Large"}, Case{431, "Request Header Fields Too Large"},
        Case{503, "Service Unavailable"}, Case{299, "Unknown"}}) {
    EXPECT_EQ(reason_phrase(c.status), c.reason) << c.status;
  }
  HttpResponse empty;
  empty.status = 204;
  // With no content type set, the Content-Type line is left out, while Content-Length: 0 is still
  // written.
  EXPECT_EQ(response_text(empty),
            "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace brisendal
