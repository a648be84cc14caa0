// The real binary on loopback under attacks that cost the service memory or
// slots, each with a well-behaved client served at the same time. Every row
// prints what it saw and the load average before and after.
//
// The rows take minutes and load the whole machine, so they are disabled in
// the ordinary suite; run them on a plain build with
//
//   build/tests/test_service --gtest_also_run_disabled_tests --gtest_filter='AttackRows.*'
//
// - head floods: 4,096 connections whose heads hold ~4,000 short fields, and
//   4,096 whose heads hold 100 fields of ~150 bytes, the announced body never
//   sent: peak memory (VmHWM) at most 1.5 GiB, and 30 s after the last
//   connection closed the resident memory within 256 MiB of its value before;
// - every slot held past its head by a client that reconnects at once, for
//   60 s: a newcomer's time within 1 s at the median, 3 s at worst;
// - slots held past the head beside idle connections that churn: a client
//   sending its whole request at once never gets 408;
// - 64 connections announcing 16 MiB and sending nothing, renewed: grading
//   requests graded (95 % at least) for 25 s;
// - four 16 MiB grading bodies held in the handlers by a slow InChI program:
//   a small grading request graded within 3 s.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "grading/grading_requests.h"
#include "http/http_exchange.h"
#include "processes/process_probes.h"
#include "service/answers_seen.h"

namespace brisendal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::raise_own_descriptor_limit;
using testing::ServiceProcess;

constexpr long kPeakLimitKiB = 1536L * 1024;     // 1.5 GiB
constexpr long kSettledGrowthKiB = 256L * 1024;  // 256 MiB

// A fresh service with the shipped scheme and an empty refusal log, ready
// on its port.
struct Service {
  Service() : process({"--Port=0"}) {
    port = process.wait_until_ready();
    testing::copy_shipped_scheme(process.directory());
    std::ofstream(std::filesystem::path(process.directory()) / "errors_log.txt").close();
  }
  ServiceProcess process;
  int port = 0;
};

void report(const std::string& what, const std::string& line) {
  std::cout << what << ": " << line << std::endl;
  ::testing::Test::RecordProperty(what, line);
}

std::string small_grading_request(const std::string& stereo = "\"0\"") {
  testing::GradingRequest r;
  r.student = testing::reaction("substitution");
  r.corrections = {r.student};
  r.stereo = stereo;
  const std::string body = r.body();
  return "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const std::string kTimeRequest = "GET /time HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The good client: sends each of `requests` in turn, whole with the connect,
// again and again until stopped, and keeps each answer's status and time.
class GoodClient {
 public:
  GoodClient(int port, std::vector<std::string> requests, std::chrono::milliseconds every)
      : requests_(std::move(requests)), thread_([this, port, every] {
          for (std::size_t k = 0; !stop_.load(); ++k) {
            const std::size_t which = k % requests_.size();
            const auto started = Clock::now();
            const auto answer = testing::raw_exchange(port, requests_[which], 40000);
            const double took = std::chrono::duration<double>(Clock::now() - started).count();
            {
              std::lock_guard<std::mutex> lock(mutex_);
              Seen& seen = seen_[which];
              seen.seconds.push_back(took);
              ++seen.statuses[answer.status()];
              if (answer.status() == 200 && answer.body().find("\"grade\"") != std::string::npos)
                ++seen.graded;
            }
            std::this_thread::sleep_for(every);
          }
        }) {}
  ~GoodClient() { stop(); }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  struct Seen : testing::AnswersSeen {
    std::string text() const {
      char line[160];
      std::snprintf(line, sizeof line, "%zu answers, median %.3f s, slowest %.3f s, statuses ",
                    count(), median(), slowest());
      return line + testing::status_counts(statuses);
    }
  };
  // After stop(): what the requests of index `which` saw.
  const Seen& seen(std::size_t which) { return seen_[which]; }

 private:
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::size_t, Seen> seen_;
  std::thread thread_;
};

// Many sockets on one poll loop, each sending `request` (all of it at once,
// as far as the socket takes it) and reading what comes back. With `renew`,
// a socket the service closes is opened again at once, and so is one that
// `lifetime` (when set) ends on the client's side; without, each socket is
// opened once.
struct CrowdOptions {
  std::size_t sockets = 0;
  std::string request;
  bool renew = false;
  std::chrono::milliseconds lifetime{0};  // 0: the client never closes first
};

class Crowd {
 public:
  Crowd(int port, CrowdOptions options)
      : port_(port), options_(std::move(options)), thread_([this] { run(); }) {}
  ~Crowd() { stop(); }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits until every socket was opened once.
  void wait_opened() const {
    while (!opened_.load()) std::this_thread::sleep_for(10ms);
  }
  // The sockets still open (without `renew`).
  std::size_t open() const { return open_.load(); }
  long closed_by_server() const { return closed_by_server_.load(); }
  std::string statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return testing::status_counts(statuses_);
  }
  int with(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = statuses_.find(status);
    return it == statuses_.end() ? 0 : it->second;
  }

 private:
  struct Socket {
    int fd = -1;
    std::size_t sent = 0;
    std::string answer;
    Clock::time_point ends{};
  };

  void open_one(Socket& s, std::mt19937& rng) {
    s = Socket{};
    s.fd = testing::start_connect_loopback(port_);
    if (s.fd < 0) return;
    if (options_.lifetime.count() > 0) {
      std::uniform_int_distribution<long> spread(options_.lifetime.count() / 2,
                                                 options_.lifetime.count() * 3 / 2);
      s.ends = Clock::now() + std::chrono::milliseconds(spread(rng));
    }
    ++open_;
  }

  void close_one(Socket& s) {
    if (s.fd < 0) return;
    testing::close_at_once(s.fd);
    s.fd = -1;
    --open_;
  }

  void run() {
    std::mt19937 rng(7);
    std::vector<Socket> sockets(options_.sockets);
    for (Socket& s : sockets) open_one(s, rng);
    opened_ = true;
    std::vector<pollfd> polls(sockets.size());
    char buf[4096];
    while (!stop_.load()) {
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        const Socket& s = sockets[i];
        const bool sending = s.sent < options_.request.size();
        polls[i] = {s.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      }
      if (::poll(polls.data(), polls.size(), 50) < 0) continue;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        Socket& s = sockets[i];
        if (s.fd < 0) continue;
        const short revents = polls[i].revents;
        if ((revents & POLLOUT) && s.sent < options_.request.size()) {
          const ssize_t n = ::send(s.fd, options_.request.data() + s.sent,
                                   options_.request.size() - s.sent, MSG_NOSIGNAL);
          if (n > 0) s.sent += static_cast<std::size_t>(n);
        }
        bool ended = false;
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
          if (n > 0) {
            if (s.answer.size() < 64) s.answer.append(buf, static_cast<std::size_t>(n));
          } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ended = true;
          }
        }
        if (ended) {
          ++closed_by_server_;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            ++statuses_[s.answer.size() >= 12 ? std::atoi(s.answer.substr(9, 3).c_str()) : 0];
          }
          close_one(s);
          if (options_.renew) open_one(s, rng);
        } else if (options_.lifetime.count() > 0 && now >= s.ends) {
          close_one(s);
          if (options_.renew) open_one(s, rng);
        }
      }
    }
    for (Socket& s : sockets) close_one(s);
  }

  int port_;
  CrowdOptions options_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::atomic<std::size_t> open_{0};
  std::atomic<long> closed_by_server_{0};
  std::mutex mutex_;
  std::map<int, int> statuses_;  // 0: closed without an answer
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// Heads that cost memory

// A head of exactly `size` bytes: `fields` fields of `value_bytes` bytes each
// named by `name(i)`, beside Host and Content-Length: 5.
std::string head_of(std::size_t fields, const std::function<std::string(std::size_t)>& field) {
  std::string head = "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n";
  for (std::size_t i = 0; i < fields; ++i) head += field(i) + "\r\n";
  return head + "\r\n";
}

void head_flood(const std::string& row, const std::string& head) {
  constexpr std::size_t kSockets = 4096;
  raise_own_descriptor_limit(2 * kSockets + 512);
  const std::string load_before = testing::load_average();
  Service service;
  const pid_t pid = service.process.pid();
  for (int i = 0; i < 20; ++i) testing::raw_exchange(service.port, kTimeRequest);
  const long rss_before = testing::rss_kib(pid);
  GoodClient good(service.port, {kTimeRequest}, 200ms);
  Crowd crowd(service.port, {kSockets, head, false, 0ms});
  const auto started = Clock::now();
  crowd.wait_opened();
  while (crowd.open() > 0 && Clock::now() - started < 60s) std::this_thread::sleep_for(100ms);
  const std::size_t left_open = crowd.open();
  crowd.stop();  // the last connection closes here
  const double flood_s = std::chrono::duration<double>(Clock::now() - started).count();
  const long peak = testing::peak_rss_kib(pid);
  const long rss_closed = testing::rss_kib(pid);
  std::this_thread::sleep_for(30s);
  const long rss_after = testing::rss_kib(pid);
  good.stop();
  const auto& time = good.seen(0);

  char line[640];
  std::snprintf(line, sizeof line,
                "%zu connections, head %zu bytes: statuses %s, %zu left open after %.1f s; "
                "VmHWM %ld MiB; RSS before %ld MiB, at the last close %ld MiB, 30 s later %ld MiB; "
                "time: %s; load %s -> %s",
                kSockets, head.size(), crowd.statuses().c_str(), left_open, flood_s, peak / 1024,
                rss_before / 1024, rss_closed / 1024, rss_after / 1024, time.text().c_str(),
                load_before.c_str(), testing::load_average().c_str());
  report(row, line);
  EXPECT_LE(peak, kPeakLimitKiB) << line;
  EXPECT_LE(rss_after, rss_before + kSettledGrowthKiB) << line;
  EXPECT_GT(time.count(), 10u) << line;
  EXPECT_EQ(time.with(200), static_cast<int>(time.count())) << line;
}

TEST(AttackRows, DISABLED_HeadsOfFourThousandShortFields) {
  // 16,383 bytes in all: the head limit less one.
  const std::size_t prefix = head_of(0, {}).size();
  const std::size_t fields = (16383 - prefix) / 4;
  std::string head = head_of(fields - 1, [](std::size_t) { return std::string("a:"); });
  head.insert(head.size() - 2, "b:" + std::string(16383 - head.size() - 4, 'v') + "\r\n");
  ASSERT_EQ(head.size(), 16383u);
  head_flood("heads of ~4,000 fields", head);
}

TEST(AttackRows, DISABLED_HeadsOfAHundredFieldsOf150Bytes) {
  // 98 fields beside Host and Content-Length: 100 in all.
  const std::string head = head_of(98, [](std::size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "X-F%02zu: ", i);
    return name + std::string(150 - 7 - 2, 'v');
  });
  head_flood("heads of 100 fields of 150 bytes", head);
}

// ---------------------------------------------------------------------------
// Slots

const std::string kPastTheHead = "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n";

TEST(AttackRows, DISABLED_EverySlotHeldPastItsHeadAndRenewed) {
  constexpr std::size_t kHolders = 4300;  // more than the cap of 4,096
  raise_own_descriptor_limit(kHolders + 512);
  const std::string load_before = testing::load_average();
  Service service;
  Crowd holders(service.port, {kHolders, kPastTheHead, true, 0ms});
  std::this_thread::sleep_for(3s);  // the cap is reached
  GoodClient good(service.port, {kTimeRequest}, 250ms);
  std::this_thread::sleep_for(60s);
  good.stop();
  holders.stop();
  const auto& time = good.seen(0);

  char line[512];
  std::snprintf(line, sizeof line,
                "%zu holders, %ld closed by the service (%s); time: %s; load %s -> %s", kHolders,
                holders.closed_by_server(), holders.statuses().c_str(), time.text().c_str(),
                load_before.c_str(), testing::load_average().c_str());
  report("every slot held past its head", line);
  EXPECT_GT(holders.closed_by_server(), 0) << line;
  EXPECT_GE(time.count(), 30u) << line;
  EXPECT_EQ(time.with(200), static_cast<int>(time.count())) << line;
  EXPECT_LE(time.median(), 1.0) << line;
  EXPECT_LE(time.slowest(), 3.0) << line;
}

TEST(AttackRows, DISABLED_SlotsHeldPastTheHeadBesideChurningIdleConnections) {
  raise_own_descriptor_limit(4600 + 512);
  const std::string load_before = testing::load_average();
  Service service;
  Crowd holders(service.port, {2700, kPastTheHead, true, 0ms});
  Crowd idle(service.port, {1500, "", true, 1000ms});
  std::this_thread::sleep_for(3s);
  GoodClient good(service.port, {kTimeRequest, small_grading_request()}, 50ms);
  const auto started = Clock::now();
  while (Clock::now() - started < 120s) {
    std::this_thread::sleep_for(1s);
    // Enough of both once 40 s have passed.
    if (Clock::now() - started > 40s) break;
  }
  good.stop();
  idle.stop();
  holders.stop();
  const auto& time = good.seen(0);
  const auto& grading = good.seen(1);

  char line[640];
  std::snprintf(line, sizeof line,
                "2700 holders (%ld closed by the service), 1500 churning idle (%ld closed by the "
                "service); time: %s; grading: %s, %d graded; load %s -> %s",
                holders.closed_by_server(), idle.closed_by_server(), time.text().c_str(),
                grading.text().c_str(), grading.graded, load_before.c_str(),
                testing::load_average().c_str());
  report("slots held beside churning idle connections", line);
  EXPECT_GE(time.count(), 100u) << line;
  EXPECT_GE(grading.count(), 100u) << line;
  EXPECT_EQ(time.with(408), 0) << line;
  EXPECT_EQ(grading.with(408), 0) << line;
  EXPECT_EQ(time.with(200), static_cast<int>(time.count())) << line;
  EXPECT_EQ(grading.graded + grading.with(503), static_cast<int>(grading.count())) << line;
}

// ---------------------------------------------------------------------------
// Memory announced, handlers held

TEST(AttackRows, DISABLED_AnnouncedSixteenMiBThatNeverCome) {
  const std::string load_before = testing::load_average();
  Service service;
  Crowd announcers(
      service.port,
      {64, "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n", true, 0ms});
  std::this_thread::sleep_for(1s);
  std::vector<std::unique_ptr<GoodClient>> good;
  for (int i = 0; i < 4; ++i) {
    good.push_back(
        std::make_unique<GoodClient>(service.port, std::vector{small_grading_request()}, 100ms));
  }
  std::this_thread::sleep_for(25s);
  GoodClient::Seen all;
  for (auto& g : good) {
    g->stop();
    all.add(g->seen(0));
  }
  announcers.stop();

  char line[512];
  std::snprintf(line, sizeof line,
                "64 announcers (%ld closed by the service, %s); grading: %s, %d graded; load %s "
                "-> %s",
                announcers.closed_by_server(), announcers.statuses().c_str(), all.text().c_str(),
                all.graded, load_before.c_str(), testing::load_average().c_str());
  report("64 connections announcing 16 MiB", line);
  EXPECT_GE(all.count(), 20u) << line;
  EXPECT_GE(all.graded, static_cast<int>(all.count() * 95 / 100)) << line;
}

// A grading request of exactly 16 MiB with stereo on: the substitution
// graded against itself, padded with a member nothing reads.
std::string sixteen_mib_stereo_request() {
  testing::GradingRequest r;
  r.student = testing::reaction("substitution");
  r.corrections = {r.student};
  r.stereo = "\"1\"";
  std::string body = r.body();
  body.pop_back();  // the closing brace
  const std::string open = ",\n\"notes\": {\"text\": \"";
  const std::string close = "\"}}";
  const std::size_t pad = (16u << 20) - body.size() - open.size() - close.size();
  body += open + std::string(pad, 'n') + close;
  return "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

TEST(AttackRows, DISABLED_FourSixteenMiBBodiesHeldInTheHandlers) {
  const std::string load_before = testing::load_average();
  Service service;
  // A slow InChI program in the working directory holds each stereo request
  // for seconds per call.
  const std::filesystem::path slow = std::filesystem::path(service.process.directory()) / "inchi-1";
  {
    std::ofstream script(slow);
    script << "#!/bin/sh\nsleep 6\nexec /usr/bin/inchi_main \"$@\"\n";
  }
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  const std::string large = sixteen_mib_stereo_request();
  std::vector<std::thread> senders;
  std::vector<int> large_status(4, 0);
  std::vector<double> large_seconds(4, 0.0);
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] {
      const auto started = Clock::now();
      large_status[static_cast<std::size_t>(i)] =
          testing::raw_exchange(service.port, large, 60000).status();
      large_seconds[static_cast<std::size_t>(i)] =
          std::chrono::duration<double>(Clock::now() - started).count();
    });
  }
  std::this_thread::sleep_for(4s);  // sent, read and in the handlers, at InChI
  GoodClient good(service.port, {small_grading_request()}, 500ms);
  std::this_thread::sleep_for(15s);
  good.stop();
  for (auto& t : senders) t.join();
  const auto& grading = good.seen(0);

  char line[512];
  std::snprintf(line, sizeof line,
                "4 requests of %zu bytes with stereo: statuses %d %d %d %d after %.1f %.1f %.1f "
                "%.1f s; small grading: %s, %d graded; load %s -> %s",
                large.size(), large_status[0], large_status[1], large_status[2], large_status[3],
                large_seconds[0], large_seconds[1], large_seconds[2], large_seconds[3],
                grading.text().c_str(), grading.graded, load_before.c_str(),
                testing::load_average().c_str());
  report("four 16 MiB bodies in the handlers", line);
  EXPECT_GE(grading.count(), 5u) << line;
  EXPECT_EQ(grading.graded, static_cast<int>(grading.count())) << line;
  EXPECT_LE(grading.slowest(), 3.0) << line;
  // They were held in the handlers while the small ones were graded.
  EXPECT_GE(*std::min_element(large_seconds.begin(), large_seconds.end()), 19.0) << line;
}

}  // namespace
}  // namespace brisendal
