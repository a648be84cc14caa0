// The Indigo worker processes of the real binary over loopback: a structure
// that crashes or hangs the library, or a worker killed from outside, costs
// the request nothing but that structure's aromatization, the pool is full
// again afterwards, and no worker outlives the service.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "grading/grading_requests.h"
#include "http/http_exchange.h"
#include "processes/process_probes.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ServiceProcess;

using testing::grade_of;
using testing::reaction;
using testing::read_file;

std::string format_count(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", n);
  return text;
}

std::string request_body(const std::string& student, const std::string& correction,
                         const std::string& attempt) {
  testing::GradingRequest r;
  r.student = student;
  r.corrections = {correction};
  r.id = "\"" + attempt + "\"";
  return r.body();
}

// The live Indigo workers among the children of `parent` that are ready
// (a starting one is not the pool's yet).
std::set<pid_t> worker_children(pid_t parent) {
  std::set<pid_t> out;
  for (const pid_t p : testing::all_processes()) {
    const auto stat = testing::proc_stat(p);
    if (!stat || stat->ppid != parent || stat->state == 'Z') continue;
    if (testing::is_ready_indigo_worker(p)) out.insert(p);
  }
  return out;
}

// True for a process that has ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid) {
  const auto stat = testing::proc_stat(pid);
  return !stat || stat->state == 'Z';
}

// The workers that have taken a structure marked "indigo-test-pause", each
// of which says so in the faults directory.
std::set<pid_t> paused_workers(const fs::path& faults) {
  return testing::pids_of_markers(faults, "paused-");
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
    const auto deadline = Clock::now() + 30s;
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
    const std::set<pid_t> paused = paused_workers(faults_);
    if (!paused.empty()) busy = *paused.begin();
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
  EXPECT_TRUE(process_->wait_for_exit().has_value());
  request.join();  // the connection ends with the service
  // A worker left would run on for good; the cap is only against that. A
  // sanitized worker on a busy machine takes a while to end (as the
  // service does, below).
  const auto deadline = Clock::now() + 30s;
  std::set<pid_t> left = workers;
  while (!left.empty() && Clock::now() < deadline) {
    for (auto it = left.begin(); it != left.end();)
      it = ended(*it) ? left.erase(it) : std::next(it);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " workers still running";
}

// The InChI program (here an "inchi-1" that hangs, with a child of its own)
// and what it started end with a service killed with SIGKILL.
TEST_F(IndigoWorkers, NoInchiProgramOutlivesAServiceKilledWithSigkill) {
  const fs::path dir = process_->directory();
  fs::create_directory(dir / "temp_stock");
  std::ofstream(dir / "inchi-1") << "#!/bin/sh\necho $$ > program.txt\nsleep 60 &\n"
                                    "echo $! > sleeper.txt\nwait\n";
  fs::permissions(dir / "inchi-1", fs::perms::owner_all);
  testing::GradingRequest r;
  r.student = reaction("substitution");
  r.corrections = {reaction("substitution")};
  r.stereo = "\"1\"";
  r.id = "\"inchi-hang\"";
  std::thread request([&] { post(r.body()); });
  const auto started_by = Clock::now() + 20s;
  while (read_file(dir / "sleeper.txt").empty() && Clock::now() < started_by) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string program_text = read_file(dir / "program.txt");
  const std::string sleeper_text = read_file(dir / "sleeper.txt");
  ASSERT_FALSE(program_text.empty());
  ASSERT_FALSE(sleeper_text.empty());
  const std::set<pid_t> watched = {static_cast<pid_t>(std::stoi(program_text)),
                                   static_cast<pid_t>(std::stoi(sleeper_text))};
  ASSERT_EQ(::kill(process_->pid(), SIGKILL), 0);
  EXPECT_TRUE(process_->wait_for_exit().has_value());
  // A large (sanitizer) process on a busy machine takes a while to be torn
  // down before its descriptors close; a process left would run on for its
  // 60 s, far beyond the cap.
  const auto gone_at = Clock::now();
  request.join();
  std::set<pid_t> left = watched;
  while (!left.empty() && Clock::now() - gone_at < 30s) {
    for (auto it = left.begin(); it != left.end();) it = ended(*it) ? left.erase(it) : std::next(it);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the InChI program still running";
  // Nor anything else working in the service's directory.
  std::vector<pid_t> in_dir;
  for (const pid_t p : testing::all_processes()) {
    std::error_code ec;
    const fs::path cwd = fs::read_symlink(fs::path("/proc") / std::to_string(p) / "cwd", ec);
    if (!ec && cwd == dir && !ended(p)) in_dir.push_back(p);
  }
  EXPECT_TRUE(in_dir.empty()) << in_dir.size() << " processes left in the service's directory";
}

// ---------------------------------------------------------------------------
// Workers lost outside the library, slow and crashing structures, and many
// requests at once.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A molfile line list builder for the fixtures below: atoms with their map
// numbers and charge codes, bonds with their types.
struct Atom {
  const char* symbol;
  int map;
  int charge = 0;
};
std::string mol_block(const std::vector<Atom>& atoms, const std::vector<std::array<int, 3>>& bonds) {
  char line[128];
  std::string m = "\n  brisendal\n\n";
  std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n",
                static_cast<int>(atoms.size()), static_cast<int>(bonds.size()));
  m += line;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0%3d  0  0\n",
                  1.5 * static_cast<double>(i), 0.0, 0.0, atoms[i].symbol, atoms[i].charge,
                  atoms[i].map);
    m += line;
  }
  for (const auto& b : bonds) {
    std::snprintf(line, sizeof line, "%3d%3d%3d  0  0  0  0\n", b[0], b[1], b[2]);
    m += line;
  }
  return m + "M  END\n";
}

// Benzyl bromide and hydroxide to benzyl alcohol and bromide, the ring drawn
// in Kekulé form or with aromatic bonds: the two grade 1 against each other
// only when the Kekulé ring is aromatized.
std::string benzyl_substitution(bool aromatic) {
  std::vector<std::array<int, 3>> ring;
  for (int i = 1; i <= 6; ++i) ring.push_back({i, i % 6 + 1, aromatic ? 4 : (i % 2 ? 2 : 1)});
  const std::vector<Atom> ring_atoms = {{"C", 1}, {"C", 2}, {"C", 3}, {"C", 4}, {"C", 5}, {"C", 6}};
  std::vector<Atom> bromide = ring_atoms;
  bromide.push_back({"C", 7});
  bromide.push_back({"Br", 8});
  std::vector<Atom> alcohol = ring_atoms;
  alcohol.push_back({"C", 7});
  alcohol.push_back({"O", 9});
  std::vector<std::array<int, 3>> bonds = ring;
  bonds.push_back({1, 7, 1});
  bonds.push_back({7, 8, 1});
  return "$RXN\n\n  brisendal\n\n  2  2\n$MOL\n" + mol_block(bromide, bonds) + "$MOL\n" +
         mol_block({{"O", 9, 5}}, {}) + "$MOL\n" + mol_block(alcohol, bonds) + "$MOL\n" +
         mol_block({{"Br", 8, 5}}, {});
}

std::string aromatic_body(const std::string& attempt) {
  return request_body(benzyl_substitution(true), benzyl_substitution(false), attempt);
}

// A 3-regular graph of `n` nitrogen atoms joined by single bonds (a ring
// with chords drawn at random, seed fixed): the library takes seconds over
// one such structure at 200 atoms, and longer beyond.
std::string slow_block(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<std::array<int, 3>> bonds;
  for (int i = 0; i < n; ++i) bonds.push_back({i + 1, (i + 1) % n + 1, 1});
  // Chords pair the shuffled atoms two by two, skipping ring neighbours.
  std::set<std::pair<int, int>> used;
  for (const auto& b : bonds) used.insert({std::min(b[0], b[1]), std::max(b[0], b[1])});
  std::vector<int> left(order);
  while (left.size() >= 2) {
    const int a = left.back();
    left.pop_back();
    std::size_t pick = left.size();
    for (std::size_t j = 0; j < left.size(); ++j) {
      if (used.count({std::min(a, left[j]), std::max(a, left[j])}) == 0) {
        pick = j;
        break;
      }
    }
    if (pick == left.size()) break;
    const int b = left[pick];
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(pick));
    used.insert({std::min(a, b), std::max(a, b)});
    bonds.push_back({a, b, 1});
  }
  std::vector<Atom> atoms;
  for (int i = 1; i <= n; ++i) atoms.push_back({"N", 0});
  return mol_block(atoms, bonds);
}

// An unchanged reaction whose reactant side holds `blocks` slow structures.
std::string slow_reaction(int blocks) {
  std::string rxn = "$RXN\n\n  brisendal\n\n" + format_count(blocks) + "  1\n";
  for (int k = 0; k < blocks; ++k) rxn += "$MOL\n" + slow_block(260, 7u + static_cast<unsigned>(k));
  return rxn + "$MOL\n" + slow_block(260, 7u);
}

// `blocks` empty blocks whose S-group line has no field name (the library
// crashes on each) beside one methane.
std::string crashing_reaction(int blocks) {
  std::string rxn = "$RXN\n\n  brisendal\n\n" + format_count(blocks) + "  1\n";
  for (int k = 0; k < blocks; ++k) rxn += "$MOL\n\n\n\n  0  0\nM  STY  1   2 DAT\nM  END\n";
  return rxn + "$MOL\n" + mol_block({{"C", 1}}, {});
}

std::set<pid_t> stopped_workers(pid_t service) {
  std::set<pid_t> out;
  for (const pid_t p : worker_children(service)) {
    const auto stat = testing::proc_stat(p);
    if (stat && stat->state == 'T') out.insert(p);
  }
  return out;
}

// Waits (bounded) until the pool holds its base size of live workers, none
// of them in `gone`; returns how long that took.
Clock::duration wait_for_new_pool(pid_t service, const std::set<pid_t>& gone,
                                  Clock::duration bound) {
  const auto start = Clock::now();
  while (Clock::now() - start < bound) {
    const std::set<pid_t> now = worker_children(service);
    bool fresh = now.size() >= kPoolSize;
    for (const pid_t p : gone) fresh = fresh && now.count(p) == 0;
    if (fresh) break;
    std::this_thread::sleep_for(5ms);
  }
  return Clock::now() - start;
}

TEST_F(IndigoWorkers, KilledOrStoppedIdleWorkersNeverChangeAGrade) {
  // On this service before anything happens to its workers.
  const std::string fresh = grade_of(post(aromatic_body("fresh")));
  ASSERT_EQ(fresh, "1");
  struct Case {
    int signal;
    const char* name;
    std::chrono::seconds answer_within;
  };
  const auto within = kSanitized ? 30s : 12s;
  const Case cases[] = {{SIGKILL, "sigkill", within}, {SIGSTOP, "sigstop", within}};
  for (const Case& c : cases) {
    // Without any request the pool is whole again: the watcher replaces what
    // it finds lost, no request has to. How soon is printed, not held.
    std::set<pid_t> hit = worker_children(process_->pid());
    for (const pid_t p : hit) ::kill(p, c.signal);
    const auto took = wait_for_new_pool(process_->pid(), hit, 30s);
    std::cout << "[ measured ] " << c.name << ": pool whole again after "
              << std::chrono::duration<double>(took).count() << " s\n";
    EXPECT_LT(took, 30s) << c.name;
    expect_full_pool();
    // The requests right after the signal find no lost worker.
    hit = worker_children(process_->pid());
    for (const pid_t p : hit) ::kill(p, c.signal);
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      const auto a = post(aromatic_body(std::string(c.name) + "-" + std::to_string(i)));
      EXPECT_LT(Clock::now() - start, c.answer_within) << c.name;
      EXPECT_EQ(a.status(), 200) << c.name << " " << a.text.substr(0, 300);
      EXPECT_EQ(grade_of(a), fresh) << c.name << " request " << i;
    }
    wait_for_new_pool(process_->pid(), hit, 30s);
    const auto reaped_by = Clock::now() + 30s;
    while (!stopped_workers(process_->pid()).empty() && Clock::now() < reaped_by) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(stopped_workers(process_->pid()).empty()) << c.name;
    EXPECT_TRUE(console_lacks("unaromatized")) << c.name;
    expect_full_pool();
  }
}

TEST_F(IndigoWorkers, RandomWorkerKillsUnderLoadNeverChangeAGrade) {
  const std::string fresh = grade_of(post(aromatic_body("fresh")));
  ASSERT_EQ(fresh, "1");
  const int clients = kSanitized ? 4 : 32;
  // The load runs at least this long, and on until every client has been
  // answered while workers were being killed and enough of them were.
  const auto length = kSanitized ? 5s : 10s;
  const int least_kills = kSanitized ? 3 : 11;
  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, wrong{0}, killed{0};
  std::mutex first_wrong_mutex;
  std::string first_wrong;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; !done.load() && i < 1000; ++i) {
        const auto a = post(aromatic_body("load-" + std::to_string(c) + "-" + std::to_string(i)));
        ++answered;
        if (grade_of(a) != fresh) {
          ++wrong;
          std::lock_guard<std::mutex> lock(first_wrong_mutex);
          if (first_wrong.empty()) first_wrong = a.text.substr(0, 400);
        }
      }
    });
  }
  std::thread killer([&] {
    std::mt19937 rng(20);
    std::uniform_int_distribution<int> pause(50, 200);
    while (!done.load()) {
      const std::set<pid_t> workers = worker_children(process_->pid());
      if (!workers.empty()) {
        auto it = workers.begin();
        std::advance(it, std::uniform_int_distribution<std::size_t>(0, workers.size() - 1)(rng));
        if (::kill(*it, SIGKILL) == 0) ++killed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
  });
  const auto least_end = Clock::now() + length;
  const auto cap = least_end + 120s;
  // The console must not fill its pipe meanwhile.
  while (Clock::now() < cap &&
         (Clock::now() < least_end || answered.load() <= clients || killed.load() < least_kills)) {
    process_->read_output_for(100);
  }
  done = true;
  killer.join();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0) << first_wrong;
  EXPECT_GT(answered.load(), clients);
  EXPECT_GE(killed.load(), least_kills);
  std::cout << "[ measured ] " << answered.load() << " requests, " << killed.load()
            << " workers killed, " << wrong.load() << " wrong grades\n";
  EXPECT_TRUE(console_lacks("unaromatized"));
  expect_full_pool();
}

TEST_F(IndigoWorkers, SlowOrCrashingStructuresEndWithinTheRequestBudget) {
  struct Case {
    const char* name;
    std::string student;
  };
  const Case cases[] = {
      {"five slow blocks", slow_reaction(kSanitized ? 2 : 5)},
      {"5000 crashing blocks", crashing_reaction(kSanitized ? 1000 : 5000)},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    testing::RawAnswer a;
    std::atomic<bool> answered{false};
    std::thread request([&] {
      a = post(request_body(c.student, reaction("substitution"), "slow"));
      answered = true;
    });
    // The console must not fill its pipe meanwhile.
    while (Clock::now() - start < 60s && !answered.load()) process_->read_output_for(100);
    request.join();
    const auto took = Clock::now() - start;
    std::cout << "[ measured ] " << c.name << ": status " << a.status() << " after "
              << std::chrono::duration<double>(took).count() << " s\n";
    // Beside a grade or the budget's 503, the molecule model's own refusal of
    // a reaction side beyond its atom limit is an answer too.
    const bool refused = a.status() == 500 && a.body().find("more than 333 atoms") != std::string::npos;
    EXPECT_TRUE(a.status() == 200 || a.status() == 503 || refused)
        << c.name << ": " << a.text.substr(0, 700);
    if (a.status() == 200) {
      EXPECT_NE(grade_of(a), "(none)") << c.name;
    }
    EXPECT_LT(took, kSanitized ? 60s : 35s) << c.name;
    expect_full_pool();
    expect_good_request_grades_one();
  }
}

// A pool of a fixed size (one worker per hardware thread), all of it held by
// slow requests, answered a good request only once one of them had given
// its worker back or lost it at its deadline. Every slow structure here
// says which worker took it; once each slow request is in a worker of its
// own, and while none of those workers has ended and no slow request has
// been answered, every one of them still holds its worker: a good grade
// (and /time) answered then had a worker beside them.
TEST_F(IndigoWorkers, ManySlowRequestsLeaveEveryOtherRequestItsWorker) {
  // More slow requests than the pool's base size; the sanitizer build keeps
  // the row but holds few cores, beside the other tests of a parallel run.
  const int slow_requests = kSanitized ? 3 : 3 * static_cast<int>(kPoolSize);
  const std::string slow_body = request_body(
      with_first_block_named(slow_reaction(kSanitized ? 1 : 5), "indigo-test-pause"),
      reaction("substitution"), "slow");
  std::atomic<int> slow_answered{0};
  std::vector<std::thread> slow;
  const auto slow_sent = Clock::now();
  for (int i = 0; i < slow_requests; ++i) {
    slow.emplace_back([&] {
      post(slow_body);
      ++slow_answered;
    });
  }
  std::atomic<bool> done{false};
  std::thread drain([&] {
    while (!done.load()) process_->read_output_for(100);
  });
  auto slow_ones_hold_their_workers = [&] {
    if (slow_answered.load() > 0) return false;
    for (const pid_t p : paused_workers(faults_)) {
      if (ended(p)) return false;
    }
    return true;
  };
  // Every slow request is with the library, each in a worker of its own.
  const auto held_by = Clock::now() + 120s;
  while (paused_workers(faults_).size() < static_cast<std::size_t>(slow_requests) &&
         slow_ones_hold_their_workers() && Clock::now() < held_by) {
    std::this_thread::sleep_for(10ms);
  }
  const auto all_held = Clock::now();
  const std::size_t held_first = paused_workers(faults_).size();
  EXPECT_GE(held_first, static_cast<std::size_t>(slow_requests));
  EXPECT_TRUE(slow_ones_hold_their_workers()) << "a slow request ended before they all held one";

  // Rounds go on until every slow request is answered; those answered while
  // the slow ones held their workers are counted apart. The cap is only
  // against a hang.
  Clock::duration worst_time{}, worst_grade{};
  int rounds = 0, rounds_beside_held = 0;
  Clock::duration held_for{};
  const auto cap = Clock::now() + 180s;
  while (slow_answered.load() < slow_requests && Clock::now() < cap) {
    auto start = Clock::now();
    const auto t = testing::http_request(port_, "GET", "/time");
    const auto time_took = Clock::now() - start;
    EXPECT_EQ(t.status(), 200) << "round " << rounds;
    start = Clock::now();
    const auto g = post(request_body(reaction("substitution"), reaction("substitution"), "good"));
    const auto grade_took = Clock::now() - start;
    EXPECT_EQ(grade_of(g), "1") << "round " << rounds;
    if (slow_ones_hold_their_workers()) {
      ++rounds_beside_held;
      held_for = Clock::now() - all_held;
    }
    worst_time = std::max(worst_time, time_took);
    worst_grade = std::max(worst_grade, grade_took);
    ++rounds;
    std::this_thread::sleep_for(20ms);  // pacing only: the rounds need not take a core
  }
  for (std::thread& t : slow) t.join();
  done = true;
  drain.join();
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::cout << "[ measured ] " << held_first << " workers held " << slow_requests
            << " slow requests after " << seconds(all_held - slow_sent) << " s; " << rounds
            << " rounds beside them, "
            << rounds_beside_held << " of them in the first "
            << seconds(held_for) << " s while every slow one held its worker; /time at worst "
            << seconds(worst_time) << " s, a good grade at worst " << seconds(worst_grade)
            << " s (load " << testing::load_average() << ")\n";
  EXPECT_GE(rounds_beside_held, 1) << "no good grade was answered while the slow requests held "
                                      "their workers";
}

// ---------------------------------------------------------------------------
// Faults that are not the library's: signals sent from outside, memory.

// Waits (bounded) until a worker not in `seen` holds the pausing structure.
pid_t next_paused_worker(const fs::path& faults, std::set<pid_t>& seen) {
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    for (const pid_t pid : paused_workers(faults)) {
      if (seen.insert(pid).second) return pid;
    }
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// SIGSEGV sent with kill() to the worker holding a reaction, then a fault
// signal to the one holding it next, were taken for the library's crash: the
// blocks went on alone and one unaromatized (0.198 instead of 1).
TEST_F(IndigoWorkers, FaultSignalSentByAnotherProcessIsNotTheLibrarysCrash) {
  const std::string student = with_first_block_named(benzyl_substitution(false), "indigo-test-pause");
  testing::RawAnswer answer;
  std::thread request([&] {
    answer = post(request_body(student, benzyl_substitution(true), "sent-fault"));
  });
  std::set<pid_t> seen;
  std::vector<pid_t> hit;
  for (const int sig : {SIGSEGV, SIGBUS}) {
    const pid_t busy = next_paused_worker(faults_, seen);
    if (busy < 0) break;
    EXPECT_EQ(::kill(busy, sig), 0);
    hit.push_back(busy);
  }
  request.join();
  ASSERT_EQ(hit.size(), 2u) << "the reaction was not held twice";
  EXPECT_EQ(answer.status(), 200) << answer.text.substr(0, 300);
  EXPECT_EQ(grade_of(answer), "1");
  const int signals[] = {SIGSEGV, SIGBUS};
  for (std::size_t i = 0; i < hit.size(); ++i) {
    EXPECT_TRUE(console_has("Indigo worker " + std::to_string(hit[i]) +
                            " (attempt sent-fault): ended by signal " + std::to_string(signals[i]) +
                            " sent by another process while holding 4 structures; they are sent "
                            "again"));
  }
  EXPECT_TRUE(console_lacks("one at a time"));
  EXPECT_TRUE(console_lacks("unaromatized"));
  expect_full_pool();
  expect_good_request_grades_one();
}

// Workers short of memory answered 200 with a wrong grade: std::bad_alloc
// and the abort after it counted as the library's failure, so the blocks
// went on unaromatized. An allocation failure now ends the request with 503,
// in the whole message and in the redo alike.
TEST_F(IndigoWorkers, WorkerOutOfMemoryFailsTheRequestInsteadOfGradingIt) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator ends the process on its own";
  struct Case {
    const char* attempt;
    std::string student;
    const char* console;
  };
  const Case cases[] = {
      {"oom-whole", with_first_block_named(benzyl_substitution(false), "indigo-test-out-of-memory"),
       "(attempt oom-whole): ran out of memory while holding 4 structures; the request ends"},
      {"oom-redo",
       "$RXN\n\n  brisendal\n\n  1  1\n$MOL\n\n\n\n  0  0\nM  STY  1   2 DAT\nM  END\n$MOL\n"
       "indigo-test-out-of-memory" + mol_block({{"C", 1}}, {}),
       "(attempt oom-redo): ran out of memory while holding structure 2 of 2; the request ends"},
  };
  for (const Case& c : cases) {
    const auto a = post(request_body(c.student, benzyl_substitution(true), c.attempt));
    EXPECT_EQ(a.status(), 503) << c.attempt << " " << a.text.substr(0, 300);
    EXPECT_NE(a.text.find("EOutOfMemory"), std::string::npos) << c.attempt;
    EXPECT_TRUE(console_has(c.console)) << c.attempt;
    EXPECT_TRUE(console_lacks("structure 2 of 2; it goes on unaromatized")) << c.attempt;
    expect_full_pool();
    expect_good_request_grades_one();
  }
}

// An idle worker killed from outside was now and then reported as one that
// "wrote to its channel or closed it unasked": its hang-up was seen before
// its end could be read.
TEST_F(IndigoWorkers, IdleWorkerKilledFromOutsideIsReportedByHowItEnded) {
  const int rounds = kSanitized ? 2 : 5;
  for (int round = 0; round < rounds; ++round) {
    const std::set<pid_t> hit = worker_children(process_->pid());
    for (const pid_t p : hit) ::kill(p, SIGKILL);
    for (const pid_t p : hit) {
      EXPECT_TRUE(console_has("Indigo worker " + std::to_string(p) +
                              " ended by signal 9 while idle; it is replaced"))
          << "round " << round;
    }
    wait_for_new_pool(process_->pid(), hit, 20s);
  }
  EXPECT_TRUE(console_lacks("unasked"));
  expect_full_pool();
  expect_good_request_grades_one();
}

}  // namespace
}  // namespace brisendal
