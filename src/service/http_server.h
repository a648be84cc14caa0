#pragma once

// The HTTP server of the service around cpp-httplib: one thread per accepted
// connection (at most ServerLimits::max_connection_threads alive; the accept
// loop waits for one to end beyond that), one request per connection
// (keep-alive off), the routes of a route table with every method, the
// default route registered last, and the error page for a handler that throws.
//
//   HttpServer server(route_table());
//   int port = server.bind("0.0.0.0", 0);   // Error when the port cannot be bound
//   server.run();                           // until stop()

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "service/routes.h"

namespace brisendal {

struct ServerLimits {
  std::size_t max_connection_threads = 256;        // live connection threads
  std::size_t max_payload_bytes = 64u << 20;       // request bodies beyond: 413
  int read_timeout_seconds = 5;                    // waiting for request bytes
  int write_timeout_seconds = 5;                   // waiting to send answer bytes
};

class HttpServer {
 public:
  explicit HttpServer(const std::vector<Route>& routes, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; port 0 picks a free port. Returns the bound
  // port. Error "Cannot listen on port N: <reason>" when it cannot be bound
  // (another process holding the port included: the socket is not shared).
  int bind(const std::string& host, int port);
  // Serves until stop(); false when the server could not run.
  bool run();
  // Stops accepting, waits for the connection threads to end.
  void stop();
  bool is_running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The program: reads the command line (without the program name), prints the
// start-up lines, binds, prints the ready line and serves. Returns the exit
// code when the server cannot start or stops (it serves until killed).
int run_service(const std::vector<std::string>& arguments);

}  // namespace brisendal
