#pragma once

// Test helpers of the flood rows against the real binary: the service in a
// scratch directory, crowds of attacking sockets on a few poll loops, and
// well-behaved clients that send one request in steps, again and again, and
// keep what they saw of their answers.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "grading/grading_requests.h"
#include "http/http_exchange.h"
#include "processes/process_probes.h"
#include "service/answers_seen.h"

namespace brisendal::flood_rows {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::ServiceProcess;

// The binary of this build, or the one BRISENDAL_SERVICE names.
inline std::string service_binary() {
  const char* chosen = std::getenv("BRISENDAL_SERVICE");
  return chosen && *chosen ? chosen : BRISENDAL_BINARY;
}

// A fresh service with the shipped scheme and an empty refusal log, ready on
// its port; `prefix` runs it under another program (prlimit).
struct Service {
  explicit Service(std::vector<std::string> prefix = {})
      : process(arguments(prefix), {}, prefix.empty() ? service_binary() : "/usr/bin/prlimit") {
    testing::copy_shipped_scheme(process.directory());
    std::ofstream(std::filesystem::path(process.directory()) / "errors_log.txt").close();
    port = process.wait_until_ready();
    process.drain_output();
  }
  static std::vector<std::string> arguments(std::vector<std::string> prefix) {
    if (!prefix.empty()) prefix.push_back(service_binary());
    prefix.push_back("--Port=0");
    return prefix;
  }
  ServiceProcess process;
  int port = 0;
};

inline void report(const std::string& what, const std::string& line) {
  std::cout << what << ": " << line << std::endl;
  ::testing::Test::RecordProperty(what, line);
}

inline std::string post(const std::string& body) {
  return "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The example grading document, padded to `size` bytes (when larger) with a
// member nothing reads.
inline std::string example_body(std::size_t size = 0) {
  std::string body = testing::read_file(std::filesystem::path(BRISENDAL_SOURCEDIR) / "examples" /
                                        "substitution-request.json");
  if (size <= body.size()) return body;
  const std::size_t close = body.rfind('}');
  const std::string open = ",\n\"notes\": {\"text\": \"";
  const std::string end = "\"}\n}\n";
  const std::size_t pad = size - close - open.size() - end.size();
  return body.substr(0, close) + open + std::string(pad, 'n') + end;
}

inline const std::string kTime = "GET /time HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// ---------------------------------------------------------------------------
// Attackers: many sockets on a few poll loops

// Each socket sends `head` with the connect (and a first piece with it
// unless `piece_with_head` is false), then `piece` every `every` (every time
// the socket takes more when `every` is 0) until `body` bytes followed the
// head, and reconnects at once when the service closes it; with
// `hold_after_answer`, it keeps its socket that long after the first bytes of
// its answer (whenever the service closes it), then reconnects; with
// `lifetime`, it reconnects after a life between 0.9 and 1.1 times that;
// with `connects_per_second`, all its sockets together connect at most that
// often.
struct CrowdOptions {
  std::size_t sockets = 0;
  std::string head;
  std::string piece;
  std::chrono::milliseconds every{100};
  std::size_t body = 0;  // bytes after the head; 0: pieces without end
  std::size_t threads = 4;
  bool piece_with_head = true;
  std::chrono::milliseconds hold_after_answer{0};
  std::chrono::milliseconds lifetime{0};
  double connects_per_second = 0;
};

class Crowd {
 public:
  explicit Crowd(int port, CrowdOptions options) : port_(port), options_(std::move(options)) {
    for (std::size_t t = 0; t < options_.threads; ++t) {
      const std::size_t share =
          options_.sockets / options_.threads + (t < options_.sockets % options_.threads ? 1 : 0);
      threads_.emplace_back([this, share] { run(share); });
    }
  }
  ~Crowd() { stop(); }
  void stop() {
    stop_ = true;
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  long closed() const { return closed_.load(); }
  long opened() const { return opened_.load(); }
  double mean_life_s() const {
    const long n = closed_.load();
    return n ? static_cast<double>(life_us_.load()) / 1e6 / static_cast<double>(n) : 0.0;
  }
  long bytes_sent() const { return sent_.load(); }
  std::string statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return testing::status_counts(statuses_);
  }

 private:
  struct Socket {
    int fd = -1;
    std::string out;       // what waits to be sent
    std::size_t body = 0;  // body bytes queued so far
    std::string answer;
    Clock::time_point opened{};
    Clock::time_point next{};
    Clock::time_point ends = Clock::time_point::max();  // closed by the client then
    bool hung_up = false;  // by the service, while the client holds on
  };

  // Connects as far as the rate of connects lets it (the thread's share of
  // `connects_per_second`); false when the socket must wait.
  bool open(Socket& s, std::mt19937& rng, double& allowance, Clock::time_point& refilled) {
    if (options_.connects_per_second > 0) {
      const auto now = Clock::now();
      const double share = options_.connects_per_second / static_cast<double>(options_.threads);
      allowance = std::min(share / 10 + 1,
                           allowance + share * std::chrono::duration<double>(now - refilled).count());
      refilled = now;
      if (allowance < 1) return false;
      allowance -= 1;
    }
    s = Socket{};
    s.fd = testing::start_connect_loopback(port_);
    if (s.fd < 0) return false;
    ++opened_;
    s.opened = Clock::now();
    s.out = options_.head;
    if (options_.piece_with_head) queue_piece(s);
    s.next = s.opened + options_.every;
    if (options_.lifetime.count() > 0) {
      std::uniform_int_distribution<long> spread(options_.lifetime.count() * 9 / 10,
                                                 options_.lifetime.count() * 11 / 10);
      s.ends = s.opened + std::chrono::milliseconds(spread(rng));
    }
    return true;
  }

  void queue_piece(Socket& s) {
    if (options_.body > 0 && s.body >= options_.body) return;
    std::size_t n = options_.piece.size();
    if (options_.body > 0) n = std::min(n, options_.body - s.body);
    s.out.append(options_.piece, 0, n);
    s.body += n;
  }

  void close(Socket& s) {
    if (s.fd < 0) return;
    testing::close_at_once(s.fd);
    s.fd = -1;
  }

  // Closed by the service: counted, and reconnected unless the client holds
  // on to its socket after the answer.
  void ended(Socket& s) {
    ++closed_;
    life_us_ +=
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s.opened).count();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++statuses_[s.answer.size() >= 12 ? std::atoi(s.answer.substr(9, 3).c_str()) : 0];
    }
    if (options_.hold_after_answer.count() > 0 && !s.answer.empty()) {
      s.hung_up = true;
      return;
    }
    close(s);
  }

  void run(std::size_t count) {
    std::mt19937 rng(static_cast<unsigned>(count));
    double allowance = 0;
    Clock::time_point refilled = Clock::now();
    std::vector<Socket> sockets(count);
    for (Socket& s : sockets) open(s, rng, allowance, refilled);
    std::vector<pollfd> polls(count);
    char buf[4096];
    const bool fast = options_.every.count() == 0;
    while (!stop_.load()) {
      const auto now = Clock::now();
      for (std::size_t i = 0; i < count; ++i) {
        Socket& s = sockets[i];
        if (s.fd >= 0 && now >= s.ends) close(s);
        if (s.fd < 0) open(s, rng, allowance, refilled);
        if (fast ? s.out.empty() : now >= s.next) {
          queue_piece(s);
          s.next = now + options_.every;
        }
        // A socket not open yet, or one the service hung up on while the
        // client holds it, is left out of the poll (negative).
        const int fd = s.fd < 0 || s.hung_up ? -1 : s.fd;
        polls[i] = {fd, static_cast<short>(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0};
      }
      if (::poll(polls.data(), polls.size(), fast ? 5 : 10) < 0) continue;
      for (std::size_t i = 0; i < count; ++i) {
        Socket& s = sockets[i];
        const short revents = polls[i].revents;
        if ((revents & POLLOUT) && !s.out.empty()) {
          const ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL);
          if (n > 0) {
            s.out.erase(0, static_cast<std::size_t>(n));
            sent_ += n;
          }
        }
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
          if (n > 0) {
            if (s.answer.empty() && options_.hold_after_answer.count() > 0) {
              s.ends = Clock::now() + options_.hold_after_answer;
            }
            if (s.answer.size() < 64) s.answer.append(buf, static_cast<std::size_t>(n));
          } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ended(s);
          }
        }
      }
    }
    for (Socket& s : sockets) close(s);
  }

  int port_;
  CrowdOptions options_;
  std::atomic<bool> stop_{false};
  std::atomic<long> closed_{0};
  std::atomic<long> opened_{0};
  std::atomic<long> life_us_{0};
  std::atomic<long> sent_{0};
  std::mutex mutex_;
  std::map<int, int> statuses_;  // 0: closed without an answer
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------
// Well-behaved clients: one request in steps, again and again

// One step of a request: wait `after` (from the previous step), then send;
// with `await_continue`, then wait up to 1 s for an interim 100 Continue (as
// curl does before the body of a request with Expect: 100-continue).
struct Step {
  std::chrono::milliseconds after{0};
  std::string bytes;
  bool await_continue = false;
};

// `text` cut into pieces of `size` bytes, one every `every`.
inline std::vector<Step> in_pieces(const std::string& text, std::size_t size,
                            std::chrono::milliseconds every) {
  std::vector<Step> steps;
  for (std::size_t at = 0; at < text.size(); at += size) {
    steps.push_back({at == 0 ? 0ms : every, text.substr(at, size)});
  }
  return steps;
}

// The head of `request` at once, its body `pause` later.
inline std::vector<Step> head_then_body(const std::string& request, std::chrono::milliseconds pause) {
  const std::size_t end = request.find("\r\n\r\n") + 4;
  return {{0ms, request.substr(0, end)}, {pause, request.substr(end)}};
}

struct Seen : testing::AnswersSeen {
  std::string text() const {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%d of %zu graded, p50 %.3f p90 %.3f p99 %.3f worst %.3f s (slowest connect "
                  "%.3f s),",
                  graded, count(), quantile(0.5), quantile(0.9), quantile(0.99), quantile(1.0),
                  slowest_connect);
    return line + (" " + testing::status_counts(statuses));
  }
};

class Client {
 public:
  // `steps` of one request on a connection of its own, the answer read to
  // its end, then `every` before the next; a 200 answer holding `mark` counts
  // as graded.
  Client(std::string name, int port, std::vector<Step> steps, std::chrono::milliseconds every,
         std::string mark = "\"grade\"")
      : name_(std::move(name)),
        steps_(std::move(steps)),
        mark_(std::move(mark)),
        thread_([this, port, every] {
          while (!stop_.load()) {
            once(port);
            std::this_thread::sleep_for(every);
          }
        }) {}
  ~Client() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::string& name() const { return name_; }
  // After stop().
  const Seen& seen() const { return seen_; }

 private:
  void once(int port) {
    const auto started = Clock::now();
    const int sock = testing::connect_loopback(port);
    seen_.slowest_connect = std::max(seen_.slowest_connect,
                                     std::chrono::duration<double>(Clock::now() - started).count());
    std::string answer;  // what came before the final answer's wait
    bool closed = false;
    for (const Step& step : steps_) {
      if (step.after.count() > 0) std::this_thread::sleep_for(step.after);
      if (!testing::send_all(sock, step.bytes)) break;
      if (step.await_continue) closed = await_continue(sock, answer);
      if (closed) break;
    }
    if (!closed) testing::read_for(sock, 60000, answer);
    ::close(sock);
    const testing::RawAnswer raw{answer, true};
    seen_.seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    ++seen_.statuses[raw.status()];
    if (raw.status() == 200 && raw.body().find(mark_) != std::string::npos) ++seen_.graded;
  }

  // Waits up to 1 s for an interim 100 Continue and drops it from `text`,
  // which keeps whatever else came; true when the service closed meanwhile.
  static bool await_continue(int sock, std::string& text) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const auto until = Clock::now() + 1s;
    char buf[4096];
    while (text.size() < interim.size() && text.compare(0, text.size(), interim, 0, text.size()) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{sock, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
      if (n <= 0) return true;
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (text.compare(0, interim.size(), interim) == 0) text.erase(0, interim.size());
    return false;
  }

  std::string name_;
  std::vector<Step> steps_;
  std::string mark_;
  std::atomic<bool> stop_{false};
  Seen seen_;
  std::thread thread_;
};

inline std::string load_line(const std::string& before) {
  return "load " + before + " -> " + testing::load_average();
}

}  // namespace brisendal::flood_rows
