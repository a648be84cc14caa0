// The real binary on loopback under floods that hold slots at the connection
// cap or load every part of the front end at once, with well-behaved clients
// repeated in a loop for the whole flood. Every row prints what it saw and
// the load average before and after.
//
// The rows take minutes and load the whole machine, so they are disabled in
// the ordinary suite; run them on a plain build with
//
//   build/tests/test_service --gtest_also_run_disabled_tests --gtest_filter='FloodRows.*'
//
// (BRISENDAL_SERVICE=/path/to/other/brisendal runs them against another build.)
//
// - the newest byte at a cap of 16 (the service under a descriptor limit of
//   300): V, whose last byte is the newest of all, is never the one closed;
// - 4,800 tricklers at 1.13 KiB/s announcing 16 MiB, reconnecting, 60 s:
//   every well-behaved client at least 95 % graded, /time p99 under 0.5 s;
// - the same tricklers announcing 12 KB: one send, a body 0.05 s after its
//   head and 100 B every 0.02 s at least 95 % graded, /time p99 under 0.5 s;
// - every flood at once (long heads trickled, large bodies at full speed,
//   8 MiB grading requests back to back), 45 s: /time p99 under 1 s and worst
//   under 2 s, every grading request answered, peak memory reported.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grading/grading_requests.h"
#include "http/eviction_trial.h"
#include "http/http_exchange.h"
#include "processes/process_probes.h"
#include "service/answers_seen.h"

namespace brisendal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::ServiceProcess;

// The binary of this build, or the one BRISENDAL_SERVICE names.
std::string service_binary() {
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

void report(const std::string& what, const std::string& line) {
  std::cout << what << ": " << line << std::endl;
  ::testing::Test::RecordProperty(what, line);
}

std::string post(const std::string& body) {
  return "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The example grading document, padded to `size` bytes (when larger) with a
// member nothing reads.
std::string example_body(std::size_t size = 0) {
  std::string body = testing::read_file(std::filesystem::path(BRISENDAL_SOURCEDIR) / "examples" /
                                        "substitution-request.json");
  if (size <= body.size()) return body;
  const std::size_t close = body.rfind('}');
  const std::string open = ",\n\"notes\": {\"text\": \"";
  const std::string end = "\"}\n}\n";
  const std::size_t pad = size - close - open.size() - end.size();
  return body.substr(0, close) + open + std::string(pad, 'n') + end;
}

const std::string kTime = "GET /time HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// ---------------------------------------------------------------------------
// Attackers: many sockets on a few poll loops

// Each socket sends `head` with the connect, then `piece` every `every`
// (every time the socket takes more when `every` is 0) until `body` bytes
// followed the head, and reconnects at once when the service closes it.
struct CrowdOptions {
  std::size_t sockets = 0;
  std::string head;
  std::string piece;
  std::chrono::milliseconds every{100};
  std::size_t body = 0;  // bytes after the head; 0: pieces without end
  std::size_t threads = 4;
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
  };

  void open(Socket& s) {
    s = Socket{};
    s.fd = testing::start_connect_loopback(port_);
    if (s.fd < 0) return;
    s.opened = Clock::now();
    s.out = options_.head;
    queue_piece(s);
    s.next = s.opened + options_.every;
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

  void ended(Socket& s) {
    ++closed_;
    life_us_ +=
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s.opened).count();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++statuses_[s.answer.size() >= 12 ? std::atoi(s.answer.substr(9, 3).c_str()) : 0];
    }
    close(s);
    open(s);
  }

  void run(std::size_t count) {
    std::vector<Socket> sockets(count);
    for (Socket& s : sockets) open(s);
    std::vector<pollfd> polls(count);
    char buf[4096];
    const bool fast = options_.every.count() == 0;
    while (!stop_.load()) {
      const auto now = Clock::now();
      for (std::size_t i = 0; i < count; ++i) {
        Socket& s = sockets[i];
        if (s.fd < 0) open(s);
        if (fast ? s.out.empty() : now >= s.next) {
          queue_piece(s);
          s.next = now + options_.every;
        }
        polls[i] = {s.fd, static_cast<short>(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0};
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
  std::atomic<long> life_us_{0};
  std::atomic<long> sent_{0};
  std::mutex mutex_;
  std::map<int, int> statuses_;  // 0: closed without an answer
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------
// Well-behaved clients: one request in steps, again and again

// One step of a request: wait `after` (from the previous step), then send.
struct Step {
  std::chrono::milliseconds after{0};
  std::string bytes;
};

// `text` cut into pieces of `size` bytes, one every `every`.
std::vector<Step> in_pieces(const std::string& text, std::size_t size,
                            std::chrono::milliseconds every) {
  std::vector<Step> steps;
  for (std::size_t at = 0; at < text.size(); at += size) {
    steps.push_back({at == 0 ? 0ms : every, text.substr(at, size)});
  }
  return steps;
}

// The head of `request` at once, its body `pause` later.
std::vector<Step> head_then_body(const std::string& request, std::chrono::milliseconds pause) {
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
    for (const Step& step : steps_) {
      if (step.after.count() > 0) std::this_thread::sleep_for(step.after);
      if (!testing::send_all(sock, step.bytes)) break;
    }
    std::string answer;
    testing::read_for(sock, 60000, answer);
    ::close(sock);
    const testing::RawAnswer raw{answer, true};
    seen_.seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    ++seen_.statuses[raw.status()];
    if (raw.status() == 200 && raw.body().find(mark_) != std::string::npos) ++seen_.graded;
  }

  std::string name_;
  std::vector<Step> steps_;
  std::string mark_;
  std::atomic<bool> stop_{false};
  Seen seen_;
  std::thread thread_;
};

std::string load_line(const std::string& before) {
  return "load " + before + " -> " + testing::load_average();
}

// ---------------------------------------------------------------------------
// The newest byte at a cap of 16

TEST(FloodRows, DISABLED_NewestByteKeepsItsSlotAtACapOfSixteen) {
  const std::string load_before = testing::load_average();
  int v_closed = 0, one_other_closed = 0, answered = 0;
  constexpr int kTrials = 20;
  for (int trial = 0; trial < kTrials; ++trial) {
    Service service({"--nofile=300:300"});
    const testing::EvictionTrial t = testing::newest_byte_trial(service.port);
    v_closed += t.v != 200;
    one_other_closed += t.others_closed == 1 && t.closed_status == 408;
    answered += t.newcomer == 200 && t.others_answered == 14;
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "V closed in %d of %d trials; one of the 15 others closed (408) in %d; the "
                "newcomer and the 14 others answered in %d; %s",
                v_closed, kTrials, one_other_closed, answered, load_line(load_before).c_str());
  report("newest byte at a cap of 16", line);
  EXPECT_EQ(v_closed, 0) << line;
  EXPECT_EQ(one_other_closed, kTrials) << line;
}

// ---------------------------------------------------------------------------
// Tricklers beside well-behaved clients

std::vector<std::unique_ptr<Client>> well_behaved(int port) {
  const std::string example = post(example_body());
  const std::string twelve_kb = post(example_body(12000 - 80));
  std::vector<std::unique_ptr<Client>> clients;
  auto add = [&](const char* name, std::vector<Step> steps, std::chrono::milliseconds every,
                 const char* mark = "\"grade\"") {
    clients.push_back(std::make_unique<Client>(name, port, std::move(steps), every, mark));
  };
  add("one send", {{0ms, example}}, 0ms);
  add("body 0.05 s after the head", head_then_body(example, 50ms), 0ms);
  add("body 0.15 s after the head", head_then_body(example, 150ms), 0ms);
  add("body 0.5 s after the head", head_then_body(example, 500ms), 0ms);
  add("12 KB, 100 B every 0.02 s", in_pieces(twelve_kb, 100, 20ms), 0ms);
  add("12 KB, 250 B every 0.05 s", in_pieces(twelve_kb, 250, 50ms), 0ms);
  add("12 KB, 500 B every 0.1 s", in_pieces(twelve_kb, 500, 100ms), 0ms);
  add("12 KB, 1,250 B every 0.25 s", in_pieces(twelve_kb, 1250, 250ms), 0ms);
  add("/time every 0.5 s", {{0ms, kTime}}, 500ms, "\"time\"");
  return clients;
}

// Runs the tricklers announcing `announced` bytes for 60 s beside the
// well-behaved clients; checks the rows named in `required` (by index of
// well_behaved) at 95 % graded and /time's p99.
void trickle_flood(const std::string& row, std::size_t announced,
                   const std::vector<std::size_t>& required) {
  constexpr std::size_t kAttackers = 4800;
  testing::raise_own_descriptor_limit(kAttackers + 1024);
  const std::string load_before = testing::load_average();
  Service service;
  const std::string head =
      "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(announced) +
      "\r\n\r\n";
  Crowd attackers(service.port, {kAttackers, head, std::string(113, 'a'), 100ms, announced, 4});
  std::this_thread::sleep_for(3s);  // the cap is reached
  const long closed_before = attackers.closed();
  const long sent_before = attackers.bytes_sent();
  auto clients = well_behaved(service.port);
  const auto started = Clock::now();
  std::this_thread::sleep_for(60s);
  const double span = std::chrono::duration<double>(Clock::now() - started).count();
  for (auto& c : clients) c->stop();
  const long evictions = attackers.closed() - closed_before;
  const long upload = attackers.bytes_sent() - sent_before;
  attackers.stop();

  char head_line[320];
  std::snprintf(head_line, sizeof head_line,
                "%zu attackers announcing %zu B at 113 B every 0.1 s: %.0f closed a second, "
                "mean life %.2f s, upload %.1f MB/s, statuses %s; %s",
                kAttackers, announced, static_cast<double>(evictions) / span,
                attackers.mean_life_s(), static_cast<double>(upload) / span / 1e6,
                attackers.statuses().c_str(), load_line(load_before).c_str());
  report(row, head_line);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Client& c = *clients[i];
    report(row + ", " + c.name(), c.seen().text());
    const bool is_required = std::find(required.begin(), required.end(), i) != required.end();
    if (is_required) {
      EXPECT_GE(c.seen().count(), 5u) << c.name();
      EXPECT_GE(c.seen().graded * 100, static_cast<int>(c.seen().count()) * 95)
          << c.name() << ": " << c.seen().text() << "; " << head_line;
    }
  }
  const Seen& time = clients.back()->seen();
  EXPECT_LT(time.quantile(0.99), 0.5) << time.text() << "; " << head_line;
}

TEST(FloodRows, DISABLED_TricklersOfSixteenMiBBesideWellBehavedClients) {
  trickle_flood("16 MiB tricklers", 16u << 20, {0, 1, 2, 3, 4, 5, 6, 7, 8});
}

TEST(FloodRows, DISABLED_TricklersOfTwelveKBBesideWellBehavedClients) {
  trickle_flood("12 KB tricklers", 12000, {0, 1, 4, 8});
}

// ---------------------------------------------------------------------------
// Every flood at once

TEST(FloodRows, DISABLED_EveryFloodAtOnce) {
  testing::raise_own_descriptor_limit(4000 + 1024);
  const std::string load_before = testing::load_average();
  Service service;
  const pid_t pid = service.process.pid();
  const std::size_t large_body = 15u * (1u << 20) + (1u << 19);  // 15.5 MiB
  Crowd heads(service.port, {4000, "POST /veskacgr HTTP/1.1\r\nHost: x\r\n",
                             "X-Long: " + std::string(103, 'h') + "\r\n", 100ms, 0, 4});
  Crowd bodies(service.port, {60,
                              "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                  std::to_string(large_body) + "\r\n\r\n",
                              std::string(64 * 1024, 'b'), 0ms, large_body, 1});
  const std::string eight_mib = post(example_body(8u << 20));
  std::vector<std::unique_ptr<Client>> large;
  for (int i = 0; i < 6; ++i) {
    large.push_back(std::make_unique<Client>("8 MiB grading", service.port,
                                             std::vector<Step>{{0ms, eight_mib}}, 0ms));
  }
  Client example("example grading", service.port, {{0ms, post(example_body())}}, 0ms);
  Client time("/time every 0.5 s", service.port, {{0ms, kTime}}, 500ms, "\"time\"");
  std::this_thread::sleep_for(45s);
  time.stop();
  example.stop();
  Seen all_large;
  for (auto& c : large) {
    c->stop();
    const Seen& seen = c->seen();
    all_large.add(seen);
  }
  const long peak = testing::peak_rss_kib(pid);
  bodies.stop();
  heads.stop();

  char line[640];
  std::snprintf(line, sizeof line,
                "4,000 head tricklers (%ld closed, %s), 60 bodies of 15.5 MiB at full speed (%ld "
                "closed, %s, %.0f MB sent), 6 senders of 8 MiB; VmHWM %ld MiB against a budget of "
                "1,024 MiB; %s",
                heads.closed(), heads.statuses().c_str(), bodies.closed(),
                bodies.statuses().c_str(), static_cast<double>(bodies.bytes_sent()) / 1e6,
                peak / 1024, load_line(load_before).c_str());
  report("every flood at once", line);
  report("every flood at once, /time", time.seen().text());
  report("every flood at once, example grading", example.seen().text());
  report("every flood at once, 8 MiB grading", all_large.text());
  EXPECT_LT(time.seen().quantile(0.99), 1.0) << time.seen().text() << "; " << line;
  EXPECT_LT(time.seen().quantile(1.0), 2.0) << time.seen().text() << "; " << line;
  EXPECT_EQ(time.seen().with(200), static_cast<int>(time.seen().count()));
  EXPECT_EQ(example.seen().with(0), 0) << example.seen().text();
  EXPECT_EQ(all_large.with(0), 0) << all_large.text();
}

}  // namespace
}  // namespace brisendal
