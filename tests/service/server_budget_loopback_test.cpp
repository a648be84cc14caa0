// The real binary on loopback under loads that used to add up across
// connections, each with a good client asking for the time meanwhile:
//
// - many large bodies sent slowly, and many large answers never read: the
//   service's peak memory (VmHWM) stays under 1.5 GiB, some requests get
//   503, the good client keeps getting its answers;
// - the handler threads busy with dense graphs and the queue full: the time
//   is answered within a second every time, and every complete grading
//   request is answered (grade or 503) within 31 s of its last byte;
// - one client holding more idle sockets than the connection cap, reopening
//   each one the service closes: the time still comes within a second.
//
// The sanitizer build runs the memory rows smaller and holds them to their
// answers, not to their memory (its shadow memory and quarantine say nothing
// about the service's own).
//
// The memory rows can only fill the budget when the service takes a GiB of
// bodies within the 30 s each body has: beside a whole parallel test run on
// a busy machine it cannot, and bodies get 408 instead. They run on demand,
// as docs/testing.md says:
//
//   build/tests/test_service --gtest_also_run_disabled_tests
//       --gtest_filter='ServerBudget.DISABLED_*'

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grading/grading_requests.h"
#include "http/http_exchange.h"
#include "processes/process_probes.h"

namespace brisendal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::raise_own_descriptor_limit;
using testing::ServiceProcess;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr long kPeakLimitKiB = 1536L * 1024;  // 1.5 GiB
// What the good client waits for one answer: one that does not come by then
// is a failure, however busy the machine.
constexpr int kProbeTimeoutMs = 30000;

// True when the machine runs more than twice as many threads as it has
// cores before the row begins: others' work then sets the pace, not the
// service's.
bool machine_oversubscribed() {
  double load = 0.0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
    std::fclose(f);
  }
  return load > 2.0 * std::max(1u, std::thread::hardware_concurrency());
}

// The longest the good client may wait for the time: 1 s; more where the
// figure says nothing about the service (the sanitizer build, slower by far,
// or a machine already oversubscribed by others).
double quick_answer_limit_s(bool oversubscribed) {
  if (kSanitized) return 10.0;
  return oversubscribed ? 3.0 : 1.0;
}

// The rows of this file each load the whole machine: run in parallel (ctest
// -j), they take turns, so that each measures its own load only. The lock is
// a file lock, let go when the row ends (or its process does).
class HeavyRowTurn {
 public:
  HeavyRowTurn() : fd_(::open("/tmp/brisendal-server-budget-rows.lock", O_CREAT | O_RDWR, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~HeavyRowTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeavyRowTurn(const HeavyRowTurn&) = delete;
  HeavyRowTurn& operator=(const HeavyRowTurn&) = delete;

 private:
  int fd_;
};

// A fresh service with the shipped scheme, ready on its port, started in
// this row's turn.
struct Service {
  Service() : process({"--Port=0"}) {
    port = process.wait_until_ready();
    testing::copy_shipped_scheme(process.directory());
  }
  HeavyRowTurn turn;
  ServiceProcess process;
  int port = 0;
};

// The good client: asks for the time every `every` until stopped, and keeps
// what each answer took.
class TimeProbe {
 public:
  TimeProbe(int port, std::chrono::milliseconds every)
      : thread_([this, port, every] {
          while (!stop_.load()) {
            const auto started = Clock::now();
            const auto answer = testing::raw_exchange(
                port, "GET /time HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kProbeTimeoutMs);
            const double took = std::chrono::duration<double>(Clock::now() - started).count();
            {
              std::lock_guard<std::mutex> lock(mutex_);
              seconds_.push_back(took);
              if (answer.status() != 200 || answer.body().find("\"time\"") == std::string::npos)
                ++failures_;
            }
            std::this_thread::sleep_for(every);
          }
        }) {}
  ~TimeProbe() { stop(); }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seconds_.size();
  }
  int failures() const { return failures_; }
  double slowest() const {
    return seconds_.empty() ? 0.0 : *std::max_element(seconds_.begin(), seconds_.end());
  }
  double median() const {
    if (seconds_.empty()) return 0.0;
    std::vector<double> sorted = seconds_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<double> seconds_;
  int failures_ = 0;
  std::thread thread_;
};

void report(const std::string& what, const std::string& line) {
  std::cout << what << ": " << line << "\n";
  ::testing::Test::RecordProperty(what, line);
}

// One client connection of a load driven by one poll loop.
struct Client {
  int sock = -1;
  std::size_t sent = 0;           // bytes of its request sent
  std::string answer;             // what came back so far
  bool ended = false;             // the service closed it (or it failed)
  Clock::time_point last_byte{};  // when the last byte of its request went out
  Clock::time_point answered{};   // when the first byte of the answer came
  int status() const { return answer.size() >= 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0; }
};

void make_non_blocking(int sock) { ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK); }

// Sends up to `upto` bytes of `request` on the client as far as the socket
// takes them now.
void send_some(Client& c, const std::string& request, std::size_t upto) {
  while (c.sent < upto) {
    const ssize_t n = ::send(c.sock, request.data() + c.sent, upto - c.sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      c.ended = true;
      return;
    }
    c.sent += static_cast<std::size_t>(n);
    if (c.sent == request.size()) c.last_byte = Clock::now();
  }
}

// Reads what has come on the client (everything when `all`, else the first
// bytes only, leaving the rest unread).
void receive(Client& c, bool all) {
  char buf[16384];
  while (all || c.answer.size() < 64) {
    const ssize_t n = ::recv(c.sock, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      c.ended = true;
      return;
    }
    if (n < 0) return;
    if (c.answer.empty()) c.answered = Clock::now();
    c.answer.append(buf, static_cast<std::size_t>(n));
  }
}

// Waits up to `ms` for an answer on any open client, or for room to send on
// one whose request of `request_size(i)` bytes is not all sent.
template <typename RequestSize>
void wait_for_any(const std::vector<Client>& clients, RequestSize request_size, int ms) {
  std::vector<pollfd> polls;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Client& c = clients[i];
    if (c.ended) continue;
    const bool sending = c.sent < request_size(i);
    polls.push_back({c.sock, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0});
  }
  if (!polls.empty()) ::poll(polls.data(), polls.size(), ms);
}

struct Tally {
  int ok = 0;
  int refused = 0;  // 503
  int other = 0;
  int silent = 0;
};

// The start of the first answer other than 200 and 503, for the message.
std::string first_other(const std::vector<Client>& clients) {
  for (const Client& c : clients) {
    if (c.status() != 200 && c.status() != 503) return c.answer.substr(0, 300);
  }
  return {};
}

Tally tally(const std::vector<Client>& clients) {
  Tally t;
  for (const Client& c : clients) {
    const int s = c.status();
    if (s == 200) {
      ++t.ok;
    } else if (s == 503) {
      ++t.refused;
    } else if (s == 0) {
      ++t.silent;
    } else {
      ++t.other;
    }
  }
  return t;
}

// ---------------------------------------------------------------------------
// Sums of memory

// 300 connections each announce 16 MiB - 1 KiB and send it slowly, no
// faster than over 18 s, all of it but the last bytes: bodies beyond the
// budget are refused as their bytes pass it. The clients go on as far as the
// service takes their bytes until the budget has refused and every other
// body has come that far, however long a busy machine takes (short of the
// service's 30 s for a body); the last 64 KiB of each trickle at 4 KiB a
// second meanwhile, above the least rate, so that the bodies that fit are
// still coming when the row ends. The sanitizer build reads far slower and
// still has to fill the budget within those 30 s: 72 clients (the budget
// holds 64 of these bodies, each held at its announced length once past half
// of it, so that 72 fill it after about half a GiB), slow over 6 s, so that
// the service can take their bytes from the start.
TEST(ServerBudget, DISABLED_SlowLargeBodiesStayWithinTheMemoryBudget) {
  const int kClients = kSanitized ? 72 : 300;
  const std::size_t kBody = (16u << 20) - 1024;
  constexpr std::size_t kReserve = 64u << 10;
  constexpr std::size_t kTrickle = 1024;  // every 250 ms
  raise_own_descriptor_limit(1024);
  Service service;
  const long peak_before = testing::peak_rss_kib(service.process.pid());
  TimeProbe probe(service.port, 250ms);

  const std::string request =
      "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) +
      "\r\n\r\n" + std::string(kBody, ' ');
  const std::size_t head = request.size() - kBody;
  const std::size_t all_but_last = request.size() - 1;
  const std::size_t paced = all_but_last - kReserve;  // what the pace leads to
  std::vector<Client> clients(static_cast<std::size_t>(kClients));
  std::vector<Clock::time_point> next_trickle(clients.size());
  for (Client& c : clients) {
    c.sock = testing::connect_loopback(service.port);
    make_non_blocking(c.sock);
  }
  const auto started = Clock::now();
  const auto spread = kSanitized ? 6s : 18s;
  // The first heads go out now: their bodies have 30 s.
  const auto cap = started + 28s;
  const std::size_t least_probes = kSanitized ? 4 : 11;
  bool settled = false;
  while (!settled && Clock::now() < cap) {
    const auto now = Clock::now();
    const double part = std::min(1.0, std::chrono::duration<double>(now - started) / spread);
    const std::size_t target =
        head + static_cast<std::size_t>(part * static_cast<double>(paced - head));
    bool all_paced = true;
    bool refused = false;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      if (c.ended || !c.answer.empty()) {
        refused = refused || c.status() == 503;
        continue;
      }
      receive(c, false);
      if (!c.answer.empty() || c.ended) {
        refused = refused || c.status() == 503;
        continue;
      }
      if (c.sent < paced) {
        send_some(c, request, target);
      } else if (now >= next_trickle[i]) {
        send_some(c, request, std::min(all_but_last, c.sent + kTrickle));
        next_trickle[i] = now + 250ms;
      }
      if (c.sent < paced) all_paced = false;
    }
    settled = part >= 1.0 && all_paced && refused && probe.count() >= least_probes;
    if (!settled) std::this_thread::sleep_for(20ms);
  }
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  const long peak = testing::peak_rss_kib(service.process.pid());
  for (Client& c : clients) receive(c, false);
  probe.stop();
  const Tally t = tally(clients);
  for (Client& c : clients) ::close(c.sock);

  char line[320];
  std::snprintf(line, sizeof line,
                "%d clients: %d refused 503, %d other answers, %d still sending after %.1f s; "
                "peak RSS %ld -> %ld MiB; good client %zu answers, %d failed, slowest %.3f s",
                kClients, t.refused, t.ok + t.other, t.silent, took, peak_before / 1024,
                peak / 1024, probe.count(), probe.failures(), probe.slowest());
  report("slow large bodies", line);
  EXPECT_GT(t.refused, 0) << line;
  EXPECT_GT(t.silent, 0) << line;  // the bodies that fit are still coming
  EXPECT_EQ(t.ok + t.other, 0) << line << "\n" << first_other(clients);
  if (!kSanitized) {
    EXPECT_LE(peak, kPeakLimitKiB) << line;
  }
  EXPECT_GE(probe.count(), least_probes) << line;
  EXPECT_EQ(probe.failures(), 0) << line;
}

// A valid grading request of 15 MiB whose answer is as large: the
// substitution graded against itself, with a 15 MiB member beside the ones
// the route reads.
std::string large_grading_request(std::size_t pad) {
  const std::string substitution = testing::reaction("substitution");
  testing::GradingRequest r;
  r.student = substitution;
  r.corrections = {substitution};
  std::string body = r.body();
  body.pop_back();  // the closing brace
  body += ",\n\"notes\": {\"text\": \"" + std::string(pad, 'n') + "\"}}";
  return "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// 100 connections post it and never read their answers: the answers not
// sent count against the budget with the bodies.
TEST(ServerBudget, DISABLED_UnreadLargeAnswersStayWithinTheMemoryBudget) {
  // The sanitizer build grades far slower: fewer, smaller requests, which
  // all fit in the budget.
  const int kClients = kSanitized ? 24 : 100;
  const std::size_t kPad = kSanitized ? (4u << 20) : (15u << 20);
  raise_own_descriptor_limit(1024);
  Service service;
  const long peak_before = testing::peak_rss_kib(service.process.pid());
  TimeProbe probe(service.port, 250ms);

  const std::string request = large_grading_request(kPad);
  std::vector<Client> clients(static_cast<std::size_t>(kClients));
  // The requests go out a few at a time, in order (so that each body comes
  // well within its deadline on a busy machine too): a request refused at
  // its head makes room at once. No answer is read beyond its status line;
  // each comes within 30 s of its request's last byte. The row goes on until
  // every client has its answer or 32 s passed since the last request went
  // out whole, however long sending them all takes (the cap only keeps a
  // service that stopped answering from holding the row for ever).
  constexpr int kAtOnce = 24;
  std::size_t next = 0;
  const auto started = Clock::now();
  Clock::time_point last_sent = started;
  while (Clock::now() - started < 200s) {
    int sending = 0;
    bool waiting = false;
    for (std::size_t i = 0; i < next; ++i) {
      Client& c = clients[i];
      last_sent = std::max(last_sent, c.last_byte);
      if (c.ended || !c.answer.empty()) continue;
      receive(c, false);
      if (!c.answer.empty() || c.ended) continue;
      waiting = true;
      if (c.sent < request.size()) {
        send_some(c, request, request.size());
        if (c.sent < request.size()) ++sending;
      }
    }
    if (sending < kAtOnce && next < clients.size()) {
      Client& c = clients[next++];
      c.sock = testing::connect_loopback(service.port);
      make_non_blocking(c.sock);
      send_some(c, request, request.size());
      continue;
    }
    if (next == clients.size() && (!waiting || Clock::now() - last_sent > 32s)) break;
    // Clients with an answer begun are left unread: only the others count.
    std::vector<Client> pending;
    for (std::size_t i = 0; i < next; ++i) {
      if (clients[i].answer.empty()) pending.push_back(clients[i]);
    }
    wait_for_any(
        pending, [&](std::size_t) { return request.size(); }, 10);
  }
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  const long peak = testing::peak_rss_kib(service.process.pid());
  const Tally t = tally(clients);
  // One answer read whole: as large as its request, with its grade. The
  // latest one, since the server closes an answer not sent within 30 s and
  // the first may have been begun that long ago on a busy machine.
  std::size_t whole_answer = 0;
  std::string grade;
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    Client& c = *it;
    if (c.status() != 200) continue;
    ::fcntl(c.sock, F_SETFL, ::fcntl(c.sock, F_GETFL) & ~O_NONBLOCK);
    testing::read_for(c.sock, 20000, c.answer);
    const testing::RawAnswer whole{c.answer, true};
    whole_answer = whole.body().size();
    if (whole_answer > 0) grade = testing::grade_of(whole);
    break;
  }
  probe.stop();
  for (Client& c : clients) {
    if (c.sock >= 0) ::close(c.sock);
  }

  char line[512];
  std::snprintf(line, sizeof line,
                "%d clients: %d graded, %d refused 503, %d other, %d without answer in %.1f s; "
                "peak RSS %ld -> %ld MiB; one answer %.1f MiB, grade %s; good client %zu "
                "answers, %d failed, slowest %.3f s",
                kClients, t.ok, t.refused, t.other, t.silent, took, peak_before / 1024, peak / 1024,
                static_cast<double>(whole_answer) / (1 << 20), grade.c_str(), probe.count(),
                probe.failures(), probe.slowest());
  report("unread large answers", line);
  if (!kSanitized) {
    EXPECT_GT(t.refused, 0) << line;
  }
  EXPECT_GT(t.ok, 0) << line;
  EXPECT_EQ(t.other + t.silent, 0) << line << "\n" << first_other(clients);
  EXPECT_GE(whole_answer, kPad) << line;
  EXPECT_EQ(grade, "1") << line;
  if (!kSanitized) {
    EXPECT_LE(peak, kPeakLimitKiB) << line;
  }
  EXPECT_GT(probe.count(), 3u) << line;
  EXPECT_EQ(probe.failures(), 0) << line;
}

// ---------------------------------------------------------------------------
// Busy handler threads

// 40 dense graphs keep the handler threads for seconds (up to their whole
// budget on a slow machine); more grading requests fill the queue behind
// them, and past it.
TEST(ServerBudget, TimeStaysQuickAndGradingAnswersByItsDeadlineUnderDenseGraphs) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int kDense = 40;

  const int kQueued = static_cast<int>(std::max(16u, 4 * cores)) + 1024 + 64 - kDense;
  raise_own_descriptor_limit(4096);
  Service service;
  const bool oversubscribed = machine_oversubscribed();
  const double quick = quick_answer_limit_s(oversubscribed);
  // 30 s of budget, and the time to reach the next check.
  const double deadline = kSanitized ? 45.0 : oversubscribed ? 33.0 : 31.0;
  TimeProbe probe(service.port, 200ms);

  testing::GradingRequest dense;
  dense.student = testing::dense_reaction(0);
  dense.corrections = {testing::dense_reaction(1)};
  dense.id = "\"dense\"";
  const std::string dense_body = dense.body();
  testing::GradingRequest small;
  small.student = testing::reaction("substitution");
  small.corrections = {small.student};
  const std::string small_body = small.body();
  const auto request_of = [](const std::string& body) {
    return "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const std::string dense_request = request_of(dense_body);
  const std::string small_request = request_of(small_body);

  std::vector<Client> clients(static_cast<std::size_t>(kDense + kQueued));
  std::vector<const std::string*> requests;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    requests.push_back(i < static_cast<std::size_t>(kDense) ? &dense_request : &small_request);
  }
  // The dense graphs first, whole, so that they hold the threads; then the
  // others, whole too, while they do.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (i == static_cast<std::size_t>(kDense)) std::this_thread::sleep_for(1s);
    Client& c = clients[i];
    c.sock = testing::connect_loopback(service.port);
    if (testing::send_all(c.sock, *requests[i])) {
      c.sent = requests[i]->size();
      c.last_byte = Clock::now();
    }
    make_non_blocking(c.sock);
  }
  const auto started = Clock::now();
  while (Clock::now() - started < 40s) {
    bool open = false;
    for (Client& c : clients) {
      if (c.ended) continue;
      receive(c, true);
      if (!c.ended) open = true;
    }
    if (!open) break;
    wait_for_any(
        clients, [](std::size_t) { return std::size_t{0}; }, 20);
  }
  probe.stop();
  Tally t = tally(clients);
  double latest = 0.0;  // the longest from a last byte to its answer
  int unsent = 0;
  for (Client& c : clients) {
    ::close(c.sock);
    if (c.last_byte == Clock::time_point{}) {
      ++unsent;
      continue;
    }
    if (c.answered == Clock::time_point{}) continue;
    latest = std::max(latest, std::chrono::duration<double>(c.answered - c.last_byte).count());
  }
  int budget_pages = 0;
  int queue_full = 0;
  for (const Client& c : clients) {
    if (c.status() != 503) continue;
    if (c.answer.find("EWorkBudgetExceeded") != std::string::npos) ++budget_pages;
    if (c.answer.find("\"Service Unavailable\"") != std::string::npos) ++queue_full;
  }

  char line[512];
  std::snprintf(line, sizeof line,
                "%d dense + %d queued requests: %d graded, %d budget pages, %d queue full, %d "
                "other, %d unanswered, %d unsent; longest from last byte to answer %.2f s "
                "(limit %.0f); time: %zu answers, %d failed, slowest %.3f s (limit %.0f)",
                kDense, kQueued, t.ok, budget_pages, queue_full, t.other, t.silent, unsent, latest,
                deadline, probe.count(), probe.failures(), probe.slowest(), quick);
  report("dense graphs", line);
  EXPECT_EQ(t.silent + t.other + unsent, 0) << line << "\n" << first_other(clients);
  EXPECT_GT(queue_full, 0) << line;  // the queue was full
  EXPECT_LE(latest, deadline) << line;
  EXPECT_GT(probe.count(), kSanitized ? 5u : 20u) << line;
  EXPECT_EQ(probe.failures(), 0) << line;
  EXPECT_LT(probe.slowest(), quick) << line;
}

// ---------------------------------------------------------------------------
// The connection cap

// One client keeps 4,200 idle sockets open, more than the cap of 4,096, and
// reopens each one the service closes.
TEST(ServerBudget, TimeStaysQuickWhileOneClientHoldsMoreIdleSocketsThanTheCap) {
  constexpr std::size_t kIdle = 4200;
  raise_own_descriptor_limit(kIdle + 400);
  Service service;
  const double quick = quick_answer_limit_s(machine_oversubscribed());
  std::atomic<bool> stop{false};
  std::atomic<long> reopened{0};
  std::thread holder([&] {
    std::vector<int> socks(kIdle, -1);
    const auto open_one = [&](std::size_t i) {
      const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(service.port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // in progress
      socks[i] = sock;
    };
    for (std::size_t i = 0; i < kIdle; ++i) open_one(i);
    std::vector<pollfd> polls(kIdle);
    while (!stop.load()) {
      for (std::size_t i = 0; i < kIdle; ++i) polls[i] = {socks[i], POLLIN, 0};
      if (::poll(polls.data(), polls.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < kIdle; ++i) {
        if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // A 408 or a close: reopen in its place.
        ::close(socks[i]);
        open_one(i);
        ++reopened;
      }
    }
    for (const int s : socks) ::close(s);
  });
  // The cap is reached once the service closes one of them for another.
  const auto reached_by = Clock::now() + 60s;
  while (reopened.load() == 0 && Clock::now() < reached_by) std::this_thread::sleep_for(10ms);
  // The good client asks for a while, and on until it has its answers.
  const std::size_t least_answers = kSanitized ? 2 : 10;
  TimeProbe probe(service.port, 300ms);
  const auto least_end = Clock::now() + (kSanitized ? 15s : 12s);
  const auto cap = least_end + 60s;
  while (Clock::now() < cap && (Clock::now() < least_end || probe.count() < least_answers)) {
    std::this_thread::sleep_for(20ms);
  }
  probe.stop();
  stop = true;
  holder.join();

  char line[256];
  std::snprintf(line, sizeof line,
                "%zu idle sockets, %ld reopened; time: %zu answers, %d failed, median %.3f s, "
                "slowest %.3f s",
                kIdle, reopened.load(), probe.count(), probe.failures(), probe.median(),
                probe.slowest());
  report("idle sockets beyond the cap", line);
  EXPECT_GT(reopened.load(), 0) << line;  // the cap was reached
  EXPECT_GE(probe.count(), kSanitized ? 2u : 10u) << line;
  EXPECT_EQ(probe.failures(), 0) << line;
  EXPECT_LT(probe.median(), quick) << line;
}

}  // namespace
}  // namespace brisendal
