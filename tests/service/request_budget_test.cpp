// Hostile grading requests against the real binary, one fresh service per
// request: each row names the generator of its body, the size it is made at
// and its limits, and every run reports the peak resident memory (VmHWM)
// above the idle service and the time the answer took.
//
// - empty blocks: one reaction of one real component and thousands of empty
//   reactant and product blocks; memory stays under 25 times the body plus
//   32 MiB, and doubling the body at most doubles memory and time.
// - dense graph: 255 atoms and 999 random bonds, ten corrections; the answer
//   comes by the request's work budget (30 s), as its grade or as the 503
//   page of a spent budget.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "http_exchange.h"
#include "service/json_document.h"
#include "service/json_writer.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using testing::ServiceProcess;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

// The sanitizer build's service keeps freed memory in quarantine and pads
// every block: its memory is reported, not held to the limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimits = false;
#else
constexpr bool kMemoryLimits = true;
#endif

// ---------------------------------------------------------------------------
// Generators

// A molfile of n carbon atoms (atom i mapped i) with the given bonds.
std::string molfile(int n, const std::vector<std::pair<int, int>>& bonds) {
  std::string m = "\n  hostile\n\n";
  char line[128];
  std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", n,
                static_cast<int>(bonds.size()));
  m += line;
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0%3d  0  0\n",
                  1.5 * i, 0.0, 0.0, i);
    m += line;
  }
  for (const auto& [a, b] : bonds) {
    std::snprintf(line, sizeof line, "%3d%3d  1  0  0  0  0\n", a, b);
    m += line;
  }
  return m + "M  END\n";
}

std::string request_body(const std::string& student, const std::vector<std::string>& corrections) {
  std::string out = "{\"student\": {\"mol\": " + json_quoted(student) +
                    "}, \"corectopt\": {\"nbmol\": " + std::to_string(corrections.size()) +
                    "}, \"correction\": {";
  for (std::size_t i = 0; i < corrections.size(); ++i) {
    if (i) out += ", ";
    out += "\"mol_" + std::to_string(i + 1) + "\": " + json_quoted(corrections[i]);
  }
  return out +
         "}, \"scaffold\": {\"scaffold\": \"\"}, \"stereoopt\": {\"opt\": \"0\"}, \"attemptid\": "
         "{\"id\": "
         "\"hostile\"}}";
}

// Ethane on both sides, then n - 1 empty blocks on each side; the answer and
// its one correction are this reaction.
std::string empty_blocks(int n) {
  const std::string ethane = "$MOL\n" + molfile(2, {{1, 2}});
  const std::string empty = "$MOL\n" + molfile(0, {});
  std::string rxn = "$RXN\n\n  hostile\n\n" + std::to_string(n) + " " + std::to_string(n) + "\n";
  rxn.reserve(rxn.size() + 2 * (ethane.size() + static_cast<std::size_t>(n) * empty.size()));
  for (int side = 0; side < 2; ++side) {
    rxn += ethane;
    for (int i = 1; i < n; ++i) rxn += empty;
  }
  return request_body(rxn, {rxn});
}

// A random graph of 255 carbon atoms and 999 bonds as an unchanged reaction.
std::string dense_reaction(unsigned seed) {
  constexpr int kAtoms = 255;
  constexpr std::size_t kBonds = 999;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> atom(1, kAtoms);
  std::set<std::pair<int, int>> bonds;
  while (bonds.size() < kBonds) {
    const int a = atom(rng);
    const int b = atom(rng);
    if (a != b) bonds.insert({std::min(a, b), std::max(a, b)});
  }
  const std::string mol = molfile(kAtoms, {bonds.begin(), bonds.end()});
  return "$RXN\n\n  hostile\n\n  1  1\n$MOL\n" + mol + "$MOL\n" + mol;
}

// The student's dense graph and `corrections` other ones.
std::string dense_graph(int corrections) {
  std::vector<std::string> refs;
  for (int i = 1; i <= corrections; ++i) refs.push_back(dense_reaction(static_cast<unsigned>(i)));
  return request_body(dense_reaction(0), refs);
}

// ---------------------------------------------------------------------------
// One run against a fresh service

struct RunResult {
  std::size_t body_bytes = 0;
  double rss_above_idle = 0;  // bytes
  double seconds = 0;
  int status = 0;
  std::string grade;  // "" when the answer has none
  std::string body;
};

long vm_hwm_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

RunResult run_once(const std::string& body, int answer_within_s) {
  ServiceProcess service({"--Port=0"});
  const int port = service.wait_until_ready();
  fs::copy_file(fs::path(BRISENDAL_SOURCEDIR) / "run" / "t0t3l2u4FCUR.xml",
                fs::path(service.directory()) / "t0t3l2u4FCUR.xml");
  const long idle = vm_hwm_kib(service.pid());
  const std::string request = "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto start = Clock::now();
  const testing::RawAnswer answer = testing::raw_exchange(port, request, answer_within_s * 1000);
  RunResult run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = vm_hwm_kib(service.pid());
  run.body_bytes = body.size();
  run.rss_above_idle = static_cast<double>(peak - idle) * 1024.0;
  run.status = answer.status();
  run.body = answer.body();
  if (const auto doc = JsonDocument::try_parse(run.body)) {
    if (const JsonNode* g = doc->find("student/grade")) run.grade = g->value_text();
  }
  return run;
}

std::string describe(const char* row, int size, const RunResult& r) {
  char line[256];
  std::snprintf(line, sizeof line,
                "%-12s size %6d: body %6.2f MiB, peak RSS +%7.1f MiB, %6.2f s, status %d%s%s", row,
                size, static_cast<double>(r.body_bytes) / kMiB, r.rss_above_idle / kMiB, r.seconds,
                r.status, r.grade.empty() ? "" : ", grade ", r.grade.c_str());
  return line;
}

// ---------------------------------------------------------------------------
// The table

struct Row {
  const char* name;
  std::function<std::string(int)> generator;
  int size;                  // the generator's parameter
  double rss_per_body_byte;  // memory limit: this many bytes per body byte ...
  double rss_slack_bytes;    // ... plus this
  bool doubled;              // also run at twice the size: memory and time at most double
  int answer_within_s;       // the answer must have come by then
  std::set<int> statuses;    // the answers the row accepts
  const char* grade;         // the grade of a 200 answer ("" = any)
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << " at size " << row.size; }

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"empty-blocks", empty_blocks, 8000, 25.0, 32 * kMiB, true, 120, {200}, "1"},
      // 30 s of work, the time to answer and to reach the next check.
      {"dense-graph", dense_graph, 10, 0.0, 0.0, false, 33, {200, 503}, ""},
  };
  return table;
}

void check_limits(const Row& row, int size, const RunResult& r) {
  const std::string what = describe(row.name, size, r);
  std::cout << what << "\n";
  ASSERT_EQ(row.statuses.count(r.status), 1u) << what << "\n" << r.body.substr(0, 400);
  if (r.status == 200 && *row.grade) {
    EXPECT_EQ(r.grade, row.grade) << what;
  }
  if (r.status == 503) {
    EXPECT_NE(r.body.find("EWorkBudgetExceeded"), std::string::npos) << what;
    EXPECT_NE(r.body.find("The request needed more work than the service allows"),
              std::string::npos)
        << what;
  }
  EXPECT_LE(r.seconds, row.answer_within_s) << what;
  if (kMemoryLimits && row.rss_per_body_byte > 0) {
    EXPECT_LE(r.rss_above_idle,
              row.rss_per_body_byte * static_cast<double>(r.body_bytes) + row.rss_slack_bytes)
        << what;
  }
}

class RequestBudget : public ::testing::TestWithParam<Row> {};

TEST_P(RequestBudget, HostileRequestStaysWithinItsMemoryAndTime) {
  const Row& row = GetParam();
  const RunResult once = run_once(row.generator(row.size), row.answer_within_s);
  check_limits(row, row.size, once);
  if (!row.doubled) return;
  const RunResult twice = run_once(row.generator(2 * row.size), row.answer_within_s);
  check_limits(row, 2 * row.size, twice);
  // Twice the body: at most twice the memory and the time, with slack for
  // noise (8 MiB; a quarter more and 2 s: the machine may be busy).
  EXPECT_GT(twice.body_bytes, once.body_bytes * 19 / 10);
  if (kMemoryLimits) {
    EXPECT_LE(twice.rss_above_idle, 2.0 * once.rss_above_idle + 8 * kMiB)
        << describe(row.name, 2 * row.size, twice);
  }
  EXPECT_LE(twice.seconds, 2.5 * once.seconds + 2.0) << describe(row.name, 2 * row.size, twice);
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, RequestBudget, ::testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace brisendal
