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
//
// The rows of clients that try to game the choice at the cap are in
// server_cap_rows_test.cpp, in the same suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/eviction_trial.h"
#include "service/flood_rows.h"

namespace brisendal {
namespace {

using namespace flood_rows;
using namespace std::chrono_literals;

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
