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
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "service/indigo_pool.h"
#include "service/memory_budget.h"
#include "service/server_answers.h"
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

// Connections accepted beyond the cap while the ones closed to make room for
// them are still going away; out of the spare descriptors.
constexpr std::size_t kCapOverlap = 64;

class Connection;

// A complete request handed to the handler threads. It runs once, unless
// its budget is spent while it waits: whichever side claims it first wins.
struct QueuedRequest {
  enum State : int { queued, running, dropped };

  HttpRequest request;
  const Route* route = nullptr;
  BudgetHold body;  // the body's bytes, until its handler is done with it
  std::atomic<int> state{queued};

  bool claim(State to) {
    int expected = queued;
    return state.compare_exchange_strong(expected, to);
  }
};

// The connections still reading their head, the one accepted first in front.
struct HeadWaiters {
  std::mutex mutex;
  std::list<std::weak_ptr<Connection>> oldest_first;
};

// What the connections share: the limits, the routes, the handler threads,
// the memory budget and the connections waiting for their head.
struct ServerCore {
  explicit ServerCore(const ServerLimits& l)
      : limits(l), budget(l.memory_budget ? l.memory_budget : default_memory_budget()) {}

  ServerLimits limits;
  std::vector<Route> routes;
  const Route* fallback = nullptr;  // into routes
  std::unique_ptr<WorkerPool> workers;
  std::atomic<std::size_t> open{0};
  MemoryBudget budget;
  HeadWaiters waiting;

  const Route* route_of(HttpRequest& request) const {
    return choose_route(routes, fallback, request);
  }
  std::string answer(const Route* chosen, HttpRequest& request) const {
    return route_answer(chosen, request);
  }
};

// One accepted connection: reads one request under its deadlines, has it
// answered (on the I/O thread or a handler thread), sends the answer and
// closes. Every member is touched only on the I/O thread of its socket,
// except the socket itself, which the handler thread sends the answer on
// while no operation of the I/O thread is pending, and the place in the list
// of head waiters, guarded by that list's mutex.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerCore& core)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        reader_(std::make_unique<RequestReader>(core.limits.request)),
        core_(core),
        body_hold_(core.budget),
        answer_hold_(core.budget) {}
  ~Connection() {
    leave_waiters();
    core_.open.fetch_sub(1);
  }

  // Puts the connection at the back of the head waiters (on accept).
  void join_waiters() {
    std::lock_guard<std::mutex> lock(core_.waiting.mutex);
    core_.waiting.oldest_first.push_back(weak_from_this());
    waiting_at_ = std::prev(core_.waiting.oldest_first.end());
    waiting_listed_ = true;
  }

  // The head waiter accepted first, taken off the list; nullptr for none.
  static std::shared_ptr<Connection> take_oldest_waiter(ServerCore& core) {
    std::lock_guard<std::mutex> lock(core.waiting.mutex);
    while (!core.waiting.oldest_first.empty()) {
      std::shared_ptr<Connection> oldest = core.waiting.oldest_first.front().lock();
      core.waiting.oldest_first.pop_front();
      if (oldest) {
        oldest->waiting_listed_ = false;
        return oldest;
      }
    }
    return nullptr;
  }

  static bool any_waiter(ServerCore& core) {
    std::lock_guard<std::mutex> lock(core.waiting.mutex);
    return !core.waiting.oldest_first.empty();
  }

  void start() {
    guarded([&] {
      error_code ec;
      socket_.set_option(tcp::no_delay(true), ec);
      socket_.non_blocking(true, ec);  // for the direct send of the handler thread
      const tcp::endpoint remote = socket_.remote_endpoint(ec);
      if (!ec) remote_addr_ = remote.address().to_string();
      arm(core_.limits.head_deadline);
      read();
    });
  }

  tcp::socket::executor_type socket_executor() { return socket_.get_executor(); }

  // Closes the connection to make room for a new one, when it is still
  // waiting for its head (a 408 sent if the socket takes it at once).
  void evict() {
    guarded([&] {
      if (phase_ != Phase::head) return;
      static const std::string kTimeout = response_text(refusal_response(408));
      error_code ec;
      socket_.write_some(asio::buffer(kTimeout), ec);
      close();
    });
  }

 private:
  enum class Phase { head, body, handling, writing, lingering, closed };

  // Runs one step of the connection; whatever it throws closes this
  // connection only.
  template <typename Step>
  void guarded(Step&& step) noexcept {
    try {
      step();
    } catch (...) {
      try {
        close();
      } catch (...) {
        // Nothing more can be done for this connection.
      }
    }
  }

  void leave_waiters() {
    std::lock_guard<std::mutex> lock(core_.waiting.mutex);
    if (!waiting_listed_) return;
    core_.waiting.oldest_first.erase(waiting_at_);
    waiting_listed_ = false;
  }

  void arm(std::chrono::milliseconds span) { arm_until(Clock::now() + span); }

  void arm_until(Clock::time_point when) {
    timer_.expires_at(when);
    timer_.async_wait(
        [self = shared_from_this()](error_code ec) { self->guarded([&] { self->on_timer(ec); }); });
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
      case Phase::handling:
        // Its budget is spent: still waiting for a handler thread, it is
        // answered now without running; once running, its handler answers.
        if (queued_ && queued_->claim(QueuedRequest::dropped)) {
          drop_queued();
          send(budget_spent_response(core_.limits.request_budget));
        }
        break;
      case Phase::writing:
      case Phase::lingering:
        close();
        break;
      case Phase::closed:
        break;
    }
  }

  // The request this connection dropped from the queue gives its body back
  // (the handler thread no longer touches it).
  void drop_queued() {
    queued_->body.release();
    std::string().swap(queued_->request.body);
    queued_.reset();
  }

  void read() {
    if (timed_out_) {
      send(refusal_response(408));
      return;
    }
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->guarded([&] { self->on_read(ec, n); });
                            });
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
    const bool head_was_done = reader_->head_done();
    const RequestReader::State state = reader_->feed(std::string_view(buffer_.data(), n));
    if (state == RequestReader::State::refused) {
      send(refusal_response(reader_->refusal_status()));
      return;
    }
    if (reader_->head_done()) {
      if (!head_was_done) leave_waiters();
      // The body counts against the memory budget: an announced length at
      // once, before its bytes come; any other as its buffer grows.
      const std::size_t wanted =
          std::max(reader_->announced_body_length().value_or(0), reader_->body_bytes_held());
      if (wanted > body_hold_.bytes() && !body_hold_.hold(wanted)) {
        send(refusal_response(503));
        return;
      }
    }
    if (state == RequestReader::State::complete) {
      dispatch();
      return;
    }
    if (!head_was_done && reader_->head_done()) {
      phase_ = Phase::body;
      arm(core_.limits.body_deadline);
      if (reader_->expects_continue()) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(socket_, asio::buffer(kContinue),
                          [self = shared_from_this()](error_code wec, std::size_t) {
                            self->guarded([&] {
                              if (wec) {
                                self->close();
                              } else {
                                self->read();
                              }
                            });
                          });
        return;
      }
    }
    read();
  }

  void dispatch() {
    phase_ = Phase::handling;
    timer_.cancel();
    HttpRequest request = reader_->take_request();
    reader_.reset();
    request.remote_addr = remote_addr_;
    request.received = Clock::now();
    const Route* route = core_.route_of(request);
    if (!route || route->on_io_thread) {
      std::string text = core_.answer(route, request);
      request = HttpRequest();
      body_hold_.release();
      send_text(held_answer(answer_hold_, std::move(text)));
      return;
    }
    auto job = std::make_shared<QueuedRequest>();
    const std::size_t weight = request.body.size();
    const Clock::time_point deadline = request.received + core_.limits.request_budget;
    job->request = std::move(request);
    job->route = route;
    job->body = std::move(body_hold_);
    queued_ = job;
    auto self = shared_from_this();
    const bool queued = core_.workers->try_submit(
        [self, job] {
          if (!job->claim(QueuedRequest::running)) return;  // its budget was spent waiting
          self->answer_on_handler_thread(self, *job);
        },
        weight);
    if (!queued) {
      queued_.reset();
      job->body.release();
      send(refusal_response(503));
      return;
    }
    arm_until(deadline);
  }

  // On the handler thread: the answer, held on the budget in place of the
  // body; sent at once as far as the socket takes it.
  void answer_on_handler_thread(const std::shared_ptr<Connection>& self,
                                QueuedRequest& job) noexcept {
    try {
      std::string text = core_.answer(job.route, job.request);
      job.body.release();
      BudgetHold hold(core_.budget);
      text = held_answer(hold, std::move(text));
      // While the handler runs, nothing else touches the socket: the handler
      // thread sends what the socket takes at once (as a rule the whole
      // answer) without waiting for the I/O thread. The rest, the close and
      // the job's hold on the connection go back to the I/O thread.
      error_code ec;
      const std::size_t sent = socket_.write_some(asio::buffer(text), ec);
      asio::post(socket_.get_executor(),
                 [self, text = std::move(text), sent, ec, hold = std::move(hold)]() mutable {
                   self->guarded([&] {
                     self->queued_.reset();
                     self->answer_hold_ = std::move(hold);
                     if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
                       self->close();
                       return;
                     }
                     self->send_text(std::move(text), ec ? 0 : sent);
                   });
                 });
    } catch (...) {
      // Nothing can be answered: the connection closes on its own thread.
      try {
        asio::post(socket_.get_executor(), [self] { self->guarded([&] { self->close(); }); });
      } catch (...) {
        // Without even that, the connection ends with the server.
      }
    }
  }

  void send(const HttpResponse& response) {
    send_text(held_answer(answer_hold_, response_text(response)));
  }

  // Sends the answer (held on the budget) from byte `sent` on, then lingers.
  void send_text(std::string text, std::size_t sent = 0) {
    if (phase_ == Phase::closed) return;
    leave_waiters();  // answered: no longer one to close for a newcomer
    reader_.reset();
    body_hold_.release();
    if (sent >= text.size()) {
      linger();
      return;
    }
    phase_ = Phase::writing;
    out_ = std::move(text);
    arm(core_.limits.write_deadline);
    asio::async_write(socket_, asio::buffer(out_.data() + sent, out_.size() - sent),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        self->guarded([&] {
                          if (ec) {
                            self->close();
                          } else {
                            self->linger();
                          }
                        });
                      });
  }

  void linger() {
    if (phase_ == Phase::closed) return;
    phase_ = Phase::lingering;
    out_.clear();
    out_.shrink_to_fit();
    answer_hold_.release();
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
                              self->guarded([&] {
                                if (ec) {
                                  self->close();
                                } else {
                                  self->drain();
                                }
                              });
                            });
  }

  // Ends the connection: every byte it holds goes back to the budget. Never
  // throws: the last resort of every step.
  void close() noexcept {
    if (phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    error_code ec;
    try {
      timer_.cancel();
    } catch (...) {
      // The timer finds the connection closed when it fires.
    }
    socket_.close(ec);
    if (queued_ && queued_->claim(QueuedRequest::dropped)) drop_queued();
    reader_.reset();
    out_.clear();
    out_.shrink_to_fit();
    body_hold_.release();
    answer_hold_.release();
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::unique_ptr<RequestReader> reader_;  // until the request is taken or refused
  ServerCore& core_;
  BudgetHold body_hold_;                   // the body being received
  BudgetHold answer_hold_;                 // the answer being sent
  std::shared_ptr<QueuedRequest> queued_;  // waiting for or run by a handler thread
  Phase phase_ = Phase::head;
  bool timed_out_ = false;
  std::list<std::weak_ptr<Connection>>::iterator waiting_at_;  // guarded by the list's mutex
  bool waiting_listed_ = false;                                // guarded by the list's mutex
  std::string remote_addr_;
  std::string out_;
  std::array<char, 8192> buffer_;
};

}  // namespace

struct HttpServer::Impl {
  explicit Impl(const ServerLimits& limits) : core(limits) {}

  // Declared first, destroyed last: the connections count themselves out in it.
  ServerCore core;
  std::size_t cap = 0;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> accept_pause;
  std::size_t next_context = 0;
  // Accepted beyond the cap, not started yet; touched on the acceptor's thread only.
  std::deque<std::shared_ptr<Connection>> parked;
  std::atomic<bool> running{false};

  ~Impl() {
    for (auto& context : contexts) context->stop();
    // The handler threads finish their jobs (whose answers go nowhere now)
    // before the connections they hold are released with their contexts.
    core.workers.reset();
    parked.clear();
    accept_pause.reset();
    acceptor.reset();
    guards.clear();
    contexts.clear();
  }

  // Accepts the next connection; what fails on the way pauses accepting for
  // a moment instead of ending it.
  void accept() noexcept {
    try {
      accept_next();
    } catch (...) {
      try {
        pause_accepting(std::chrono::milliseconds(50));
      } catch (...) {
        // Without a timer nothing can be accepted any more; the server runs on.
      }
    }
  }

  void accept_next() {
    // Those accepted beyond the cap while nobody waited for a head start
    // once there is room, in the order they came.
    while (!parked.empty() && core.open.load() - parked.size() < cap) {
      auto connection = std::move(parked.front());
      parked.pop_front();
      start(connection);
    }
    if (!parked.empty()) {
      pause_accepting(std::chrono::milliseconds(10));
      return;
    }
    const std::size_t open = core.open.load();
    // At the cap, a new connection gets in only in place of one still
    // waiting for its head; while those closed for it are still going away,
    // at most kCapOverlap more are let in.
    if (open >= cap + kCapOverlap || (open >= cap && !Connection::any_waiter(core))) {
      pause_accepting(std::chrono::milliseconds(open >= cap + kCapOverlap ? 1 : 10));
      return;
    }
    asio::io_context& context = *contexts[next_context];
    next_context = (next_context + 1) % contexts.size();
    acceptor->async_accept(context, [this](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or buffers: try again shortly rather than spin.
        pause_accepting(std::chrono::milliseconds(50));
        return;
      }
      try {
        core.open.fetch_add(1);
        auto connection = std::make_shared<Connection>(std::move(socket), core);
        if (core.open.load() > cap) {
          auto oldest = Connection::take_oldest_waiter(core);
          if (!oldest) {
            // Every connection got past its head since: this one waits.
            parked.push_back(std::move(connection));
            pause_accepting(std::chrono::milliseconds(10));
            return;
          }
          asio::post(oldest->socket_executor(), [oldest] { oldest->evict(); });
        }
        start(connection);
      } catch (...) {
        // Out of memory for one more connection: it is closed with its socket.
      }
      accept();
    });
  }

  static void start(const std::shared_ptr<Connection>& connection) {
    connection->join_waiters();
    asio::post(connection->socket_executor(), [connection] { connection->start(); });
  }

  void pause_accepting(std::chrono::milliseconds span) {
    accept_pause->expires_after(span);
    accept_pause->async_wait([this](error_code ec) {
      if (!ec) accept();
    });
  }
};

namespace {

// Runs the I/O thread's context until it is stopped: what escapes a step of
// a connection ends that step, never the thread.
void run_context(asio::io_context& context) {
  while (true) {
    try {
      context.run();
      return;
    } catch (...) {
      if (context.stopped()) return;
    }
  }
}

}  // namespace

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

HttpServer::HttpServer(const std::vector<Route>& routes, ServerLimits limits) {
  if (limits.io_threads == 0) limits.io_threads = default_io_threads();
  if (limits.handler_threads == 0) limits.handler_threads = default_handler_threads();
  impl_ = std::make_unique<Impl>(limits);
  Impl& m = *impl_;
  m.core.routes = routes;
  for (const Route& route : m.core.routes) {
    if (route.is_default) {
      m.core.fallback = &route;
      break;
    }
  }
  m.core.workers = std::make_unique<WorkerPool>(limits.handler_threads, limits.handler_queue,
                                                limits.handler_body_bytes);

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
    threads.emplace_back([context = m.contexts[i].get()] { run_context(*context); });
  }
  run_context(*m.contexts.front());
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
