// The one file that sees Boost.Asio: listener, connections and their
// deadlines. Request bytes go through the reader of http_wire.h.

#include "service/http_server.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <exception>
#include <thread>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "service/indigo_pool.h"
#include "service/startup.h"
#include "service/worker_pool.h"

namespace brisendal {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Descriptors kept free beside the connections: listener, console, the files
// and child-process pipes of the handlers.
constexpr std::size_t kSpareDescriptors = 256;
// After an answer (or a refusal) the server stops sending and discards what
// the caller still sends for this long, so that closing does not reset the
// connection before the caller has read the answer.
constexpr std::chrono::milliseconds kLinger{2000};

std::size_t default_io_threads() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores / 2, 2, 4);
}

std::size_t default_handler_threads() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(16, 4 * cores);
}

HttpResponse error_response(std::exception_ptr ep) {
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
  HttpResponse response;
  response.status = page.status;
  response.content_type = "text/html";
  response.body = page.html;
  return response;
}

HttpResponse refusal_response(int status) {
  HttpResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.body = refusal_answer(reason_phrase(status));
  return response;
}

// What the connections share: the limits, the routes and the handler threads.
struct ServerCore {
  ServerLimits limits;
  std::vector<Route> routes;
  const Route* fallback = nullptr;  // into routes
  std::unique_ptr<WorkerPool> workers;
  std::atomic<std::size_t> open{0};

  // Routes the request, runs its handler and gives the answer as sent.
  std::string answer(HttpRequest& request) const {
    const Route* chosen = nullptr;
    std::vector<std::string> parameters;
    for (const Route& route : routes) {
      if (match_route(route.pattern, request.path, parameters)) {
        chosen = &route;
        break;
      }
    }
    if (!chosen) {
      chosen = fallback;
      parameters.clear();
    }
    request.matches.assign(1, request.path);
    for (std::string& p : parameters) request.matches.push_back(std::move(p));
    HttpResponse response;
    if (!chosen) return response_text(refusal_response(404));
    try {
      chosen->handler(request, response);
    } catch (...) {
      // An answer already set by the handler stands: nothing further is sent.
      if (!response.answered()) response = error_response(std::current_exception());
    }
    if (!response.answered()) {
      response = error_response(std::make_exception_ptr(Error("The route handler gave no answer")));
    }
    std::string text = response_text(response);
    // An answer to HEAD carries the headers of the answer to GET, not its body.
    if (request.method == "HEAD") text.resize(text.size() - response.body.size());
    return text;
  }
};

// One accepted connection: reads one request under its deadlines, has it
// answered on a handler thread, sends the answer and closes. Every member is
// touched only on the I/O thread of its socket, except the socket itself,
// which the handler thread sends the answer on while no operation of the I/O
// thread is pending.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerCore& core)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        reader_(core.limits.request),
        core_(core) {}
  ~Connection() { core_.open.fetch_sub(1); }

  void start() {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.non_blocking(true, ec);  // for the direct send of the handler thread
    const tcp::endpoint remote = socket_.remote_endpoint(ec);
    if (!ec) remote_addr_ = remote.address().to_string();
    arm(core_.limits.head_deadline);
    read();
  }

 private:
  enum class Phase { head, body, handling, writing, lingering, closed };

  void arm(std::chrono::milliseconds span) {
    timer_.expires_after(span);
    timer_.async_wait([self = shared_from_this()](error_code ec) { self->on_timer(ec); });
  }

  void on_timer(error_code ec) {
    if (ec == asio::error::operation_aborted || phase_ == Phase::closed) return;
    if (timer_.expiry() > Clock::now()) return;  // armed again since
    switch (phase_) {
      case Phase::head:
      case Phase::body:
        timed_out_ = true;
        socket_.cancel(ec);  // the pending read ends; on_read answers 408
        break;
      case Phase::writing:
      case Phase::lingering:
        close();
        break;
      case Phase::handling:
      case Phase::closed:
        break;
    }
  }

  void read() {
    if (timed_out_) {
      send(refusal_response(408));
      return;
    }
    socket_.async_read_some(
        asio::buffer(buffer_),
        [self = shared_from_this()](error_code ec, std::size_t n) { self->on_read(ec, n); });
  }

  void on_read(error_code ec, std::size_t n) {
    if (phase_ == Phase::closed) return;
    if (ec) {
      if (timed_out_) {
        send(refusal_response(408));
      } else {
        close();  // the caller hung up before a whole request: nobody to answer
      }
      return;
    }
    const bool head_was_done = reader_.head_done();
    switch (reader_.feed(std::string_view(buffer_.data(), n))) {
      case RequestReader::State::complete:
        dispatch();
        return;
      case RequestReader::State::refused:
        send(refusal_response(reader_.refusal_status()));
        return;
      case RequestReader::State::reading:
        break;
    }
    if (!head_was_done && reader_.head_done()) {
      phase_ = Phase::body;
      arm(core_.limits.body_deadline);
      if (reader_.expects_continue()) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(socket_, asio::buffer(kContinue),
                          [self = shared_from_this()](error_code wec, std::size_t) {
                            if (wec) {
                              self->close();
                            } else {
                              self->read();
                            }
                          });
        return;
      }
    }
    read();
  }

  void dispatch() {
    phase_ = Phase::handling;
    timer_.cancel();
    auto request = std::make_shared<HttpRequest>(reader_.take_request());
    request->remote_addr = remote_addr_;
    auto self = shared_from_this();
    const bool queued = core_.workers->try_submit([self, request]() mutable {
      std::string text = self->core_.answer(*request);
      // While the handler runs, nothing else touches the socket: the handler
      // thread sends what the socket takes at once (as a rule the whole
      // answer) without waiting for the I/O thread. The rest, the close and
      // the job's hold on the connection go back to the I/O thread.
      error_code ec;
      const std::size_t sent = self->socket_.write_some(asio::buffer(text), ec);
      auto executor = self->socket_.get_executor();
      asio::post(executor, [self = std::move(self), text = std::move(text), sent, ec]() mutable {
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
          self->close();
          return;
        }
        self->send_text(std::move(text), ec ? 0 : sent);
      });
    });
    if (!queued) send(refusal_response(503));
  }

  void send(const HttpResponse& response) { send_text(response_text(response)); }

  // Sends the answer from byte `sent` on, then lingers.
  void send_text(std::string text, std::size_t sent = 0) {
    if (phase_ == Phase::closed) return;
    if (sent >= text.size()) {
      linger();
      return;
    }
    phase_ = Phase::writing;
    out_ = std::move(text);
    arm(core_.limits.write_deadline);
    asio::async_write(socket_, asio::buffer(out_.data() + sent, out_.size() - sent),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (ec) {
                          self->close();
                        } else {
                          self->linger();
                        }
                      });
  }

  void linger() {
    if (phase_ == Phase::closed) return;
    phase_ = Phase::lingering;
    out_.clear();
    out_.shrink_to_fit();
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) {
      close();
      return;
    }
    arm(std::min(kLinger, core_.limits.write_deadline));
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) {
                                self->close();
                              } else {
                                self->drain();
                              }
                            });
  }

  void close() {
    if (phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    timer_.cancel();
    error_code ec;
    socket_.close(ec);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  RequestReader reader_;
  ServerCore& core_;
  Phase phase_ = Phase::head;
  bool timed_out_ = false;
  std::string remote_addr_;
  std::string out_;
  std::array<char, 8192> buffer_;
};

}  // namespace

struct HttpServer::Impl {
  // Declared first, destroyed last: the connections count themselves out in it.
  ServerCore core;
  std::size_t cap = 0;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> accept_pause;
  std::size_t next_context = 0;
  std::atomic<bool> running{false};

  ~Impl() {
    for (auto& context : contexts) context->stop();
    // The handler threads finish their jobs (whose answers go nowhere now)
    // before the connections they hold are released with their contexts.
    core.workers.reset();
    accept_pause.reset();
    acceptor.reset();
    guards.clear();
    contexts.clear();
  }

  void accept() {
    if (core.open.load() >= cap) {
      pause_accepting(std::chrono::milliseconds(10));
      return;
    }
    asio::io_context& context = *contexts[next_context];
    next_context = (next_context + 1) % contexts.size();
    acceptor->async_accept(context, [this, &context](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or buffers: try again shortly rather than spin.
        pause_accepting(std::chrono::milliseconds(50));
        return;
      }
      core.open.fetch_add(1);
      auto connection = std::make_shared<Connection>(std::move(socket), core);
      asio::post(context, [connection] { connection->start(); });
      accept();
    });
  }

  void pause_accepting(std::chrono::milliseconds span) {
    accept_pause->expires_after(span);
    accept_pause->async_wait([this](error_code ec) {
      if (!ec) accept();
    });
  }
};

std::size_t raise_descriptor_limit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlim_t target = static_cast<rlim_t>(wanted);
    if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max) target = limit.rlim_max;
    rlimit raised = limit;
    raised.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur);
}

HttpServer::HttpServer(const std::vector<Route>& routes, ServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  if (limits.io_threads == 0) limits.io_threads = default_io_threads();
  if (limits.handler_threads == 0) limits.handler_threads = default_handler_threads();
  m.core.limits = limits;
  m.core.routes = routes;
  for (const Route& route : m.core.routes) {
    if (route.is_default) {
      m.core.fallback = &route;
      break;
    }
  }
  m.core.workers = std::make_unique<WorkerPool>(limits.handler_threads, limits.handler_queue);

  const std::size_t wanted = limits.max_connections + kSpareDescriptors;
  const std::size_t allowed = raise_descriptor_limit(wanted);
  m.cap = allowed > 2 * kSpareDescriptors
              ? std::min(limits.max_connections, allowed - kSpareDescriptors)
              : std::min<std::size_t>(limits.max_connections, 16);
  if (m.cap == 0) m.cap = 1;

  for (std::size_t i = 0; i < limits.io_threads; ++i) {
    m.contexts.push_back(std::make_unique<asio::io_context>(1));
    m.guards.push_back(asio::make_work_guard(*m.contexts.back()));
  }
  m.acceptor = std::make_unique<tcp::acceptor>(*m.contexts.front());
  m.accept_pause = std::make_unique<asio::steady_timer>(*m.contexts.front());
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(const std::string& host, int port) {
  tcp::acceptor& acceptor = *impl_->acceptor;
  error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (!ec) {
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    if (acceptor.is_open()) acceptor.close(ec);
    acceptor.open(endpoint.protocol(), ec);
    // Address reuse for a quick restart, never port sharing: a port held by
    // another process must fail to bind.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(SOMAXCONN, ec);
  }
  if (ec || port < 0 || port > 65535) {
    error_code ignored;
    acceptor.close(ignored);
    const std::string reason = ec ? ec.message() : "the address cannot be used";
    throw Error("Cannot listen on port " + format_int(port) + ": " + reason);
  }
  return acceptor.local_endpoint().port();
}

bool HttpServer::run() {
  Impl& m = *impl_;
  if (!m.acceptor->is_open()) return false;
  m.running = true;
  asio::post(*m.contexts.front(), [&m] { m.accept(); });
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < m.contexts.size(); ++i) {
    threads.emplace_back([context = m.contexts[i].get()] { context->run(); });
  }
  m.contexts.front()->run();
  for (std::thread& t : threads) t.join();
  m.running = false;
  return true;
}

void HttpServer::stop() {
  for (auto& context : impl_->contexts) context->stop();
}

bool HttpServer::is_running() const { return impl_->running.load(); }

std::size_t HttpServer::connection_cap() const { return impl_->cap; }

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
