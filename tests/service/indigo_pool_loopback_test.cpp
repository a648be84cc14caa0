// The Indigo worker processes of the real binary over loopback: a structure
// that crashes or hangs the library, or a worker killed from outside, costs
// the request nothing but that structure's aromatization, the pool is full
// again afterwards, and no worker outlives the service.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "grading_requests.h"
#include "http_exchange.h"
#include "process_probes.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ServiceProcess;

using testing::grade_of;
using testing::reaction;
using testing::read_file;

std::string request_body(const std::string& student, const std::string& correction,
                         const std::string& attempt) {
  testing::GradingRequest r;
  r.student = student;
  r.corrections = {correction};
  r.id = "\"" + attempt + "\"";
  return r.body();
}

// The live Indigo workers among the children of `parent`.
std::set<pid_t> worker_children(pid_t parent) {
  std::set<pid_t> out;
  for (const pid_t p : testing::all_processes()) {
    const auto stat = testing::proc_stat(p);
    if (!stat || stat->ppid != parent || stat->state == 'Z') continue;
    if (testing::is_indigo_worker(p)) out.insert(p);
  }
  return out;
}

// True for a process that has ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid) {
  const auto stat = testing::proc_stat(pid);
  return !stat || stat->state == 'Z';
}

const std::size_t kPoolSize = [] {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? std::size_t{1} : std::size_t{n};
}();

// The reaction with `name` on the name line of its first block, which
// begins the text the library gets for it.
std::string with_first_block_named(std::string rxn, const std::string& name) {
  const auto at = rxn.find("$MOL\n");
  if (at == std::string::npos) throw std::runtime_error("no block");
  return rxn.insert(at + 5, name);
}

class IndigoWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brisendal-faults-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    faults_ = pattern;
    process_ = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--Port=0"},
        std::vector<std::string>{"BRISENDAL_INDIGO_TEST_FAULTS=" + faults_.string()});
    port_ = process_->wait_until_ready();
    testing::copy_shipped_scheme(process_->directory());
    // The pool is started before the ready line; a worker that has only just
    // been started may not show its command line yet.
    expect_full_pool();
  }
  void TearDown() override {
    process_.reset();
    std::error_code ec;
    fs::remove_all(faults_, ec);
  }
  testing::RawAnswer post(const std::string& body) {
    const std::string request = "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    return testing::raw_exchange(port_, request, 60000);
  }
  // Waits (bounded) until the pool is back to its full size.
  void expect_full_pool() {
    const auto deadline = Clock::now() + 20s;
    while (worker_children(process_->pid()).size() != kPoolSize && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(worker_children(process_->pid()).size(), kPoolSize);
  }
  void expect_good_request_grades_one() {
    EXPECT_EQ(
        grade_of(post(request_body(reaction("substitution"), reaction("substitution"), "good"))),
        "1");
  }
  // Waits (bounded) for a console line holding `text`.
  bool console_has(const std::string& text) {
    const auto deadline = Clock::now() + 5s;
    while (process_->output().find(text) == std::string::npos && Clock::now() < deadline) {
      process_->read_output_for(50);
    }
    return process_->output().find(text) != std::string::npos;
  }
  // Console lines of a request are written before its answer: what has not
  // arrived shortly after the answer was not written.
  bool console_lacks(const std::string& text) {
    process_->read_output_for(200);
    return process_->output().find(text) == std::string::npos;
  }

  fs::path faults_;
  std::unique_ptr<ServiceProcess> process_;
  int port_ = 0;
};

// The library dereferenced a null pointer writing this empty block with an
// S-group line, and the whole service died with it.
TEST_F(IndigoWorkers, ToolkitCrashOnEmptyBlockWithSGroupLineNoLongerKillsTheService) {
  const std::string crashing = std::string("$RXN\n\n      x\n\n  1  1\n") +
                               "$MOL\n\n\n\n  0  0\nM  STY  1   2 DAT\nM  END\n" +
                               "$MOL\n\n\n\n  0  0\nM  END\n";
  // Both blocks empty, the first one unaromatized: nothing in common with the
  // correction.
  const auto a = post(request_body(crashing, reaction("substitution"), "crash-1"));
  EXPECT_EQ(a.status(), 200) << a.text.substr(0, 300);
  EXPECT_EQ(grade_of(a), "0");
  EXPECT_TRUE(console_has("(attempt crash-1): "));
  EXPECT_TRUE(console_has(" while holding 2 structures; they are tried again one at a time"));
  // Only the block with the S-group line crashes the library when alone.
  EXPECT_TRUE(console_has(" while holding structure 1 of 2; it goes on unaromatized"));
  EXPECT_TRUE(console_lacks("structure 2 of 2"));
  expect_good_request_grades_one();
  expect_full_pool();
  // The workers that replaced the lost ones were started after the service
  // listened: they too hold nothing but their channel and standard streams,
  // and run one thread.
  for (const pid_t worker : worker_children(process_->pid())) {
    std::set<std::string> fds;
    for (const auto& entry :
         fs::directory_iterator(fs::path("/proc") / std::to_string(worker) / "fd")) {
      fds.insert(entry.path().filename().string());
    }
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"})) << "worker " << worker;
    const fs::path channel =
        fs::read_symlink(fs::path("/proc") / std::to_string(worker) / "fd" / "3");
    EXPECT_EQ(channel.string().rfind("socket:", 0), 0u) << channel;
    // Single-threaded, as the library needs.
    const std::string status = read_file(fs::path("/proc") / std::to_string(worker) / "status");
    EXPECT_NE(status.find("\nThreads:\t1\n"), std::string::npos) << "worker " << worker;
  }
}

TEST_F(IndigoWorkers, WorkerKilledInTheMiddleOfARequestCostsNothingVisible) {
  const std::string student = with_first_block_named(reaction("substitution"), "indigo-test-pause");
  testing::RawAnswer answer;
  std::thread request(
      [&] { answer = post(request_body(student, reaction("substitution"), "kill-1")); });

  pid_t busy = -1;
  const auto deadline = Clock::now() + 30s;
  while (busy < 0 && Clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(faults_)) {
      busy = static_cast<pid_t>(std::stoi(entry.path().filename().string().substr(7)));
    }
    if (busy < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(busy, 0) << "no worker took the request";
  ASSERT_EQ(::kill(busy, SIGKILL), 0);
  request.join();

  EXPECT_EQ(answer.status(), 200);
  EXPECT_EQ(grade_of(answer), "1");
  EXPECT_TRUE(
      console_has("Indigo worker " + std::to_string(busy) +
                  " (attempt kill-1): ended by signal 9 while holding 4 structures; they are sent "
                  "again"));
  EXPECT_TRUE(console_lacks("unaromatized"));
  expect_full_pool();
  EXPECT_EQ(worker_children(process_->pid()).count(busy), 0u);
  expect_good_request_grades_one();
}

// The first worker that gets the marked block hangs or answers garbage; it is
// killed, the block is tried again in another worker, which does not, and
// the request grades as usual.
TEST_F(IndigoWorkers, MisbehavingWorkerIsKilledAndItsBlocksRedone) {
  struct Case {
    const char* marker;
    const char* attempt;
    const char* what_happened;
    std::chrono::seconds least_time;
  };
  const Case cases[] = {
      {"indigo-test-hang-once", "hang-1", "passed the 10 s deadline and was killed", 10s},
      {"indigo-test-garble-once", "garble-1", "wrote a malformed answer and was killed", 0s},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const auto a = post(request_body(with_first_block_named(reaction("substitution"), c.marker),
                                     reaction("substitution"), c.attempt));
    const auto took = Clock::now() - start;
    EXPECT_EQ(a.status(), 200) << c.marker;
    EXPECT_EQ(grade_of(a), "1") << c.marker;
    EXPECT_GE(took, c.least_time) << c.marker;
    EXPECT_LT(took, 40s) << c.marker;
    EXPECT_TRUE(console_has(std::string("(attempt ") + c.attempt + "): " + c.what_happened +
                            " while holding 4 structures; they are tried again one at a time"))
        << c.marker;
    EXPECT_TRUE(console_lacks("unaromatized")) << c.marker;
    expect_full_pool();
    expect_good_request_grades_one();
  }
}

// Idle workers see their channel close; a busy one (here hanging, not
// reading its channel) gets the parent-death signal.
TEST_F(IndigoWorkers, NoWorkerOutlivesAServiceKilledWithSigkill) {
  const std::set<pid_t> workers = worker_children(process_->pid());
  ASSERT_EQ(workers.size(), kPoolSize);  // SetUp waited for them
  std::thread request([&] {
    post(request_body(with_first_block_named(reaction("substitution"), "indigo-test-hang-once"),
                      reaction("substitution"), "orphan-1"));
  });
  const auto hung_by = Clock::now() + 20s;
  while (!fs::exists(faults_ / "hung") && Clock::now() < hung_by) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fs::exists(faults_ / "hung"));
  ASSERT_EQ(::kill(process_->pid(), SIGKILL), 0);
  EXPECT_TRUE(process_->wait_for_exit(10000).has_value());
  request.join();  // the connection ends with the service
  const auto deadline = Clock::now() + 10s;
  std::set<pid_t> left = workers;
  while (!left.empty() && Clock::now() < deadline) {
    for (auto it = left.begin(); it != left.end();)
      it = ended(*it) ? left.erase(it) : std::next(it);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " workers still running";
}

}  // namespace
}  // namespace brisendal
