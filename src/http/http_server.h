#pragma once

// The HTTP server of the service: asynchronous socket I/O on a small fixed
// set of I/O threads (an idle or slow client costs a socket and its buffer,
// not a thread) and accepting on a thread of its own, one request per
// connection ("Connection: close"), the
// routes of a route table with every method token, the default route for
// every path no route matches, and the error page for a handler that throws.
// A route that does no work is answered on the I/O thread; the others go to
// a pool of handler threads.
//
//   HttpServer server(route_table());
//   int port = server.bind("0.0.0.0", 0);   // Error when the port cannot be bound
//   server.run();                           // until stop()
//
// Limits, all refused with an answer and a closed connection: request line
// and headers (431, 400 for the request line), body whatever its framing
// (413 once its length is known), a deadline for the head from accept, one
// for the body, a least rate of a request being received (after a grace, so
// many bytes a second over the last seconds) and a deadline for sending the
// answer (past the first three: 408), a full handler queue (503). One memory
// budget holds what the requests being received hold (from their first
// byte: bytes that arrived, never a length announced), the complete requests
// waiting for or run by a handler, and the answers not yet sent: a request
// that grows beyond what is left, or a large answer that does not fit, is
// answered 503. A request still waiting for a handler thread when its work
// budget (counted from its last byte) is spent gets the 503 page of a spent
// budget. At the connection cap, the connection closed to let a new one in
// is first the one whose answer is written and that only waits for its client's
// close (the longest waiting), else one whose request is not complete yet,
// by what arrived on it up to that moment (cap_choice.h, hold_order.h): one
// whose body's pace cannot end before its deadline, then one that sent nothing
// (the longest silent), then the one that would hold its slot the longest,
// the longer of what its bytes still to come take at its pace and its
// silence so far (bytes waiting unread in its socket are read first). A
// complete request or an answer being sent is never closed for it, and when
// every connection holds one, new ones wait in the listen backlog. Memory
// freed after a burst goes back to the system.
//
// Nothing a handler or the server's own code throws leaves an I/O or a
// handler thread: it becomes the error page or the close of that connection.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "http/http_wire.h"
#include "http/routes.h"

namespace brisendal {

struct ServerLimits {
  RequestLimits request;                            // head and body sizes
  std::chrono::milliseconds head_deadline{10'000};  // from accept to the end of the headers
  std::chrono::milliseconds body_deadline{
      30'000};  // from the end of the headers to the end of the body
  std::chrono::milliseconds write_deadline{30'000};  // sending the answer
  // From a request's first byte until its least rate (1 KiB a second over
  // the last 5 s, fewer while it is younger) is checked.
  std::chrono::milliseconds rate_grace{2'000};
  std::size_t max_connections = 4096;                // open at once
  std::size_t io_threads = 0;                        // 0: from the core count (2 to 4)
  std::size_t handler_threads = 0;   // 0: from the core count (4 per core, at least 16)
  std::size_t handler_queue = 1024;  // complete requests waiting for a handler thread
  // Bytes of requests (being received, waiting for or run by a handler) and
  // of answers not yet sent, all connections together; 0: the smaller of
  // 1 GiB and a quarter of the physical memory.
  std::size_t memory_budget = 0;
  // Bytes of large request bodies (above 1 MiB) in the handlers at once;
  // more wait in the queue, while smaller requests pass them. A handler
  // builds a few times its body (a document, its answer), beside the budget.
  std::size_t handler_body_bytes = 64u << 20;
  // From a request's last byte: a request still waiting for a handler thread
  // then is answered with the 503 page of a spent work budget.
  std::chrono::milliseconds request_budget{30'000};
};

class HttpServer {
 public:
  explicit HttpServer(const std::vector<Route>& routes, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket (backlog SOMAXCONN, address reuse but no port
  // sharing); port 0 picks a free port. Returns the bound port. Error
  // "Cannot listen on port N: <reason>" when it cannot be bound.
  int bind(const std::string& host, int port);
  // Serves until stop(); false when nothing was bound.
  bool run();
  // Stops accepting and answering; run() returns.
  void stop();
  bool is_running() const;
  // The connection cap in force: the configured one, lowered when the
  // process may not open that many descriptors.
  std::size_t connection_cap() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises the soft limit of open descriptors towards `wanted` (never above the
// hard limit, never lowering it). Returns the soft limit in force afterwards.
std::size_t raise_descriptor_limit(std::size_t wanted);

}  // namespace brisendal
