#pragma once

// The HTTP/1.1 wire format of the server, apart from any socket: reading a
// request from bytes under size limits, and the text of an answer.
//
//   RequestReader reader;
//   while (reader.feed(bytes_as_they_arrive) == RequestReader::State::reading) { ... }
//   if (reader.state() == RequestReader::State::complete) handle(reader.take_request());
//   else answer(reader.refusal_status());   // 400, 413, 431 or 501
//
// `parse_request` runs one whole byte buffer through the same reader: the seam
// for tests and fuzzing.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_types.h"

namespace brisendal {

struct RequestLimits {
  // Request line and headers together; beyond: 431 (400 for the request
  // line). The trailer section of a chunked body has a limit of this size of
  // its own (431).
  std::size_t head_bytes = 16 * 1024;
  // Header fields of the head (a folded field is one); beyond: 431, as soon
  // as the first field beyond begins.
  std::size_t header_fields = 100;
  std::size_t body_bytes = 16u << 20;  // body, Content-Length or chunked; beyond: 413
  // A chunk-size line with its extensions and line end; beyond: 400.
  std::size_t chunk_line_bytes = 4 * 1024;
};

class RequestReader {
 public:
  enum class State {
    reading,   // more bytes are needed
    complete,  // one whole request was read; bytes after it are ignored
    refused,   // the bytes cannot become a request within the limits
  };

  explicit RequestReader(const RequestLimits& limits = {});
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Reads the next bytes; nothing once complete or refused. The body is
  // taken as its framing gives it; no content coding is decoded. A body
  // length announced beyond the limit refuses at once, before any body byte;
  // a chunk line or a trailer section beyond its limit refuses before the
  // bytes past the limit are kept. Never throws: what the parser cannot take
  // is a refusal.
  State feed(std::string_view bytes);
  State state() const { return state_; }
  // True once the request line and every header have been read.
  bool head_done() const;
  // True once the head asks for an interim "100 Continue" before the body
  // (never for an HTTP/1.0 request, whose expectation is ignored).
  bool expects_continue() const;
  // Once the head is done: the body length its Content-Length announces
  // (nullopt for a chunked body or none announced).
  std::optional<std::size_t> announced_body_length() const;
  // At most the bytes the request may still take, from what arrived and
  // what it announced: before the end of the head, what the head limit
  // leaves; then the announced body less what arrived of it (for a chunked
  // body, the body limit less what arrived). 0 once complete or refused.
  std::size_t bytes_to_come() const;
  // The memory the body holds so far (the capacity of its buffer once it
  // has one, its bytes before): what a body being received costs. It grows as the bytes arrive, by doubling but
  // never beyond the announced length: an announced length reserves nothing.
  std::size_t body_bytes_held() const;
  // The memory the reader holds on the heap now, from its first byte: the
  // bytes waiting for the parser, the request line and the head's fields
  // (one copy, the one handed on) and the body so far. What a connection
  // being read costs. Nothing once the request is taken or refused. Never
  // more than twice the bytes fed plus fixed_bytes().
  std::size_t bytes_held() const;
  // The most bytes_held() exceeds twice the bytes fed by: the bookkeeping of
  // at most `header_fields` fields and of a few buffers.
  std::size_t fixed_bytes() const;
  // The status of a refusal: 400 bad syntax, bad framing (a Transfer-Encoding
  // that does not end in chunked, Transfer-Encoding with Content-Length or in
  // HTTP/1.0, an HTTP/1.1 request without Host, more than one Host, a Host
  // that is not a host with an optional port), a request line beyond the
  // head limit or a chunk line beyond its limit; 413 a body beyond its
  // limit; 431 headers or trailers beyond the head limit, or more header
  // fields than allowed; 501 a transfer coding other than chunked (none is
  // ever decoded).
  int refusal_status() const { return refusal_status_; }
  // The request once complete (remote_addr and matches left empty). Its
  // headers are those of the head: trailer fields are read and dropped. The
  // reader keeps nothing of it: a second call gives an empty request.
  HttpRequest take_request();

 private:
  void refuse(int status);
  int head_refusal_status() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  State state_ = State::reading;
  int refusal_status_ = 0;
};

struct ParsedRequest {
  RequestReader::State state = RequestReader::State::reading;
  int status = 0;       // the refusal status when refused
  HttpRequest request;  // when complete
};

// Runs `bytes` through a RequestReader with `limits`. State `reading` means
// the bytes end before the request does.
ParsedRequest parse_request(std::string_view bytes, const RequestLimits& limits = {});

// The standard reason phrase of a status code ("OK", "Unauthorized", ...);
// "Unknown" for a code without one.
std::string reason_phrase(int status);

// The whole answer as sent: status line with the standard reason phrase,
// Content-Type (when set), Content-Length, "Connection: close", an empty line
// and the body.
std::string response_text(const HttpResponse& response);

}  // namespace brisendal
