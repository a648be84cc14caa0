// The one file that sees Boost.Asio: listener, connections and their
// deadlines. Request bytes go through the reader of http_wire.h.

#include "http/http_server.h"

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
#include <cstdint>
#include <deque>
#include <exception>
#include <thread>
#include <utility>

#include "common/convert.h"
#include "common/error.h"
#include "http/handler_pool.h"
#include "http/cap_choice.h"
#include "http/memory_budget.h"
#include "http/receive_rate.h"
#include "http/server_answers.h"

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

// Candidates a newcomer's eviction passes over (bytes waiting in their
// socket, bytes read since the choice, or completed meanwhile) before it
// gives up; the cap's overlap takes the newcomer meanwhile.
constexpr int kEvictionHops = 16;

// What an open connection costs beside the budget (socket, read buffer,
// timer): part of the level whose fall after a burst hands memory back.
constexpr std::size_t kConnectionCost = 16 * 1024;
// Free memory goes back to the system when the level fell by this much.
constexpr std::size_t kTrimDrop = 64u << 20;
constexpr std::chrono::seconds kTrimPeriod{1};

// Requests whose bodies count against the cap of bodies in the handlers:
// above this, a body is large; the smaller ones never wait for the cap.
constexpr std::size_t kLargeBody = 1u << 20;

// The bytes a request taken from its reader holds: its body and the texts
// of its head, each field with a rough cost of its own.
std::size_t request_size(const HttpRequest& request) {
  std::size_t size = request.body.capacity() + request.method.capacity() +
                     request.target.capacity() + request.path.capacity();
  for (const auto& [name, value] : request.headers) size += name.size() + value.size() + 64;
  return size;
}

class Connection;

// A complete request handed to the handler threads. It runs once, unless
// its budget is spent while it waits: whichever side claims it first wins.
struct QueuedRequest {
  enum State : int { queued, running, dropped };

  HttpRequest request;
  const Route* route = nullptr;
  BudgetHold held;  // the request's bytes, until its handler is done with it
  std::atomic<int> state{queued};

  bool claim(State to) {
    int expected = queued;
    return state.compare_exchange_strong(expected, to);
  }
};

// What the connections share: the limits, the routes, the handler threads,
// the memory budget and the choice of the one to close at the cap.
struct ServerCore {
  explicit ServerCore(const ServerLimits& l)
      : limits(l), budget(l.memory_budget ? l.memory_budget : default_memory_budget()) {}

  ServerLimits limits;
  std::vector<Route> routes;
  const Route* fallback = nullptr;  // into routes
  std::unique_ptr<HandlerPool> handlers;
  std::atomic<std::size_t> open{0};
  MemoryBudget budget;
  CapChoice<std::weak_ptr<Connection>> choice;

  const Route* route_of(HttpRequest& request) const {
    return choose_route(routes, fallback, request);
  }
  std::string answer(const Route* chosen, HttpRequest& request) const {
    return route_answer(chosen, request);
  }
};

// One accepted connection: reads one request under its deadlines and its
// least rate, has it answered (on the I/O thread or a handler thread), sends
// the answer and closes. What the reader holds counts against the memory
// budget from the first byte. Every member is touched only on the I/O thread
// of its socket, except the socket itself, which the handler thread sends
// the answer on while no operation of the I/O thread is pending.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerCore& core)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        reader_(std::make_unique<RequestReader>(core.limits.request)),
        core_(core),
        request_hold_(core.budget),
        answer_hold_(core.budget),
        rate_(core.limits.rate_grace) {}
  ~Connection() {
    core_.choice.leave(seat_);
    core_.open.fetch_sub(1);
  }

  // Takes a seat in the choice at the cap, accepted now (on the acceptor's
  // thread, before it starts).
  void join_choice() {
    const Clock::time_point now = Clock::now();
    seat_ = core_.choice.join(weak_from_this(), now, now + core_.limits.head_deadline);
  }

  // The connection chosen to make room for a newcomer, taken off the
  // choice; nullptr for none.
  static std::shared_ptr<Connection> take_chosen(ServerCore& core) {
    const Clock::time_point now = Clock::now();
    while (auto taken = core.choice.take(now)) {
      // An expired entry is a connection being destroyed: taken off here,
      // its destructor finds its seat gone.
      if (std::shared_ptr<Connection> chosen = taken->lock()) return chosen;
    }
    return nullptr;
  }

  // Asks the connection chosen at the cap to make room for a newcomer (on
  // its own I/O thread). False when every connection holds a complete
  // request or is being answered.
  static bool evict_chosen(ServerCore& core, int hops = 0) {
    if (hops >= kEvictionHops) return false;
    std::shared_ptr<Connection> chosen = take_chosen(core);
    if (!chosen) return false;
    asio::post(chosen->socket_executor(), [chosen, hops] { chosen->evict(hops); });
    return true;
  }

  void start() {
    guarded([&] {
      error_code ec;
      socket_.set_option(tcp::no_delay(true), ec);
      socket_.non_blocking(true, ec);  // for the direct send of the handler thread
      const tcp::endpoint remote = socket_.remote_endpoint(ec);
      if (!ec) remote_addr_ = remote.address().to_string();
      phase_deadline_ = Clock::now() + core_.limits.head_deadline;
      arm_until(phase_deadline_);
      read();
    });
  }

  tcp::socket::executor_type socket_executor() { return socket_.get_executor(); }

  // Closes the connection to make room for a newcomer: at once when it only
  // waits for its client's close after its answer; while its request is
  // being received, with a 408 sent if the socket takes it at once, unless
  // its request got complete, or bytes were read since it was chosen (they
  // listed it again, with its new figures), or bytes wait unread in its
  // socket (its next read lists it again): then it is read on, and the
  // choice is asked again. Its pending read is ended first: a read may have
  // taken bytes from the socket that its handler has not seen yet, and
  // on_read decides.
  void evict(int hops) {
    guarded([&] {
      if (phase_ == Phase::closed) return;
      if (phase_ == Phase::lingering) {
        close_after_answer();
        return;
      }
      if ((phase_ != Phase::head && phase_ != Phase::body) || !reading_) {
        evict_chosen(core_, hops + 1);
        return;
      }
      error_code ec;
      const std::size_t waiting = socket_.available(ec);
      if (core_.choice.listed(seat_) || (!ec && waiting > 0)) {
        evict_chosen(core_, hops + 1);
        return;
      }
      evicting_ = true;
      eviction_hops_ = hops;
      socket_.cancel(ec);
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

  // The bytes received, for the least rate; its first check after the grace.
  void count_received(Clock::time_point now, std::size_t n) {
    if (rate_.count(now, n)) {
      arm_until(std::min(phase_deadline_, now + core_.limits.rate_grace));
    }
  }

  // The next check of a request being received: its phase's deadline, or
  // the next whole second from its first byte when that comes first.
  void arm_next_check(Clock::time_point now) {
    Clock::time_point when = phase_deadline_;
    if (rate_.receiving()) when = std::min(when, rate_.next_second(now));
    arm_until(when);
  }

  void arm(std::chrono::milliseconds span) { arm_until(Clock::now() + span); }

  void arm_until(Clock::time_point when) {
    timer_.expires_at(when);
    timer_.async_wait(
        [self = shared_from_this()](error_code ec) { self->guarded([&] { self->on_timer(ec); }); });
  }

  void on_timer(error_code ec) {
    if (ec == asio::error::operation_aborted || phase_ == Phase::closed) return;
    const Clock::time_point now = Clock::now();
    if (timer_.expiry() > now) return;  // armed again since
    switch (phase_) {
      case Phase::head:
      case Phase::body: {
        if (timed_out_) break;
        bool expired = now >= phase_deadline_;
        if (!expired && rate_.too_slow(now)) {
          // Bytes waiting unread are progress the read has not seen yet.
          const std::size_t waiting = socket_.available(ec);
          expired = ec || waiting == 0;
        }
        if (expired) {
          timed_out_ = true;
          socket_.cancel(ec);  // the pending read ends; on_read answers 408
        } else {
          arm_next_check(now);
        }
        break;
      }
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

  // The request this connection dropped from the queue gives its bytes back
  // (the handler thread no longer touches it).
  void drop_queued() {
    queued_->held.release();
    std::string().swap(queued_->request.body);
    queued_.reset();
  }

  void read() {
    if (timed_out_) {
      send(refusal_response(408));
      return;
    }
    reading_ = true;
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->guarded([&] { self->on_read(ec, n); });
                            });
  }

  void on_read(error_code ec, std::size_t n) {
    reading_ = false;
    if (phase_ == Phase::closed) return;
    const bool evicting = std::exchange(evicting_, false);
    if (ec) {
      if (timed_out_) {
        send(refusal_response(408));
      } else if (evicting && ec == asio::error::operation_aborted) {
        // Closed for a newcomer: nothing came since it was chosen.
        static const std::string kTimeout = response_text(refusal_response(408));
        socket_.write_some(asio::buffer(kTimeout), ec);
        close();
      } else {
        close();  // the caller hung up before a whole request: nobody to answer
      }
      return;
    }
    // Bytes came after all: it is read on, and another makes room.
    if (evicting) evict_chosen(core_, eviction_hops_ + 1);
    const bool head_was_done = reader_->head_done();
    const RequestReader::State state = reader_->feed(std::string_view(buffer_.data(), n));
    if (state == RequestReader::State::refused) {
      send(refusal_response(reader_->refusal_status()));
      return;
    }
    // What the reader holds counts against the memory budget from the first
    // byte, as it is (bytes that arrived, never a length announced).
    if (!request_hold_.hold(reader_->bytes_held())) {
      send(refusal_response(503));
      return;
    }
    if (state == RequestReader::State::complete) {
      dispatch();
      return;
    }
    const Clock::time_point now = Clock::now();
    count_received(now, n);
    const bool head_ended = !head_was_done && reader_->head_done();
    if (head_ended) {
      phase_ = Phase::body;
      phase_deadline_ = now + core_.limits.body_deadline;
    }
    // Its figures in the choice at the cap (listed again when it was taken
    // to be closed for a newcomer).
    core_.choice.arrived(seat_, now, n, reader_->bytes_to_come(), n == buffer_.size(),
                         reader_->head_done(), phase_deadline_);
    if (head_ended) {
      arm_next_check(now);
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
    core_.choice.finished(seat_);  // complete: never closed for a newcomer
    timer_.cancel();
    HttpRequest request = reader_->take_request();
    reader_.reset();
    // The request holds its own bytes from now on, in place of the reader's.
    request_hold_.hold_anyway(request_size(request));
    request.remote_addr = remote_addr_;
    request.received = Clock::now();
    const Route* route = core_.route_of(request);
    if (!route || route->on_io_thread) {
      std::string text = core_.answer(route, request);
      request = HttpRequest();
      request_hold_.release();
      send_text(held_answer(answer_hold_, std::move(text)));
      return;
    }
    auto job = std::make_shared<QueuedRequest>();
    // Only large bodies count against the cap of bodies in the handlers: a
    // small request runs as soon as a handler thread is free.
    const std::size_t weight = request.body.size() > kLargeBody ? request.body.size() : 0;
    const Clock::time_point deadline = request.received + core_.limits.request_budget;
    job->request = std::move(request);
    job->route = route;
    job->held = std::move(request_hold_);
    queued_ = job;
    auto self = shared_from_this();
    const bool queued = core_.handlers->try_submit(
        [self, job] {
          if (!job->claim(QueuedRequest::running)) return;  // its budget was spent waiting
          self->answer_on_handler_thread(self, *job);
        },
        weight);
    if (!queued) {
      queued_.reset();
      job->held.release();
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
      job.held.release();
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
    core_.choice.finished(seat_);  // being answered: never closed for a newcomer
    reader_.reset();
    request_hold_.release();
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
    core_.choice.lingering(seat_);  // the first to give way at the cap
    drain();
  }

  // Ends a connection whose answer is out to make room for a newcomer: what
  // its client sent meanwhile is read and dropped first, so that the close
  // is an orderly one (closing with unread bytes resets the connection, and
  // a reset can destroy an answer still on its way).
  void close_after_answer() {
    error_code ec;
    for (int i = 0; i < 16 && socket_.available(ec) > 0 && !ec; ++i) {
      socket_.read_some(asio::buffer(buffer_), ec);
    }
    close();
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
    try {
      core_.choice.leave(seat_);
    } catch (...) {
      // Left when the connection is destroyed.
    }
    if (queued_ && queued_->claim(QueuedRequest::dropped)) drop_queued();
    reader_.reset();
    out_.clear();
    out_.shrink_to_fit();
    request_hold_.release();
    answer_hold_.release();
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::unique_ptr<RequestReader> reader_;  // until the request is taken or refused
  ServerCore& core_;
  BudgetHold request_hold_;                // the request being received, then taken
  BudgetHold answer_hold_;                 // the answer being sent
  std::shared_ptr<QueuedRequest> queued_;  // waiting for or run by a handler thread
  Phase phase_ = Phase::head;
  bool timed_out_ = false;              // its deadline or its least rate was missed
  bool reading_ = false;                // a read of the request is pending
  bool evicting_ = false;               // its pending read was ended to close it for a newcomer
  int eviction_hops_ = 0;               // candidates passed over before it
  Clock::time_point phase_deadline_{};  // of the head, then of the body
  ReceiveRate rate_;  // of the request being received, from its first byte
  // Its seat in the choice at the cap; set before it starts.
  CapChoice<std::weak_ptr<Connection>>::Seat seat_ = 0;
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
  // The first context (and its thread) accepts and keeps the server's
  // timers, nothing else, so that no read, answer or trim delays an accept;
  // the others are the I/O threads of the connections.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> accept_pause;
  std::size_t next_context = 1;
  // Accepted beyond the cap, not started yet; touched on the acceptor's thread only.
  std::deque<std::shared_ptr<Connection>> parked;
  std::atomic<bool> running{false};
  // Hands memory freed after a burst back to the system: the look, on the
  // acceptor's thread, with the most open connections since the last one
  // and the decision; the trim itself on a thread of its own.
  std::unique_ptr<asio::steady_timer> trim_timer;
  std::size_t open_peak = 0;
  BurstTrim trim{kTrimDrop};
  std::unique_ptr<BackgroundTrim> trimmer;

  ~Impl() {
    for (auto& context : contexts) context->stop();
    // The handler threads finish their jobs (whose answers go nowhere now)
    // before the connections they hold are released with their contexts.
    core.handlers.reset();
    parked.clear();
    trim_timer.reset();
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
    // At the cap, a new connection gets in only in place of one that only
    // waits for its client's close after its answer, or whose request is not
    // complete; while those closed for it are still going away, at most
    // kCapOverlap more are let in.
    if (open >= cap + kCapOverlap || (open >= cap && !core.choice.any())) {
      pause_accepting(std::chrono::milliseconds(open >= cap + kCapOverlap ? 1 : 10));
      return;
    }
    asio::io_context& context = *contexts[next_context];
    next_context = next_context + 1 < contexts.size() ? next_context + 1 : 1;
    acceptor->async_accept(context, [this](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or buffers: try again shortly rather than spin.
        pause_accepting(std::chrono::milliseconds(50));
        return;
      }
      try {
        open_peak = std::max(open_peak, core.open.fetch_add(1) + 1);
        auto connection = std::make_shared<Connection>(std::move(socket), core);
        if (core.open.load() > cap && !Connection::evict_chosen(core)) {
          // Every connection got a complete request since: this one waits.
          parked.push_back(std::move(connection));
          pause_accepting(std::chrono::milliseconds(10));
          return;
        }
        start(connection);
      } catch (...) {
        // Out of memory for one more connection: it is closed with its socket.
      }
      accept();
    });
  }

  static void start(const std::shared_ptr<Connection>& connection) {
    connection->join_choice();
    asio::post(connection->socket_executor(), [connection] { connection->start(); });
  }

  // Once a period: when what the connections hold fell far from its high,
  // the free memory goes back to the system.
  void watch_memory() {
    trim_timer->expires_after(kTrimPeriod);
    trim_timer->async_wait([this](error_code ec) {
      if (ec) return;
      const std::size_t open = core.open.load();
      const std::size_t peak =
          core.budget.take_peak() + std::max(open_peak, open) * kConnectionCost;
      open_peak = open;
      if (trim.observe(peak, core.budget.used() + open * kConnectionCost)) trimmer->request();
      watch_memory();
    });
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
  m.core.handlers = std::make_unique<HandlerPool>(limits.handler_threads, limits.handler_queue,
                                                  limits.handler_body_bytes);

  const std::size_t wanted = limits.max_connections + kSpareDescriptors;
  const std::size_t allowed = raise_descriptor_limit(wanted);
  m.cap = allowed > 2 * kSpareDescriptors
              ? std::min(limits.max_connections, allowed - kSpareDescriptors)
              : std::min<std::size_t>(limits.max_connections, 16);
  if (m.cap == 0) m.cap = 1;

  for (std::size_t i = 0; i < limits.io_threads + 1; ++i) {
    m.contexts.push_back(std::make_unique<asio::io_context>(1));
    m.guards.push_back(asio::make_work_guard(*m.contexts.back()));
  }
  m.acceptor = std::make_unique<tcp::acceptor>(*m.contexts.front());
  m.accept_pause = std::make_unique<asio::steady_timer>(*m.contexts.front());
  m.trim_timer = std::make_unique<asio::steady_timer>(*m.contexts.front());
  m.trimmer = std::make_unique<BackgroundTrim>();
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
  asio::post(*m.contexts.front(), [&m] {
    m.accept();
    m.watch_memory();
  });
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

}  // namespace brisendal
