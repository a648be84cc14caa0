// The request reader on byte buffers, without a socket, and the answer text.

#include "http/http_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brisendal {
namespace {

using State = RequestReader::State;

struct ReadCase {
  const char* name;
  std::string bytes;
  RequestLimits limits;
  State state;
  int status;        // refusal status, 0 otherwise
  std::string body;  // when complete
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

RequestLimits small_limits() {
  RequestLimits l;
  l.head_bytes = 64;
  l.body_bytes = 16;
  l.chunk_line_bytes = 16;
  return l;
}

const std::string kChunkedHead = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

std::vector<ReadCase> read_cases() {
  const RequestLimits small = small_limits();
  const RequestLimits standard;
  RequestLimits few_fields = small;
  few_fields.header_fields = 3;
  const std::string big_line = "GET /" + std::string(16 * 1024, 'a');
  return {
      {"plain GET", "GET /time HTTP/1.1\r\nHost: x\r\n\r\n", small, State::complete, 0, ""},
      {"Content-Length body", "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", small,
       State::complete, 0, "abc"},
      {"bytes after the body are not the body",
       "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcdef", small, State::complete, 0,
       "abc"},
      {"chunked body",
       "PUT /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\n2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n",
       small, State::complete, 0, "abcde"},
      {"no framing: no body", "POST /e HTTP/1.1\r\nHost: x\r\n\r\nignored", small, State::complete,
       0, ""},
      {"GET reads its body", "GET /e HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", small,
       State::complete, 0, "hi"},
      {"gzip-marked body taken raw",
       "POST /e HTTP/1.0\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b"
       "GZ",
       small, State::complete, 0,
       "\x1f\x8b"
       "GZ"},
      {"head not ended", "GET /time HTTP/1.1\r\nHost: x\r\n", small, State::reading, 0, ""},
      {"body not ended", "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nabc", small,
       State::reading, 0, ""},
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
       "GET /" + std::string(20, 'a') + " HTTP/1.1\r\nHost: x\r\nX: " + std::string(10, 'b') +
           "\r\n\r\n",
       small, State::complete, 0, ""},
      {"announced length beyond the limit, no body byte sent",
       "POST /e HTTP/1.1\r\nContent-Length: 17\r\n\r\n", small, State::refused, 413, ""},
      {"announced length at the limit", "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\n\r\n",
       small, State::reading, 0, ""},
      {"one chunk beyond the limit",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n", small,
       State::refused, 413, ""},
      {"chunks beyond the limit together",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n9\r\n"
       "123456789\r\n",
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
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX", small,
       State::reading, 0, ""},
      {"last chunk with a trailer taken again from four bytes",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n\r\n", small,
       State::complete, 0, ""},
      // Found by fuzzing: field lines were counted up to the end of a head
      // that came whole, past its limit, so a bad line within the limit was
      // judged 400 when the bytes trickled in and the count 431 at once.
      {"fields counted past the head limit when the head came at once",
       "GET / HTTP/1.1\r\nbad\r\nA: " + std::string(36, 'a') + "\r\nB: 2\r\nC: 3\r\n\r\n",
       few_fields, State::refused, 400, ""},
      {"fields beyond their limit", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n",
       few_fields, State::refused, 431, ""},
      {"fields at their limit", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nHost: 3\r\n\r\n", few_fields,
       State::complete, 0, ""},
      // Chunk-size lines: 16 bytes with the line end under the small limits.
      {"chunk line with extensions at its limit", kChunkedHead + "1;abcdefghijkl\r\nx\r\n0\r\n\r\n",
       small, State::complete, 0, "x"},
      {"chunk line with extensions beyond its limit",
       kChunkedHead + "1;abcdefghijklm\r\nx\r\n0\r\n\r\n", small, State::refused, 400, ""},
      {"second chunk line at its limit",
       kChunkedHead + "1\r\nx\r\n1;abcdefghijkl\r\ny\r\n0\r\n\r\n", small, State::complete, 0,
       "xy"},
      {"second chunk line beyond its limit",
       kChunkedHead + "1\r\nx\r\n1;abcdefghijklm\r\ny\r\n0\r\n\r\n", small, State::refused, 400,
       ""},
      {"last chunk line beyond its limit", kChunkedHead + "0;abcdefghijklm\r\n\r\n", small,
       State::refused, 400, ""},
      // Fault: a chunk extension without end was kept whole, as far as the
      // caller sent it, until the body deadline.
      {"endless chunk extension refused at the line limit",
       kChunkedHead + "1;" + std::string(40, 'e'), small, State::refused, 400, ""},
      {"endless last chunk extension refused at the line limit",
       kChunkedHead + "0;" + std::string(40, 'e'), small, State::refused, 400, ""},
      {"quoted chunk extension", kChunkedHead + "2;a=\"q\\\"b\"\r\nxy\r\n0;z=\"\"\r\n\r\n", small,
       State::complete, 0, "xy"},
      // Found by fuzzing: the parser read a quoted extension on past the end of
      // its line as far as the bytes went, so the outcome hung on how they came.
      {"quoted chunk extension running past its line",
       kChunkedHead + "2;a=\"q\\\"G\r\nxy\r\n0\r\n\r\n", small, State::refused, 400, ""},
      {"quoted chunk extension closed past its line", kChunkedHead + "2;a=\"q\r\nx\"\r\n0\r\n\r\n",
       small, State::refused, 400, ""},
      {"quoted last chunk extension running into the trailers",
       kChunkedHead + "0;a=\"q\r\nX: \"\r\n\r\n", small, State::refused, 400, ""},
      {"bare line feeds do not end a chunk line", kChunkedHead + "1\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
       small, State::refused, 400, ""},
      {"chunk line without its data line end", kChunkedHead + "1\r\nxyz", small, State::refused,
       400, ""},
      // Trailers: the section after the last chunk, with its empty line, is
      // held to the head limit of its own, 64 bytes under the small limits.
      {"trailer section at the head limit",
       kChunkedHead + "1\r\nx\r\n0\r\nX: " + std::string(57, 't') + "\r\n\r\n", small,
       State::complete, 0, "x"},
      {"trailer section beyond the head limit",
       kChunkedHead + "1\r\nx\r\n0\r\nX: " + std::string(58, 't') + "\r\n\r\n", small,
       State::refused, 431, ""},
      // Faults: a trailer value or name beyond 64 KiB threw out of the reader
      // (the standard-limit table below), and trailer lines without end were
      // kept as far as the caller sent them.
      {"endless trailer lines refused at the head limit",
       kChunkedHead + "1\r\n{\r\n0\r\n" + repeated("X-T: a\r\n", 20), small, State::refused, 431,
       ""},
      {"endless trailer value refused at the head limit",
       kChunkedHead + "0\r\nX-T: " + std::string(70, 'v'), small, State::refused, 431, ""},
      {"endless trailer name refused at the head limit",
       kChunkedHead + "0\r\n" + std::string(70, 'n'), small, State::refused, 431, ""},
      {"bad trailer line", kChunkedHead + "0\r\nno colon\r\n\r\n", small, State::refused, 400, ""},
      // Framing: chunked is the one transfer coding, and only as the last.
      {"chunked in capitals",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: CHUNKED\r\n\r\n0\r\n\r\n", standard,
       State::complete, 0, ""},
      {"gzip before chunked not implemented",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
       standard, State::refused, 501, ""},
      {"deflate before chunked not implemented",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: deflate,chunked\r\n\r\n", standard,
       State::refused, 501, ""},
      {"gzip line before a chunked line not implemented",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       standard, State::refused, 501, ""},
      // Faults: these bodies were read as empty and the request served.
      {"gzip after chunked",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", standard,
       State::refused, 400, ""},
      {"chunked line before a gzip line",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "gzip\r\n\r\n",
       standard, State::refused, 400, ""},
      {"xchunked", "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n", standard,
       State::refused, 400, ""},
      {"gzip alone", "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n\x1f\x8b",
       standard, State::refused, 400, ""},
      {"empty transfer coding", "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:\r\n\r\n",
       standard, State::refused, 400, ""},
      {"chunked with parameters",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked ; "
       "a=b;c=\"d,\\\"e\"\r\n\r\n0\r\n\r\n",
       standard, State::complete, 0, ""},
      // Found by fuzzing: a coding of parameters without a name was taken for
      // an empty list element, and the chunked line after it read the body.
      {"coding without a name before chunked",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ; c\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       standard, State::refused, 400, ""},
      {"parameter without a value",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked;a\r\n\r\n", standard,
       State::refused, 400, ""},
      {"gzip with a parameter before chunked",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip;q=1, chunked\r\n\r\n", standard,
       State::refused, 400, ""},
      {"chunked twice",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", standard,
       State::refused, 400, ""},
      {"gzip with Content-Length",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nab",
       standard, State::refused, 400, ""},
      {"chunked with Content-Length",
       "POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n",
       standard, State::refused, 400, ""},
      {"Content-Length with chunked",
       "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
       standard, State::refused, 400, ""},
      // Fault: an HTTP/1.1 request without Host was served.
      {"HTTP/1.1 without Host", "GET /time HTTP/1.1\r\n\r\n", standard, State::refused, 400, ""},
      {"HTTP/1.1 with an empty Host", "GET /time HTTP/1.1\r\nHost:\r\n\r\n", standard,
       State::complete, 0, ""},
      {"HTTP/1.0 without Host", "POST /e HTTP/1.0\r\nContent-Length: 2\r\n\r\nok", standard,
       State::complete, 0, "ok"},
      // The standard limits: 16 KiB of head, 16 MiB of body.
      {"standard: 16 KiB request line", big_line, standard, State::refused, 400, ""},
      {"standard: 16 KiB header", "GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'a'), standard,
       State::refused, 431, ""},
      {"standard: body of 16 MiB + 1", "POST / HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n",
       standard, State::refused, 413, ""},
      {"standard: body of 16 MiB", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n",
       standard, State::reading, 0, ""},
  };
}

TEST(RequestReader, WholeBuffersUnderLimits) {
  for (const ReadCase& c : read_cases()) {
    const ParsedRequest parsed = parse_request(c.bytes, c.limits);
    EXPECT_EQ(parsed.state, c.state) << c.name;
    EXPECT_EQ(parsed.status, c.status) << c.name;
    if (c.state == State::complete) {
      EXPECT_EQ(parsed.request.body, c.body) << c.name;
    }
  }
}

// The socket hands the reader whatever each read gives: cutting the bytes
// anywhere, or feeding them one at a time, must not change the outcome.
TEST(RequestReader, BytesInPiecesGiveTheSameOutcome) {
  for (const ReadCase& c : read_cases()) {
    if (c.bytes.size() > 200)
      continue;  // the standard-limit cases: the cut points of small ones suffice
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      RequestReader reader(c.limits);
      reader.feed(std::string_view(c.bytes).substr(0, cut));
      reader.feed(std::string_view(c.bytes).substr(cut));
      ASSERT_EQ(reader.state(), c.state) << c.name << " cut at " << cut;
      EXPECT_EQ(reader.refusal_status(), c.status) << c.name << " cut at " << cut;
      if (c.state == State::complete) {
        EXPECT_EQ(reader.take_request().body, c.body) << c.name;
      }
    }
    RequestReader one_by_one(c.limits);
    for (const char b : c.bytes) one_by_one.feed(std::string_view(&b, 1));
    EXPECT_EQ(one_by_one.state(), c.state) << c.name << " byte by byte";
    EXPECT_EQ(one_by_one.refusal_status(), c.status) << c.name << " byte by byte";
  }
}

// Requests longer than the parser's own field limit of 64 KiB: fed whole, one
// byte at a time and in a few piece sizes (8 KiB is what the server reads at
// once) rather than cut at every position.
TEST(RequestReader, TrailersAndChunkLinesBeyondTheLibraryFieldLimit) {
  const RequestLimits standard;
  RequestLimits wide_head;
  wide_head.head_bytes = 1u << 20;
  const std::string head = kChunkedHead;
  const std::string one_chunk = head + "1\r\n{\r\n0\r\n";
  const ReadCase cases[] = {
      // Faults: the parser threw std::length_error ("field value too large")
      // out of the reader, and the server ended on an I/O thread.
      {"trailer value of 64 KiB threw", one_chunk + "X-T: " + std::string(65536, 'v') + "\r\n\r\n",
       standard, State::refused, 431, ""},
      {"trailer name of 70,000 bytes threw", one_chunk + std::string(70000, 'n') + ": v\r\n\r\n",
       standard, State::refused, 431, ""},
      {"header value of 64 KiB under a wider head limit threw",
       "GET /time HTTP/1.1\r\nHost: x\r\nX: " + std::string(65536, 'v') + "\r\n\r\n", wide_head,
       State::refused, 431, ""},
      // Faults: kept as far as the caller sent them.
      {"64 KiB of short trailer lines", one_chunk + repeated("X-T: a\r\n", 64 * 1024 / 8) + "\r\n",
       standard, State::refused, 431, ""},
      {"64 KiB of chunk extension", head + "1;" + std::string(65536, 'e') + "\r\n{\r\n0\r\n\r\n",
       standard, State::refused, 400, ""},
      // The limits themselves: a trailer section of 16 KiB with its empty
      // line, a chunk line of 4 KiB with its line end.
      {"trailer section of 16 KiB",
       one_chunk + "X-T: " + std::string(16 * 1024 - 9, 'v') + "\r\n\r\n", standard,
       State::complete, 0, "{"},
      {"trailer section of 16 KiB and one byte",
       one_chunk + "X-T: " + std::string(16 * 1024 - 8, 'v') + "\r\n\r\n", standard, State::refused,
       431, ""},
      {"chunk line of 4 KiB", head + "1;" + std::string(4096 - 4, 'e') + "\r\n{\r\n0\r\n\r\n",
       standard, State::complete, 0, "{"},
      {"chunk line of 4 KiB and one byte",
       head + "1;" + std::string(4096 - 3, 'e') + "\r\n{\r\n0\r\n\r\n", standard, State::refused,
       400, ""},
  };
  for (const ReadCase& c : cases) {
    for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{1000},
                                    std::size_t{4093}, std::size_t{8192}}) {
      RequestReader reader(c.limits);
      for (std::size_t at = 0; at < c.bytes.size() && reader.state() == State::reading;
           at += piece) {
        reader.feed(std::string_view(c.bytes).substr(at, piece));
      }
      ASSERT_EQ(reader.state(), c.state) << c.name << " in pieces of " << piece;
      EXPECT_EQ(reader.refusal_status(), c.status) << c.name << " in pieces of " << piece;
      if (c.state == State::complete) {
        EXPECT_EQ(reader.take_request().body, c.body) << c.name;
      }
    }
  }
}

TEST(RequestReader, TrailerFieldsAreReadAndDropped) {
  const ParsedRequest parsed = parse_request(
      "POST /e HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n"
      "Host: other\r\nX-Trailer: 1\r\nExpect: 100-continue\r\n\r\n");
  ASSERT_EQ(parsed.state, State::complete);
  const HttpRequest& r = parsed.request;
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0], std::make_pair(std::string("Host"), std::string("h")));
  EXPECT_EQ(r.headers[1], std::make_pair(std::string("Transfer-Encoding"), std::string("chunked")));
  EXPECT_FALSE(r.has_header("X-Trailer"));
  EXPECT_EQ(r.body, "ok");
}

// Fault: "POST http://host/veskacgr" was routed by the whole target, to the
// default route.
TEST(RequestReader, AbsoluteFormTargetIsRoutedByItsPath) {
  struct Case {
    const char* target;
    const char* path;
  };
  const Case cases[] = {
      {"http://host/veskacgr", "/veskacgr"},
      {"HTTP://host:8080/greeting/A%41?x=1", "/greeting/AA"},
      {"https://user@host/time", "/time"},
      {"http://host", "/"},
      {"http://host?q=/time", "/"},
      {"/veskacgr", "/veskacgr"},
      {"*", "*"},
      {"/a://b", "/a://b"},
  };
  for (const Case& c : cases) {
    const ParsedRequest parsed =
        parse_request(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_EQ(parsed.state, State::complete) << c.target;
    EXPECT_EQ(parsed.request.target, c.target);
    EXPECT_EQ(parsed.request.path, c.path) << c.target;
  }
}

TEST(RequestReader, RequestFields) {
  const ParsedRequest parsed = parse_request(
      "BREW /greeting/A%22d%5Ca%zz?x=%41 HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer t\r\n"
      "X-Two: 1\r\nx-two: 2\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_EQ(parsed.state, State::complete);
  const HttpRequest& r = parsed.request;
  EXPECT_EQ(r.method, "BREW");
  EXPECT_EQ(r.target, "/greeting/A%22d%5Ca%zz?x=%41");
  EXPECT_EQ(r.path, "/greeting/A\"d\\a%zz");
  EXPECT_EQ(r.header("authorization"), "Bearer t");
  EXPECT_EQ(r.header("X-TWO"), "1");
  EXPECT_TRUE(r.has_header("host"));
  EXPECT_FALSE(r.has_header("Cookie"));
  EXPECT_EQ(r.header("Cookie"), "");
  EXPECT_EQ(r.headers.size(), 5u);
  EXPECT_EQ(r.body, "ok");
}

TEST(RequestReader, ContinueIsExpectedOnlyOnceTheHeadIsRead) {
  RequestReader reader;
  reader.feed("POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n");
  EXPECT_FALSE(reader.head_done());
  EXPECT_FALSE(reader.expects_continue());
  reader.feed("Content-Length: 2\r\n\r\n");
  EXPECT_TRUE(reader.head_done());
  EXPECT_TRUE(reader.expects_continue());
  EXPECT_EQ(reader.feed("hi"), State::complete);
  RequestReader plain;
  plain.feed("POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n");
  EXPECT_FALSE(plain.expects_continue());
}

// A head of `fields` fields "X-<i>: v..." of `value_bytes` bytes each.
std::string head_with_fields(int fields, std::size_t value_bytes,
                             const char* request_line = "POST /e HTTP/1.1") {
  std::string head = std::string(request_line) + "\r\n";
  for (int i = 0; i < fields; ++i) {
    head += "X-" + std::to_string(i) + ": " + std::string(value_bytes, 'v') + "\r\n";
  }
  return head;
}

// Framing rows: Host once at most and a host with an optional port in any
// request, no transfer coding in HTTP/1.0, no interim answer to HTTP/1.0, at
// most 100 fields in a head. Each is fed whole, cut in two at every byte and
// cut after every CR and LF: the outcome must not depend on how bytes arrive.
TEST(RequestReader, FramingRows) {
  struct Row {
    const char* name;
    std::string bytes;
    State state;
    int status;
    bool continues;  // whether 100 Continue is expected
  };
  const auto get = [](const std::string& fields) {
    return "GET /time HTTP/1.1\r\n" + fields + "\r\n";
  };
  const Row rows[] = {
      // Faults: these were served.
      {"two Host", get("Host: a\r\nHost: a\r\n"), State::refused, 400, false},
      {"two Host apart", get("Host: a\r\nX: 1\r\nhost: b\r\n"), State::refused, 400, false},
      {"two Host in HTTP/1.0", "GET /time HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", State::refused,
       400, false},
      {"Host: a b", get("Host: a b\r\n"), State::refused, 400, false},
      {"Host: u@h/p", get("Host: u@h/p\r\n"), State::refused, 400, false},
      {"Host folded onto a second line", get("Host: h\r\n :80\r\n"), State::refused, 400, false},
      {"Host with a path", get("Host: h/p\r\n"), State::refused, 400, false},
      {"Host with a letter in its port", get("Host: h:8a\r\n"), State::refused, 400, false},
      {"Host of two ports", get("Host: h:1:2\r\n"), State::refused, 400, false},
      {"Host bracket unclosed", get("Host: [::1\r\n"), State::refused, 400, false},
      {"Host bracket without an address", get("Host: [localhost]\r\n"), State::refused, 400, false},
      {"Host of two gaps", get("Host: [1::2::3]\r\n"), State::refused, 400, false},
      {"Host of nine groups", get("Host: [1:2:3:4:5:6:7:8:9]\r\n"), State::refused, 400, false},
      {"Host with a bad escape", get("Host: a%4g\r\n"), State::refused, 400, false},
      {"Host in HTTP/1.0 not a host", "GET /time HTTP/1.0\r\nHost: a b\r\n\r\n", State::refused,
       400, false},
      {"HTTP/1.0 with chunked",
       "POST /e HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", State::refused,
       400, false},
      {"HTTP/1.0 with gzip before chunked",
       "POST /e HTTP/1.0\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", State::refused, 400, false},
      {"HTTP/1.0 with gzip", "POST /e HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n", State::refused,
       400, false},
      {"101 fields", head_with_fields(100, 2) + "Host: x\r\n\r\n", State::refused, 431, false},
      {"101 fields, one folded", head_with_fields(100, 2) + " more\r\nHost: x\r\n\r\n",
       State::refused, 431, false},
      {"101 fields after a bad line",
       "GET /time HTTP/1.1\r\nbad\r\n" + head_with_fields(100, 2, "X: 1"), State::refused, 431,
       false},
      // Served as before.
      {"Host: localhost:9090", get("Host: localhost:9090\r\n"), State::complete, 0, false},
      {"Host: [::1]:80", get("Host: [::1]:80\r\n"), State::complete, 0, false},
      {"Host: 127.0.0.1", get("Host: 127.0.0.1\r\n"), State::complete, 0, false},
      {"Host: a.b-c", get("Host: a.b-c\r\n"), State::complete, 0, false},
      {"Host: empty", get("Host:\r\n"), State::complete, 0, false},
      {"Host: an empty port", get("Host: h:\r\n"), State::complete, 0, false},
      {"Host: escapes and sub-delims", get("Host: %41b!$&'()*+,;=_~\r\n"), State::complete, 0,
       false},
      {"Host: IPv6 in full", get("Host: [2001:db8:0:0:0:0:2:1]\r\n"), State::complete, 0, false},
      {"Host: IPv6 with IPv4", get("Host: [::ffff:192.0.2.1]:8080\r\n"), State::complete, 0, false},
      {"Host: future address", get("Host: [v1.a:b]\r\n"), State::complete, 0, false},
      {"Host blanks around", get("Host:  h:1 \t\r\n"), State::complete, 0, false},
      {"Host in the trailers dropped, not a second Host",
       "POST /e HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nHost: a b\r\n\r\n",
       State::complete, 0, false},
      {"HTTP/1.0 with Expect: 100-continue",
       "POST /e HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok", State::complete,
       0, false},
      {"HTTP/1.1 with Expect: 100-continue",
       "POST /e HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok",
       State::complete, 0, true},
      {"100 fields", head_with_fields(99, 2) + "Host: x\r\n\r\n", State::complete, 0, false},
      {"100 fields, one folded", head_with_fields(99, 2) + " more\r\nHost: x\r\n\r\n",
       State::complete, 0, false},
  };
  const auto check = [](const Row& row, const std::vector<std::string_view>& pieces,
                        const std::string& how) {
    RequestReader reader;
    for (const std::string_view piece : pieces) reader.feed(piece);
    ASSERT_EQ(reader.state(), row.state) << row.name << ", " << how;
    EXPECT_EQ(reader.refusal_status(), row.status) << row.name << ", " << how;
    EXPECT_EQ(reader.expects_continue(), row.continues) << row.name << ", " << how;
  };
  for (const Row& row : rows) {
    const std::string_view bytes = row.bytes;
    check(row, {bytes}, "whole");
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      check(row, {bytes.substr(0, cut), bytes.substr(cut)}, "cut at " + std::to_string(cut));
    }
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] == '\r' || bytes[at] == '\n') {
        lines.push_back(bytes.substr(from, at + 1 - from));
        from = at + 1;
      }
    }
    lines.push_back(bytes.substr(from));
    check(row, lines, "cut after every CR and LF");
  }
}

// Fault: a 16,383-byte head of some 4,000 "a:" fields cost about 590 KB a
// connection (the parser's field nodes and a copy of them), kept for the
// body phase. Now the head is refused as soon as its 101st field begins,
// before the parser has seen any of it, and the refused reader holds nothing.
TEST(RequestReader, HeadOfThousandsOfShortFieldsRefusedAtTheFirstFieldBeyondTheLimit) {
  std::string head = "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n";
  while (head.size() + 4 <= 16383 - 2) head += "a:\r\n";
  head += "\r\n";
  {
    RequestReader reader;
    EXPECT_EQ(reader.feed(head), State::refused);
    EXPECT_EQ(reader.refusal_status(), 431);
    EXPECT_EQ(reader.bytes_held(), 0u);
  }
  // Fed as it arrives: the field lines are counted as their bytes come.
  const std::size_t field_101 = head.find("a:\r\n") + 98 * 4;  // Host and Content-Length are two
  RequestReader reader;
  EXPECT_EQ(reader.feed(std::string_view(head).substr(0, field_101)), State::reading);
  EXPECT_LT(reader.bytes_held(), 2 * field_101 + 64);
  EXPECT_EQ(reader.feed(std::string_view(head).substr(field_101, 1)), State::refused);
  EXPECT_EQ(reader.refusal_status(), 431);
  EXPECT_EQ(reader.bytes_held(), 0u);
}

// Held from the first byte: the pending bytes, then one copy of the head's
// fields (not the parser's and ours), then the body as it arrives; nothing
// once the request is handed on.
TEST(RequestReader, HoldsOneCopyOfTheHeadUntilTheRequestIsTaken) {
  const std::string head = head_with_fields(98, 140) + "Host: x\r\nContent-Length: 3\r\n\r\n";
  ASSERT_LT(head.size(), 16u * 1024);
  RequestReader reader;
  EXPECT_EQ(reader.bytes_held(), 0u);
  std::size_t fed = 0;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{700}, std::size_t{8192}}) {
    reader.feed(std::string_view(head).substr(fed, piece));
    fed += piece;
    EXPECT_GE(reader.bytes_held(), fed) << fed;
    EXPECT_LE(reader.bytes_held(), 2 * fed + reader.fixed_bytes()) << fed;
  }
  reader.feed(std::string_view(head).substr(fed));
  ASSERT_TRUE(reader.head_done());
  // The fields' text once, and their bookkeeping: not twice the head.
  EXPECT_GE(reader.bytes_held(), 100u * 140);
  EXPECT_LE(reader.bytes_held(), head.size() + reader.fixed_bytes());
  ASSERT_EQ(reader.feed("abc"), State::complete);
  const HttpRequest request = reader.take_request();
  EXPECT_EQ(request.headers.size(), 100u);
  EXPECT_EQ(request.body, "abc");
  EXPECT_EQ(reader.bytes_held(), 0u);
  EXPECT_EQ(reader.body_bytes_held(), 0u);
  EXPECT_TRUE(reader.take_request().headers.empty());
}

// Fault: an announced Content-Length reserved up to 64 KiB at the first body
// byte and the whole announced rest soon after, so that 64 connections
// announcing 16 MiB and sending nothing held the whole memory budget. The
// body now grows as its bytes arrive, never beyond the announced length.
TEST(RequestReader, AnnouncedBodyLengthReservesNothing) {
  const std::size_t announced = 16u << 20;
  RequestReader reader;
  reader.feed("POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(announced) +
              "\r\n\r\n");
  ASSERT_TRUE(reader.head_done());
  EXPECT_EQ(reader.announced_body_length(), announced);
  EXPECT_LT(reader.bytes_held(), 1024u);
  reader.feed("x");
  EXPECT_LT(reader.body_bytes_held(), 64u);
  const std::string piece(8192, 'b');
  std::size_t arrived = 1;
  while (arrived + piece.size() <= announced) {
    ASSERT_EQ(reader.feed(piece), State::reading);
    arrived += piece.size();
    ASSERT_GE(reader.body_bytes_held(), arrived);
    ASSERT_LE(reader.body_bytes_held(), 2 * arrived);
    ASSERT_LE(reader.body_bytes_held(), announced);
  }
  ASSERT_EQ(reader.feed(std::string(announced - arrived, 'c')), State::complete);
  EXPECT_EQ(reader.body_bytes_held(), announced);
  EXPECT_EQ(reader.take_request().body.size(), announced);
}

// What a request may still take, fed in pieces: the head limit less the head
// so far, then the announced body (or the body limit when chunked) less
// what arrived of it; nothing once complete or refused.
TEST(RequestReader, BytesToComeFollowWhatArrivedAndWhatWasAnnounced) {
  const RequestLimits limits;
  const std::string head = "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
  struct Step {
    std::string bytes;
    std::size_t to_come;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing yet", {{"", limits.head_bytes}}},
      {"head in pieces",
       {{"POST /e HTTP/1.1\r\n", limits.head_bytes - 18}, {"Host: x\r\n", limits.head_bytes - 27}}},
      {"announced body", {{head, 100}, {std::string(30, 'b'), 70}, {std::string(70, 'b'), 0}}},
      {"head and body in one piece", {{head + std::string(40, 'b'), 60}}},
      {"chunked",
       {{kChunkedHead, limits.body_bytes},
        {"a\r\n0123456789", limits.body_bytes - 10},
        {"\r\n0\r\n\r\n", 0}}},
      {"refused", {{"BAD\r\n\r\n", 0}}},
  };
  for (const auto& c : cases) {
    RequestReader reader(limits);
    for (const Step& step : c.steps) {
      reader.feed(step.bytes);
      EXPECT_EQ(reader.bytes_to_come(), step.to_come) << c.name << " after " << step.bytes;
    }
  }
}

TEST(ResponseText, StatusLineHeadersAndBody) {
  HttpResponse r;
  r.status = 200;
  r.content_type = "application/json";
  r.body = R"({ "a" : "b" })";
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
        Case{503, "Service Unavailable"}, Case{501, "Not Implemented"}, Case{299, "Unknown"}}) {
    EXPECT_EQ(reason_phrase(c.status), c.reason) << c.status;
  }
  HttpResponse empty;
  empty.status = 204;
  EXPECT_EQ(response_text(empty),
            "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace brisendal
