// Hostile grading requests against the real binary, one fresh service per
// request: what the request costs (its peak resident memory above the idle
// service, VmHWM of /proc/<pid>/status, and its time) must stay bounded by
// its size, and a hanging InChI program must not hold the request for ever.
// The requests are generated here; each row prints its figures.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_exchange.h"
#include "service/json_writer.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using testing::ServiceProcess;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory and quarantine say nothing about the
// service's own memory, and it runs several times slower: its rows are a
// quarter of the size and only their answers are checked.
constexpr bool kMeasured = false;
constexpr int kScale = 4;
#else
constexpr bool kMeasured = true;
constexpr int kScale = 1;
#endif

constexpr double kMiB = 1024.0 * 1024.0;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Peak resident memory of a process in bytes.
double peak_rss(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  }
  return 0;
}

struct Row {
  testing::RawAnswer answer;
  double body_bytes = 0;
  double rss_bytes = 0;  // peak above the idle service
  double seconds = 0;
};

// A fresh service in its own scratch directory with the scheme file; the
// test may add files to the directory before it sends its one request, and
// look at what is left while the service still runs.
class RowService {
 public:
  RowService() : service_({"--Port=0"}) {
    port_ = service_.wait_until_ready();
    fs::copy_file(fs::path(BRISENDAL_SOURCEDIR) / "run" / "t0t3l2u4FCUR.xml",
                  directory() / "t0t3l2u4FCUR.xml");
  }
  fs::path directory() const { return service_.directory(); }
  pid_t pid() const { return service_.pid(); }

  Row send(const char* what, const std::string& body) {
    const double idle = peak_rss(pid());
    const std::string request =
        "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    Row row;
    const auto start = std::chrono::steady_clock::now();
    row.answer = testing::raw_exchange(port_, request, 60000);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.rss_bytes = peak_rss(pid()) - idle;
    row.body_bytes = static_cast<double>(body.size());
    char line[200];
    std::snprintf(line, sizeof line,
                  "%-26s body %6.2f MiB  peak RSS +%7.1f MiB  %6.2f s  status %d", what,
                  row.body_bytes / kMiB, row.rss_bytes / kMiB, row.seconds, row.answer.status());
    std::printf("%s\n", line);
    ::testing::Test::RecordProperty(what, line);
    return row;
  }

 private:
  ServiceProcess service_;
  int port_ = 0;
};

Row run_row(const char* what, const std::string& body) { return RowService().send(what, body); }

// Under 25 times the body and 32 MiB; doubling the body at most doubles the
// memory and the time (with slack for noise).
void expect_linear(const Row& half, const Row& full) {
  if (!kMeasured) return;
  EXPECT_LT(full.rss_bytes, 25.0 * full.body_bytes + 32.0 * kMiB);
  EXPECT_LT(half.rss_bytes, 25.0 * half.body_bytes + 32.0 * kMiB);
  EXPECT_LT(full.rss_bytes, 2.0 * half.rss_bytes + 8.0 * kMiB);
  EXPECT_LT(full.seconds, 3.0 * half.seconds + 1.0);
}

std::string grade_of(const testing::RawAnswer& a) {
  const std::string body = a.body();
  const std::string key = "\"grade\": ";
  const auto at = body.find(key);
  if (at == std::string::npos) return "(none)";
  return body.substr(at + key.size(), body.find_first_of("\n,}", at) - at - key.size());
}

// --- generated reactions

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
    std::snprintf(text, sizeof text,
                  "%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0%3d  0  0\n", 1.5 * k, 0.0,
                  0.0, elements[label % 10], label / 10, k + 1);
    mol += text;
    ++k;
  }
  std::snprintf(text, sizeof text, "  1  2%3d  0  0  0  0\nM  END\n", order);
  mol += text;
  return "$RXN\n\n  b\n\n  1  1\n$MOL\n" + mol + "$MOL\n" + mol;
}

std::string grading_body(const std::string& student, const std::vector<std::string>& corrections,
                         const std::string& stereo, const std::string& id) {
  std::string body = "{\"student\": {\"mol\": " + json_quoted(student) +
                     "}, \"corectopt\": {\"nbmol\": " + std::to_string(corrections.size()) +
                     "}, \"correction\": {";
  for (std::size_t i = 0; i < corrections.size(); ++i) {
    if (i) body += ", ";
    body += "\"mol_" + std::to_string(i + 1) + "\": " + json_quoted(corrections[i]);
  }
  return body + "}, \"scaffold\": {\"scaffold\": \"\"}, \"stereoopt\": {\"opt\": " + stereo +
         "}, \"attemptid\": {\"id\": " + id + "}}";
}

std::string corrections_body(int n) {
  std::vector<std::string> corrections;
  for (int i = 1; i <= n; ++i) corrections.push_back(pair_reaction(i));
  return grading_body(pair_reaction(0), corrections, "\"0\"", "\"t\"");
}

std::string substitution_body(const std::string& id) {
  const std::string sub = read_file(fs::path(TESTDATADIR) / "grading" / "substitution.rxn");
  return grading_body(sub, {sub}, "\"1\"", id);
}

// --- what a row leaves behind

// Processes whose parent is `pid` (zombies included).
// The service's own Indigo workers live as long as it does; they are not
// what a row looks for.
bool is_indigo_worker(const fs::path& proc_entry) {
  std::ifstream cmdline(proc_entry / "cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  return text.find("--indigo-worker") != std::string::npos;
}

// Children of `pid` other than its Indigo workers.
std::vector<int> children_of(pid_t pid) {
  std::vector<int> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (is_indigo_worker(e.path())) continue;
    std::ifstream stat(e.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid) found.push_back(std::stoi(name));
  }
  return found;
}

// Processes other than `except` and its Indigo workers whose working
// directory is `dir`.
std::vector<int> processes_in(const fs::path& dir, pid_t except) {
  std::vector<int> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (is_indigo_worker(e.path())) continue;
    std::error_code ec;
    const fs::path cwd = fs::read_symlink(e.path() / "cwd", ec);
    if (!ec && cwd == dir && std::stoi(name) != except) found.push_back(std::stoi(name));
  }
  return found;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  return names;
}

// --- the rows

// Every correction brings new fragments, so the vocabulary grows with the
// request; each vector must still cost only the fragments of its structure.
TEST(RequestBounds, CorrectionsEachBringingNewFragments) {
  const int n = 8000 / kScale;
  const Row half = run_row("corrections, half", corrections_body(n / 2));
  const Row full = run_row("corrections", corrections_body(n));
  for (const Row* row : {&half, &full}) {
    EXPECT_EQ(row->answer.status(), 200);
    EXPECT_EQ(grade_of(row->answer), "0.666666666666667");  // correction 1: C=C for C-C
  }
  expect_linear(half, full);
}

// A JSON array of 4 and then 8 MiB of zeros: the tree costs a few tens of
// bytes per token, and the request fails for want of its members.
TEST(RequestBounds, LongJsonArray) {
  auto zeros = [](std::size_t mib) {
    const std::size_t n = (mib << 20) / 2 / kScale;
    std::string text = "[";
    text.reserve(2 * n + 1);
    for (std::size_t i = 0; i < n; ++i) text += i ? ",0" : "0";
    return text + "]";
  };
  const Row half = run_row("JSON array, half", zeros(4));
  const Row full = run_row("JSON array", zeros(8));
  for (const Row* row : {&half, &full}) {
    EXPECT_EQ(row->answer.status(), 500);
    EXPECT_NE(row->answer.body().find("student/mol"), std::string::npos) << row->answer.text;
  }
  expect_linear(half, full);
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
  const Row row = service.send("hanging InChI program", substitution_body("\"hang\""));
  EXPECT_EQ(row.answer.status(), 500);
  EXPECT_NE(row.answer.body().find("The InChI program did not finish within 10 s"),
            std::string::npos)
      << row.answer.body();
  EXPECT_GE(row.seconds, 9.5);
  EXPECT_LT(row.seconds, 12.0);
  // A killed process may take a moment to be gone.
  for (int i = 0; i < 100 && !processes_in(dir, service.pid()).empty(); ++i) {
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
  const Row row = service.send("240-character attempt id", substitution_body("\"" + id + "\""));
  EXPECT_EQ(row.answer.status(), 200) << row.answer.body();
  EXPECT_EQ(grade_of(row.answer), "1");
  EXPECT_TRUE(files_in(service.directory() / "temp_stock").empty());
}

}  // namespace
}  // namespace brisendal
