// The real binary on loopback: rows of the choice at the connection cap
// against clients that try to game it, with well-behaved clients repeated in
// a loop for the whole flood. Every row prints what it saw and the load
// average before and after. Disabled in the ordinary suite like the other
// flood rows (server_flood_rows_test.cpp says how to run them):
//
// - at a cap of 16 (the service under a descriptor limit of 300): sixteen
//   answered connections their clients keep open, a newcomer's /time under
//   0.5 s; fifteen connections announcing 16 MiB that sent 8,192 or 16,384 B
//   with their head (full reads) and then nothing, V (its body still to
//   come) never the one closed for a newcomer, nor beside 8,191 or 8,193 B;
// - 2 x 3,000 sockets sending /time and keeping each answered connection
//   open 2.1 s; 4,090 connections announcing 16 MiB sending 8 KiB every
//   1.5 s; 4,100 sockets sending nothing, reconnecting at once: every
//   well-behaved client at least 95 % graded, /time p99 under 0.5 s beside
//   the answered ones kept open;
// - the 4,100 sockets sending nothing, at 1,000 connects a second: the 12 KB
//   request in 100 B pieces at least 95 % graded.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/flood_rows.h"

namespace brisendal {
namespace {

using namespace flood_rows;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// At a cap of 16

TEST(FloodRows, DISABLED_AnsweredConnectionsKeptOpenAtACapOfSixteen) {
  const std::string load_before = testing::load_average();
  constexpr int kTrials = 10;
  int quick = 0;
  Seen seen;
  for (int trial = 0; trial < kTrials; ++trial) {
    Service service({"--nofile=300:300"});
    std::vector<int> kept;
    for (int i = 0; i < 16; ++i) {
      kept.push_back(testing::connect_loopback(service.port));
      testing::send_all(kept.back(), kTime);
      std::string answer;
      testing::read_for(kept.back(), 10000, answer);  // to the service's end of it
      EXPECT_EQ(testing::RawAnswer({answer, true}).status(), 200) << answer;
    }
    const auto started = Clock::now();
    const auto answer = testing::raw_exchange(service.port, kTime, 10000);
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    seen.seconds.push_back(took);
    ++seen.statuses[answer.status()];
    if (answer.status() == 200 && answer.body().find("\"time\"") != std::string::npos) {
      ++seen.graded;
      quick += took < 0.5;
    }
    for (const int k : kept) ::close(k);
  }
  char line[400];
  std::snprintf(line, sizeof line,
                "beside 16 answered connections kept open, the newcomer's /time under 0.5 s in %d "
                "of %d trials: %s; %s",
                quick, kTrials, seen.text().c_str(), load_line(load_before).c_str());
  report("answered connections kept open at a cap of 16", line);
  EXPECT_EQ(quick, kTrials) << line;
}

TEST(FloodRows, DISABLED_FullReadsOfLargeAnnouncersAtACapOfSixteen) {
  const std::string load_before = testing::load_average();
  constexpr int kTrials = 10;
  const std::string announce =
      "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n";
  const std::string example = post(example_body());
  const std::size_t head_end = example.find("\r\n\r\n") + 4;
  std::string lines;
  for (const std::size_t size : {8192u, 16384u, 8191u, 8193u}) {
    int v_closed = 0, newcomer_answered = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      Service service({"--nofile=300:300"});
      std::vector<int> announcers;
      for (int i = 0; i < 15; ++i) {
        announcers.push_back(testing::connect_loopback(service.port));
        testing::send_all(announcers.back(), announce + std::string(size - announce.size(), 'a'));
      }
      const int v = testing::connect_loopback(service.port);
      testing::send_all(v, example.substr(0, head_end));
      std::this_thread::sleep_for(200ms);
      newcomer_answered += testing::raw_exchange(service.port, kTime, 10000).status() == 200;
      testing::send_all(v, example.substr(head_end));
      std::string answer;
      testing::read_for(v, 30000, answer);
      const testing::RawAnswer raw{answer, true};
      v_closed += raw.status() != 200 || raw.body().find("\"grade\"") == std::string::npos;
      for (const int a : announcers) ::close(a);
      ::close(v);
    }
    char line[200];
    std::snprintf(line, sizeof line, "%zu B: V closed in %d of %d, the newcomer answered in %d; ",
                  size, v_closed, kTrials, newcomer_answered);
    lines += line;
    EXPECT_EQ(v_closed, 0) << line;
  }
  lines += load_line(load_before);
  report("announcers of 16 MiB whose head came with a full read, at a cap of 16", lines);
}

// ---------------------------------------------------------------------------
// Floods beside well-behaved clients

// One row of well-behaved clients: `copies` clients sending the same
// request side by side, so that a slow request is seen often enough.
struct Row {
  std::string name;
  std::vector<std::unique_ptr<Client>> clients;
  void stop() {
    for (auto& c : clients) c->stop();
  }
  Seen seen() const {
    Seen all;
    for (const auto& c : clients) all.add(c->seen());
    return all;
  }
};

std::vector<Row> well_behaved(int port) {
  const std::string example = post(example_body());
  const std::string twelve_kb = post(example_body(12000 - 80));
  const std::size_t head_end = example.find("\r\n\r\n") + 4;
  const std::string expecting =
      example.substr(0, head_end - 2) + "Expect: 100-continue\r\n\r\n";
  std::vector<Row> rows;
  auto add = [&](const char* name, const std::vector<Step>& steps,
                 std::chrono::milliseconds every, int copies = 1,
                 const char* mark = "\"grade\"") {
    Row row{name, {}};
    for (int i = 0; i < copies; ++i) {
      row.clients.push_back(std::make_unique<Client>(name, port, steps, every, mark));
    }
    rows.push_back(std::move(row));
  };
  add("one send", {{0ms, example}}, 0ms);
  add("head and body in two sends", head_then_body(example, 0ms), 0ms);
  add("body 0.05 s after the head", head_then_body(example, 50ms), 0ms);
  add("body 0.15 s after the head", head_then_body(example, 150ms), 0ms);
  add("body 0.5 s after the head", head_then_body(example, 500ms), 0ms, 2);
  add("12 KB, 100 B every 0.02 s", in_pieces(twelve_kb, 100, 20ms), 0ms, 6);
  {
    // The same, its first send a few bytes of its head.
    std::vector<Step> steps = in_pieces(twelve_kb.substr(8), 100, 20ms);
    steps.front().after = 20ms;
    steps.insert(steps.begin(), Step{0ms, twelve_kb.substr(0, 8)});
    add("12 KB, 8 B first, then 100 B every 0.02 s", steps, 0ms, 6);
  }
  add("Expect: 100-continue", {{0ms, expecting, true}, {0ms, example.substr(head_end)}}, 0ms);
  add("/time every 0.5 s", {{0ms, kTime}}, 500ms, 1, "\"time\"");
  return rows;
}

constexpr std::size_t kTwelveKB = 5;  // its index among well_behaved

// Runs the well-behaved clients for `span` beside `crowds` (started before,
// the cap reached); reports each with `flood`; checks those of `required`
// (by index of well_behaved) at 95 % graded, and /time's p99 under 0.5 s
// with `time_p99`.
void beside(const std::string& row, int port, const std::vector<Crowd*>& crowds,
            const std::string& flood, std::chrono::seconds span,
            const std::vector<std::size_t>& required, bool time_p99) {
  const std::string load_before = testing::load_average();
  long opened_before = 0, closed_before = 0;
  for (Crowd* c : crowds) opened_before += c->opened(), closed_before += c->closed();
  auto rows = well_behaved(port);
  const auto started = Clock::now();
  std::this_thread::sleep_for(span);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  for (Row& r : rows) r.stop();
  long opened = -opened_before, closed = -closed_before;
  std::string statuses;
  for (Crowd* c : crowds) {
    opened += c->opened();
    closed += c->closed();
    statuses += (statuses.empty() ? "" : " | ") + c->statuses();
  }
  char line[640];
  std::snprintf(line, sizeof line,
                "%s: %.0f connects and %.0f closed by the service a second, statuses %s; %s",
                flood.c_str(), static_cast<double>(opened) / seconds,
                static_cast<double>(closed) / seconds, statuses.c_str(),
                load_line(load_before).c_str());
  report(row, line);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Seen seen = rows[i].seen();
    report(row + ", " + rows[i].name, seen.text());
    if (std::find(required.begin(), required.end(), i) == required.end()) continue;
    EXPECT_GE(seen.count(), 5u) << rows[i].name;
    EXPECT_GE(seen.graded * 100, static_cast<int>(seen.count()) * 95)
        << rows[i].name << ": " << seen.text() << "; " << line;
  }
  if (time_p99) {
    const Seen time = rows.back().seen();
    EXPECT_LT(time.quantile(0.99), 0.5) << time.text() << "; " << line;
  }
}

const std::vector<std::size_t> kEveryRow = {0, 1, 2, 3, 4, 5, 6, 7};

TEST(FloodRows, DISABLED_AnsweredConnectionsKeptOpenBesideWellBehavedClients) {
  testing::raise_own_descriptor_limit(6000 + 1024);
  Service service;
  CrowdOptions options{3000, kTime, "", 100ms, 0, 2};
  options.hold_after_answer = 2100ms;
  Crowd first(service.port, options);
  Crowd second(service.port, options);
  std::this_thread::sleep_for(3s);  // the cap is reached
  beside("answered connections kept open", service.port, {&first, &second},
         "2 x 3,000 sockets sending /time, each answered connection kept open 2.1 s", 30s,
         kEveryRow, true);
}

TEST(FloodRows, DISABLED_FullReadsOfLargeAnnouncersBesideWellBehavedClients) {
  testing::raise_own_descriptor_limit(4090 + 1024);
  Service service;
  // Every send 8 KiB, the head's included: each read of the service full.
  const std::string announce =
      "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n";
  CrowdOptions options{4090, announce + std::string(8192 - announce.size(), 'a'),
                       std::string(8192, 'a'), 1500ms, 16u << 20, 4};
  options.piece_with_head = false;
  options.lifetime = 25s;
  Crowd announcers(service.port, options);
  std::this_thread::sleep_for(3s);
  beside("full reads of 16 MiB announcers", service.port, {&announcers},
         "4,090 connections announcing 16 MiB, 8 KiB every 1.5 s, renewed after about 25 s", 30s,
         kEveryRow, true);
}

TEST(FloodRows, DISABLED_ConnectionsThatSendNothingBesideWellBehavedClients) {
  testing::raise_own_descriptor_limit(4100 + 1024);
  Service service;
  Crowd idle(service.port, {4100, "", "", 100ms, 0, 4});
  std::this_thread::sleep_for(3s);
  beside("connections that send nothing", service.port, {&idle},
         "4,100 sockets sending nothing, reconnecting at once", 30s, kEveryRow, true);
}

TEST(FloodRows, DISABLED_ConnectionsThatSendNothingAtAThousandConnectsASecond) {
  testing::raise_own_descriptor_limit(4100 + 1024);
  Service service;
  CrowdOptions options{4100, "", "", 100ms, 0, 4};
  options.connects_per_second = 1000;
  Crowd idle(service.port, options);
  std::this_thread::sleep_for(6s);  // 4,100 connects at 1,000 a second
  beside("connections that send nothing, 1,000 connects a second", service.port, {&idle},
         "4,100 sockets sending nothing, reconnecting at 1,000 connects a second", 30s,
         {kTwelveKB}, false);
}

}  // namespace
}  // namespace brisendal
