// Hostile grading requests against the real binary, one fresh service per
// request. Each row of the table names the generator of its body, the size
// it is made at, its limits and the answers it accepts; every run prints its
// peak resident memory above the idle service (VmHWM) and its time.
//
// - corrections: thousands of corrections, each bringing fragments no other
//   has; the vocabulary grows with the request, each vector must still cost
//   only the fragments of its structure.
// - empty blocks: one reaction of one real component and thousands of empty
//   reactant and product blocks (few enough that their one message to the
//   Indigo pool stays within its 10 s on a busy machine).
// - JSON array: megabytes of zeros; the tree costs a few tens of bytes per
//   token, and the request fails for want of its members.
// - dense graph: 255 atoms and 999 random bonds, ten corrections; the answer
//   comes by the request's work budget (30 s), as its grade or as the 503
//   page of a spent budget.
// - deep nesting: the example request with one more member, millions of
//   zeros in arrays 500 deep; refused as it is read, at the 65th level.
// - wide nesting: the same with the member's arrays as deep as a request may
//   go (64 levels, the root counted); it is read and graded, and its answer,
//   with a line of 64 TABs per zero, is refused before it is rendered.
//
// All but the dense graph run at their size and at twice it: memory stays
// under 25 times the body plus 32 MiB, and doubling the body at most doubles
// memory. After each request the service must still answer. That doubling
// the body at most doubles the processor time spent holds on a quiet machine
// only (a busy one stretches one run's processor time and not the other's):
// those rows are disabled in the ordinary suite; run them with
//
//   build/tests/test_service --gtest_also_run_disabled_tests
//       --gtest_filter='Rows/HostileRequest.DISABLED_*'
// Beside the table: a hanging InChI program must not hold the request for
// ever, and a long attempt id still grades.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "grading/grading_requests.h"
#include "http/http_exchange.h"
#include "processes/process_probes.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using testing::GradingRequest;
using testing::ServiceProcess;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

// The sanitizer's shadow memory, quarantine and padding say nothing about the
// service's own memory: the sanitizer build reports memory but does not hold
// a row to its memory limits. It also runs several times slower: some rows
// run smaller there, and those are not held to the time of their doubled run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// ---------------------------------------------------------------------------
// Generators

// A two-atom molecule, as a reactant and unchanged as a product, whose atom
// labels and bond order come from `i`: 80 labels (10 elements, 8 charge
// codes) make 3,240 pairs, times three bond orders, so every correction of
// the row brings fragments no other has.
std::string pair_reaction(int i) {
  static const char* const elements[] = {"C", "N", "O", "S", "P", "Si", "B", "Se", "As", "Ge"};
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < 80; ++a) {
    for (int b = a; b < 80; ++b) pairs.emplace_back(a, b);
  }
  const auto [a, b] = pairs[static_cast<std::size_t>(i / 3) % pairs.size()];
  const int order = 1 + i % 3;
  char text[512];
  std::string mol = "\n  b\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n";
  int k = 0;
  for (const int label : {a, b}) {
    std::snprintf(text, sizeof text, "%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0%3d  0  0\n",
                  1.5 * k, 0.0, 0.0, elements[label % 10], label / 10, k + 1);
    mol += text;
    ++k;
  }
  std::snprintf(text, sizeof text, "  1  2%3d  0  0  0  0\nM  END\n", order);
  mol += text;
  return "$RXN\n\n  b\n\n  1  1\n$MOL\n" + mol + "$MOL\n" + mol;
}

// The answer pair_reaction(0) and `n` corrections pair_reaction(1..n).
std::string corrections(int n) {
  GradingRequest r;
  r.student = pair_reaction(0);
  r.id = "\"t\"";
  for (int i = 1; i <= n; ++i) r.corrections.push_back(pair_reaction(i));
  return r.body();
}

// Ethane on both sides, then n - 1 empty blocks on each side; the answer and
// its one correction are this reaction.
std::string empty_blocks(int n) {
  const std::string ethane = "$MOL\n" + testing::molfile(2, {{1, 2}});
  const std::string empty = "$MOL\n" + testing::molfile(0, {});
  std::string rxn = "$RXN\n\n  hostile\n\n" + std::to_string(n) + " " + std::to_string(n) + "\n";
  rxn.reserve(rxn.size() + 2 * (ethane.size() + static_cast<std::size_t>(n) * empty.size()));
  for (int side = 0; side < 2; ++side) {
    rxn += ethane;
    for (int i = 1; i < n; ++i) rxn += empty;
  }
  GradingRequest r;
  r.student = rxn;
  r.corrections = {rxn};
  r.id = "\"hostile\"";
  return r.body();
}

// A JSON array of `mib` MiB of zeros.
std::string json_array(int mib) {
  const std::size_t n = (static_cast<std::size_t>(mib) << 20) / 2;
  std::string text = "[";
  text.reserve(2 * n + 1);
  for (std::size_t i = 0; i < n; ++i) text += i ? ",0" : "0";
  return text + "]";
}

// The example request with the member "extra" first: `thousands` thousand
// zeros in arrays nested `levels` deep.
std::string example_with_nested_zeros(int thousands, int levels) {
  const std::size_t n = static_cast<std::size_t>(thousands) * 1000;
  std::string member = "\"extra\": " + std::string(static_cast<std::size_t>(levels), '[');
  member.reserve(member.size() + 2 * n + static_cast<std::size_t>(levels) + 2);
  for (std::size_t i = 0; i < n; ++i) member += i ? ",0" : "0";
  member += std::string(static_cast<std::size_t>(levels), ']') + ",\n";
  std::string body =
      testing::read_file(fs::path(BRISENDAL_SOURCEDIR) / "examples" / "substitution-request.json");
  return body.insert(body.find('{') + 1, member);
}

std::string deep_nesting(int thousands) { return example_with_nested_zeros(thousands, 500); }

// 63 levels of the member's arrays under the root: 64 in all.
std::string wide_nesting(int thousands) { return example_with_nested_zeros(thousands, 63); }

// The student's dense graph and `n` other ones as its corrections.
std::string dense_graph(int n) {
  GradingRequest r;
  r.student = testing::dense_reaction(0);
  r.id = "\"hostile\"";
  for (int i = 1; i <= n; ++i)
    r.corrections.push_back(testing::dense_reaction(static_cast<unsigned>(i)));
  return r.body();
}

// The substitution with the stereo factor on.
std::string substitution_body(const std::string& id) {
  const std::string sub = testing::reaction("substitution");
  GradingRequest r;
  r.student = sub;
  r.corrections = {sub};
  r.stereo = "\"1\"";
  r.id = id;
  return r.body();
}

// ---------------------------------------------------------------------------
// One request against a fresh service

struct RowRun {
  testing::RawAnswer answer;
  double body_bytes = 0;
  double rss_bytes = 0;  // peak above the idle service
  double seconds = 0;
  double cpu_seconds = 0;  // of the service and its worker processes
  bool alive_after = false;  // the service answered a request after this one
};

// A fresh service in its own scratch directory with the scheme file; the
// test may add files to the directory before it sends its one request, and
// look at what is left while the service still runs.
class RowService {
 public:
  RowService() : service_({"--Port=0"}) {
    port_ = service_.wait_until_ready();
    testing::copy_shipped_scheme(directory());
  }
  fs::path directory() const { return service_.directory(); }
  pid_t pid() const { return service_.pid(); }

  // Sends `body` and prints the run's figures under the name `what`.
  RowRun send(const std::string& what, const std::string& body, int answer_within_s = 60) {
    const long idle = testing::peak_rss_kib(pid());
    const std::string request =
        "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    RowRun run;
    const double cpu_before = testing::tree_cpu_seconds(pid());
    const auto start = Clock::now();
    run.answer = testing::raw_exchange(port_, request, answer_within_s * 1000);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu_seconds = testing::tree_cpu_seconds(pid()) - cpu_before;
    run.rss_bytes = static_cast<double>(testing::peak_rss_kib(pid()) - idle) * 1024.0;
    run.body_bytes = static_cast<double>(body.size());
    run.alive_after = testing::http_request(port_, "GET", "/time").status() == 200;
    const std::string grade = run.answer.status() == 200 ? testing::grade_of(run.answer) : "";
    char line[256];
    std::snprintf(line, sizeof line,
                  "%-26s body %6.2f MiB  peak RSS +%7.1f MiB  %6.2f s (CPU %6.2f s)  status %d%s%s",
                  what.c_str(), run.body_bytes / kMiB, run.rss_bytes / kMiB, run.seconds,
                  run.cpu_seconds, run.answer.status(),
                  grade.empty() ? "" : "  grade ", grade.c_str());
    std::cout << line << "\n";
    ::testing::Test::RecordProperty(what, line);
    return run;
  }

 private:
  ServiceProcess service_;
  int port_ = 0;
};

// ---------------------------------------------------------------------------
// The table

struct Row {
  const char* name;
  std::function<std::string(int)> generator;
  int size;               // the generator's parameter
  int sanitized_divisor;  // the sanitizer build runs the row at size / this
  bool doubled;           // also run at twice the size
  // Memory: under this many bytes per body byte plus 32 MiB (0: no limit).
  double rss_per_body_byte;
  // Twice the body: under twice the memory plus 8 MiB, and under this many
  // times the processor time plus this many seconds.
  double time_factor;
  double time_slack_s;
  int answer_within_s;     // the answer must have come by then
  std::set<int> statuses;  // the answers the row accepts
  const char* grade;       // the grade of a 200 answer ("" = any)
  const char* error_text;  // what a 500 answer's page holds ("" = anything)
  const char* error_class;  // the error class a 500 answer's page names ("" = any)
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << " at size " << row.size; }

const std::vector<Row>& rows() {
  // clang-format off
  static const std::vector<Row> table = {
      // name, generator, size, sanitizer divisor, doubled, memory per body byte, time factor
      // and slack when doubled, answer within (s), statuses; grade, text and class of a
      // 500 page
      // Correction 1 has C=C for the answer's C-C. The sanitizer build runs
      // it small enough that its work stays far within the request's 30 s on
      // a busy machine (at 2,000 its 8.6 s of processor time took 30.3 s).
      {"corrections",  corrections,  4000, 16,   true, 25.0, 3.0,   1.0, 60,     {200},
       "0.666666666666667", "", ""},
      {"empty-blocks", empty_blocks, 2000, 2,    true, 25.0, 2.5,   2.0, 120,    {200},
       "1", "", ""},
      {"JSON-array",   json_array,   4,    4,    true, 25.0, 3.0,   1.0, 60,     {500},
       "", "student/mol", ""},
      // 30 s of work, the time to answer and to reach the next check.
      {"dense-graph",  dense_graph,  10,   1,    false, 0.0, 0.0,   0.0, 33,     {200, 503},
       "", "", ""},
      // 1,000,000 zeros 500 deep (1.9 MiB).
      {"deep-nesting", deep_nesting, 1000, 4,    true, 25.0, 3.0,   1.0, 30,     {500},
       "", "nesting deeper than 64 levels", "EJsonDepthLimit"},
      // 4,000,000 zeros 64 deep (7.6 MiB): an answer of 255 MiB, where the
      // bound is 16.3 MiB.
      {"wide-nesting", wide_nesting, 4000, 4,    true, 25.0, 3.0,   1.0, 60,     {500},
       "", "bytes plus 1 MiB)", "EJsonSizeLimit"},
  };
  // clang-format on
  return table;
}

// The row's size in this build.
int size_of(const Row& row) { return kSanitized ? row.size / row.sanitized_divisor : row.size; }

// The sanitizer build holds a row to its memory never, and to its time only
// when it runs the row at its full size.
bool memory_held(const Row&) { return !kSanitized; }
bool time_held(const Row& row) { return !kSanitized || row.sanitized_divisor == 1; }

std::string run_name(const Row& row, int size) {
  return std::string(row.name) + " at " + std::to_string(size);
}

void check_answer(const Row& row, int size, const RowRun& r) {
  const std::string what = run_name(row, size);
  const int status = r.answer.status();
  ASSERT_EQ(row.statuses.count(status), 1u) << what << "\n" << r.answer.text.substr(0, 400);
  if (status == 200 && *row.grade) {
    EXPECT_EQ(testing::grade_of(r.answer), row.grade) << what;
  }
  if (status == 500 && *row.error_text) {
    EXPECT_NE(r.answer.body().find(row.error_text), std::string::npos) << what << "\n"
                                                                       << r.answer.text;
  }
  if (status == 500 && *row.error_class) {
    EXPECT_NE(r.answer.body().find(std::string("Application error ") + row.error_class),
              std::string::npos)
        << what << "\n"
        << r.answer.text;
  }
  EXPECT_TRUE(r.alive_after) << what << ": the service did not answer after the request";
  if (status == 503) {
    EXPECT_NE(r.answer.body().find("EWorkBudgetExceeded"), std::string::npos) << what;
    EXPECT_NE(r.answer.body().find("The request needed more work than the service allows"),
              std::string::npos)
        << what;
  }
  EXPECT_LE(r.seconds, row.answer_within_s) << what;
  if (memory_held(row) && row.rss_per_body_byte > 0) {
    EXPECT_LT(r.rss_bytes, row.rss_per_body_byte * r.body_bytes + 32.0 * kMiB) << what;
  }
}

class HostileRequest : public ::testing::TestWithParam<Row> {};

TEST_P(HostileRequest, StaysWithinItsMemoryAndTime) {
  const Row& row = GetParam();
  const int size = size_of(row);
  const RowRun once =
      RowService().send(run_name(row, size), row.generator(size), row.answer_within_s);
  check_answer(row, size, once);
  if (!row.doubled) return;
  const std::string what = run_name(row, 2 * size);
  const RowRun twice = RowService().send(what, row.generator(2 * size), row.answer_within_s);
  check_answer(row, 2 * size, twice);
  EXPECT_GT(twice.body_bytes, once.body_bytes * 1.9) << what;
  if (memory_held(row)) {
    EXPECT_LT(twice.rss_bytes, 2.0 * once.rss_bytes + 8.0 * kMiB) << what;
  }
}

// The processor time of the service and its workers (a busy machine
// stretches a run's wall-clock time far more than its work) when the body is
// doubled: under the row's factor times that of the first run, plus its
// slack. Outside the ordinary suite, for a quiet machine.
TEST_P(HostileRequest, DISABLED_DoublingTheBodyAtMostDoublesItsProcessorTime) {
  const Row& row = GetParam();
  if (!row.doubled || !time_held(row)) GTEST_SKIP() << "the row is not run doubled in this build";
  const int size = size_of(row);
  const std::string load_before = testing::load_average();
  const RowRun once =
      RowService().send(run_name(row, size), row.generator(size), row.answer_within_s);
  check_answer(row, size, once);
  const std::string what = run_name(row, 2 * size);
  const RowRun twice = RowService().send(what, row.generator(2 * size), row.answer_within_s);
  check_answer(row, 2 * size, twice);
  EXPECT_LT(twice.cpu_seconds, row.time_factor * once.cpu_seconds + row.time_slack_s)
      << what << "; load average " << load_before << " before, " << testing::load_average()
      << " after";
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileRequest, ::testing::ValuesIn(rows()), row_name);

// ---------------------------------------------------------------------------
// Beside the table: what a request leaves behind

// The service's own Indigo workers and its launcher of outside programs live
// as long as it does; they are not what these tests look for.

// Children of `pid` (zombies included) other than its Indigo workers and
// its launcher.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  for (const pid_t p : testing::all_processes()) {
    if (testing::is_indigo_worker(p) || testing::is_child_launcher(p)) continue;
    const auto stat = testing::proc_stat(p);
    if (stat && stat->ppid == pid) found.push_back(p);
  }
  return found;
}

// Processes other than `except` and its Indigo workers whose working
// directory is `dir`.
std::vector<pid_t> processes_in(const fs::path& dir, pid_t except) {
  std::vector<pid_t> found;
  for (const pid_t p : testing::all_processes()) {
    if (p == except || testing::is_indigo_worker(p)) continue;
    std::error_code ec;
    const fs::path cwd = fs::read_symlink(fs::path("/proc") / std::to_string(p) / "cwd", ec);
    if (!ec && cwd == dir) found.push_back(p);
  }
  return found;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  return names;
}

// An "inchi-1" in the working directory that never ends, and starts a child
// of its own: the request gets its error page by the deadline, and neither
// a process nor a work file is left.
TEST(RequestBounds, HangingInchiProgram) {
  RowService service;
  const fs::path dir = service.directory();
  fs::create_directory(dir / "temp_stock");
  std::ofstream(dir / "inchi-1") << "#!/bin/sh\nsleep 60 &\nwait\n";
  fs::permissions(dir / "inchi-1", fs::perms::owner_all);
  const RowRun row = service.send("hanging InChI program", substitution_body("\"hang\""));
  EXPECT_EQ(row.answer.status(), 500);
  EXPECT_NE(row.answer.body().find("The InChI program did not finish within 10 s"),
            std::string::npos)
      << row.answer.body();
  EXPECT_GE(row.seconds, 9.5);
  // Within the request's 30 s of work, long before the program's 60 s.
  EXPECT_LT(row.seconds, 31.0);
  // A killed process may take a moment to be gone; one left would run on
  // for its 60 s.
  const auto gone_by = Clock::now() + std::chrono::seconds(30);
  while (!processes_in(dir, service.pid()).empty() && Clock::now() < gone_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(children_of(service.pid()).empty());
  EXPECT_TRUE(processes_in(dir, service.pid()).empty());
  EXPECT_TRUE(files_in(dir / "temp_stock").empty());
}

// 240 characters of attempt id with the stereo factor on: the work-file name
// stays short enough, and the request grades.
TEST(RequestBounds, LongAttemptIdWithStereo) {
  std::string id;
  for (int i = 0; i < 240; ++i) id += static_cast<char>('a' + i % 26);
  RowService service;
  fs::create_directory(service.directory() / "temp_stock");
  const RowRun row = service.send("240-character attempt id", substitution_body("\"" + id + "\""));
  EXPECT_EQ(row.answer.status(), 200) << row.answer.body();
  EXPECT_EQ(testing::grade_of(row.answer), "1");
  EXPECT_TRUE(files_in(service.directory() / "temp_stock").empty());
}

}  // namespace
}  // namespace brisendal
