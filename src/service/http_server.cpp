#include "service/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "service/indigo_pool.h"
#include "service/startup.h"

namespace brisendal {

void JSONRESPONSE(httplib::Response& RES, const std::string& DATA, std::int32_t HTTPCODE) {
  // set_content also records Content-Type; the server writes Content-Length
  // from the content.
  RES.set_content(DATA, "application/json");
  RES.status = HTTPCODE;
}

void TIMEENDPOINT(const httplib::Request&, httplib::Response& RES) {
  JSONRESPONSE(RES, time_answer(local_time_text()), 200);
}

void GREETINGENDPOINT(const httplib::Request& REQ, httplib::Response& RES) {
  JSONRESPONSE(RES, greeting_answer(route_parameter(REQ, "/greeting/:name", "name")), 200);
}

std::string route_parameter(const httplib::Request& REQ, std::string_view pattern,
                            std::string_view name) {
  const int group = route_parameter_group(pattern, name);
  if (group <= 0 || static_cast<std::size_t>(group) >= REQ.matches.size()) return {};
  return REQ.matches[static_cast<std::size_t>(group)].str();
}

namespace {

// One thread per accepted connection. Beyond the cap the accept loop waits
// until a connection thread ends, so a flood queues in the listen backlog
// instead of exhausting the process.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t cap) : cap_(cap == 0 ? 1 : cap) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return live_ < cap_; });
      ++live_;
    }
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    try {
      std::thread([this, task]() mutable {
        run_task(*task);
        task.reset();
        finished();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: serve this connection on the accepting thread.
      run_task(*task);
      finished();
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return live_ == 0; });
  }

 private:
  static void run_task(std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      // A failed connection ends only itself.
    }
  }

  void finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    --live_;
    changed_.notify_all();  // under the lock: shutdown() may free this object next
  }

  const std::size_t cap_;
  std::size_t live_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

void answer_with_error_page(httplib::Response& res, std::exception_ptr ep) {
  // An answer already set by the handler stands: nothing further is sent.
  if (res.status != -1) return;
  std::string class_name = "Exception";
  std::string message;
  int status = 0;
  try {
    std::rethrow_exception(ep);
  } catch (const Error& e) {
    class_name = e.class_name();
    message = e.what();
    status = e.http_status();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  const ErrorPage page = error_page(class_name, message, status);
  res.headers.clear();
  res.set_content(page.html, "text/html");
  res.status = page.status;
}

// The body of a request that may carry one: as many bytes as Content-Length
// says, or the chunks; none when the request announces neither (the server
// would otherwise wait for the caller to close). False when reading failed;
// the status for the caller is then set.
bool read_body(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader, std::string& body) {
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return true;
  bool ok;
  if (req.is_multipart_form_data()) {
    // Form parts are not a document any route reads: consume and drop them.
    ok = reader([](const httplib::MultipartFormData&) { return true; },
                [](const char*, std::size_t) { return true; });
  } else {
    ok = reader([&body](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
  }
  if (!ok && res.status == -1) res.status = 400;
  return ok;
}

// Address reuse for a quick restart, never port sharing: a port held by
// another process must fail to bind.
void socket_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

// The server with access to its listening socket.
class ListeningServer : public httplib::Server {
 public:
  // The library listens with a backlog of 5: a burst of connections beyond
  // that waits for the client's SYN retry (a second or more). Listening again
  // on the bound socket sets a longer queue.
  void lengthen_backlog(int backlog) {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, backlog);
  }
};

struct HttpServer::Impl {
  ListeningServer server;
};

HttpServer::HttpServer(const std::vector<Route>& routes, ServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
  httplib::Server& s = impl_->server;
  const std::size_t cap = limits.max_connection_threads;
  s.new_task_queue = [cap] { return new ConnectionThreads(cap); };
  s.set_keep_alive_max_count(1);
  s.set_tcp_nodelay(true);
  s.set_payload_max_length(limits.max_payload_bytes);
  s.set_read_timeout(limits.read_timeout_seconds, 0);
  s.set_write_timeout(limits.write_timeout_seconds, 0);
  s.set_socket_options(socket_options);
  s.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        answer_with_error_page(res, ep);
      });

  auto add = [&s](const std::string& regex, RouteHandler handler) {
    httplib::Server::Handler plain = [handler](const httplib::Request& req,
                                               httplib::Response& res) { handler(req, res); };
    httplib::Server::HandlerWithContentReader with_body =
        [handler](const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) {
          httplib::Request full = req;
          if (!read_body(req, res, reader, full.body)) return;
          handler(full, res);
        };
    s.Get(regex, plain);
    s.Options(regex, plain);
    s.Post(regex, with_body);
    s.Put(regex, with_body);
    s.Patch(regex, with_body);
    s.Delete(regex, with_body);
  };
  const Route* fallback = nullptr;
  for (const Route& route : routes) {
    add(route_regex(route.pattern), route.handler);
    if (route.is_default && !fallback) fallback = &route;
  }
  if (fallback) add(".*", fallback->handler);
}

HttpServer::~HttpServer() {
  if (impl_->server.is_running()) stop();
}

int HttpServer::bind(const std::string& host, int port) {
  errno = 0;
  int bound = -1;
  if (port == 0) {
    bound = impl_->server.bind_to_any_port(host);
  } else if (impl_->server.bind_to_port(host, port)) {
    bound = port;
  }
  if (bound < 0) {
    const int err = errno;
    std::string reason = err ? std::generic_category().message(err) : "the address cannot be used";
    throw Error("Cannot listen on port " + format_int(port) + ": " + reason);
  }
  impl_->server.lengthen_backlog(SOMAXCONN);
  return bound;
}

bool HttpServer::run() { return impl_->server.listen_after_bind(); }

void HttpServer::stop() { impl_->server.stop(); }

bool HttpServer::is_running() const { return impl_->server.is_running(); }

int run_service(const std::vector<std::string>& arguments) {
  // A caller that hangs up must not kill the process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  keep_command_line(arguments);
  tune_allocator();
  clean_work_folder();
  const StartOptions options = read_start_arguments(arguments);
  for (const std::string& line : options.console_lines) console_line(line);
  if (!start_indigo_pool()) return 1;

  HttpServer server(route_table());
  int port = 0;
  try {
    port = server.bind("0.0.0.0", options.port);
  } catch (const Error& e) {
    console_line(e.what());
    return 1;
  }
  console_line(ready_line(port));
  if (!server.run()) {
    console_line("The server stopped: it could not accept connections on port " + format_int(port));
    return 1;
  }
  return 0;
}

}  // namespace brisendal
