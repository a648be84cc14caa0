// How the pool shares its workers among requests, against real worker
// processes started from the service binary. Each test runs in a process of
// its own, with a pool of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "processes/indigo_pool.h"
#include "processes/indigo_pool_internal.h"
#include "processes/process_probes.h"
#include "processes/process_tracer.h"

namespace brisendal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace pool = indigo_pool_detail;

std::size_t hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// A request's redo holds extra workers beside its first one. However many
// it and the others hold, each of as many requests as the pool serves still
// gets its first worker, started for it if need be, without waiting for a
// worker another request holds.
TEST(IndigoPoolShares, ExtraWorkersNeverTakeTheFirstWorkerOfAnotherRequest) {
  const std::size_t base = hardware_threads();
  const std::size_t requests = base + 2;
  set_indigo_pool_limit(requests);

  // Each worker asked for may have to be started first, which in a
  // sanitized build on a busy machine took more than 10 s; a wait for
  // another request's worker never ends, and a refusal comes at once.
  std::vector<IndigoWorker> extras;
  while (extras.size() <= base) {
    std::optional<IndigoWorker> w = pool::acquire_worker(Clock::now() + 60s, true);
    if (!w) break;
    extras.push_back(*w);
  }
  EXPECT_EQ(extras.size(), base) << "the extra workers held in all are one per hardware thread";

  std::vector<IndigoWorker> firsts;
  for (std::size_t r = 0; r < requests; ++r) {
    const auto start = Clock::now();
    std::optional<IndigoWorker> w = pool::acquire_worker(start + 60s, false);
    ASSERT_TRUE(w) << "request " << r << " got no first worker beside " << extras.size()
                   << " extra ones";
    firsts.push_back(*w);
  }
  // Every first worker is taken: the next request beyond them waits, and an
  // extra one is refused at once, not at its deadline.
  EXPECT_FALSE(pool::acquire_worker(Clock::now() + 300ms, false));
  const auto asked = Clock::now();
  EXPECT_FALSE(pool::acquire_worker(asked + 60s, true));
  EXPECT_LT(Clock::now() - asked, 30s);

  // A worker given back serves the next request.
  pool::give_back_worker(firsts.back(), false);
  firsts.pop_back();
  std::optional<IndigoWorker> again = pool::acquire_worker(Clock::now() + 5s, false);
  ASSERT_TRUE(again);
  firsts.push_back(*again);

  for (const IndigoWorker& w : extras) pool::give_back_worker(w, true);
  for (const IndigoWorker& w : firsts) pool::give_back_worker(w, false);
  EXPECT_EQ(indigo_pool_counts().live, requests + base);
}

// The worker processes of this test process, live ones and zombies apart.
struct Workers {
  std::set<pid_t> live;
  std::set<pid_t> zombies;
};
Workers own_workers() {
  Workers out;
  for (const pid_t p : testing::children_of(::getpid())) {
    if (!testing::is_indigo_worker(p)) continue;
    const auto stat = testing::proc_stat(p);
    if (!stat) continue;
    (stat->state == 'Z' ? out.zombies : out.live).insert(p);
  }
  return out;
}

// Waits (bounded) until the pool holds its base size of live and idle
// workers, every one a live process and none of them in `gone`.
bool pool_whole(std::size_t base, const std::set<pid_t>& gone, Clock::duration bound) {
  const auto until = Clock::now() + bound;
  while (true) {
    const IndigoPoolCounts counts = indigo_pool_counts();
    const Workers workers = own_workers();
    bool fresh = true;
    for (const pid_t p : gone) fresh = fresh && workers.live.count(p) == 0;
    if (fresh && counts.live == base && counts.idle == base && workers.live.size() == base) {
      return true;
    }
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// A redo whose thread could not be created failed its request cleanly but
// never gave back the worker it had taken: after three such requests the
// pool ran short of three workers for good, left as zombies.
TEST(IndigoPoolFailures, RedoWhoseThreadCannotBeCreatedLeaksNoWorker) {
  const std::size_t base = hardware_threads();
  // The library crashes on this block: the whole message fails, and the
  // redo needs a thread.
  const std::vector<IndigoJob> crashing = {
      IndigoJob{false, "\r\n\r\n\r\n  0  0\r\nM  STY  1   2 DAT\r\nM  END\r\n"}};
  pool::fail_redo_threads_for_tests(true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(run_in_indigo_workers(crashing, "no-thread"), std::system_error) << i;
  }
  pool::fail_redo_threads_for_tests(false);
  EXPECT_TRUE(pool_whole(base, {}, 20s)) << indigo_pool_counts().idle << " of "
                                         << indigo_pool_counts().live << " idle";

  // Every worker killed: the pool is whole again by itself (no request asks
  // for a worker meanwhile), no zombie left. How soon is printed, not held.
  const std::set<pid_t> killed = own_workers().live;
  for (const pid_t p : killed) ::kill(p, SIGKILL);
  const auto start = Clock::now();
  EXPECT_TRUE(pool_whole(base, killed, 30s));
  std::cout << "[ measured ] pool whole again after "
            << std::chrono::duration<double>(Clock::now() - start).count() << " s\n";
  EXPECT_TRUE(own_workers().zombies.empty()) << own_workers().zombies.size() << " zombies";
  const IndigoResults again = run_in_indigo_workers(crashing, "after");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_FALSE(again[0]);  // the library's failure, twice
}

// Benzene in its Kekule form: the library makes its ring aromatic (bond
// type 4).
const IndigoJob kKekuleBenzene{false,
                               "benzene\r\n  test\r\n\r\n"
                               "  6  6  0  0  0  0  0  0  0  0999 V2000\r\n"
                               "    0.0000    1.4000    0.0000 C   0  0\r\n"
                               "    1.2124    0.7000    0.0000 C   0  0\r\n"
                               "    1.2124   -0.7000    0.0000 C   0  0\r\n"
                               "    0.0000   -1.4000    0.0000 C   0  0\r\n"
                               "   -1.2124   -0.7000    0.0000 C   0  0\r\n"
                               "   -1.2124    0.7000    0.0000 C   0  0\r\n"
                               "  1  2  2  0\r\n  2  3  1  0\r\n  3  4  2  0\r\n"
                               "  4  5  1  0\r\n  5  6  2  0\r\n  6  1  1  0\r\n"
                               "M  END\r\n"};

// Workers held by a debugger (a trace stop, which waitid() shows only to the
// tracer) were taken for busy ones: the message waited out its deadline as
// the library's hang and the structures went on unaromatized; and a held
// worker, once killed, was reaped by a wait that a tracer that never waits
// holds for good. Held workers are lost outside the library: they are
// killed, reaped later, replaced, and the structure is aromatized.
TEST(IndigoPoolFailures, WorkersHeldByATracerThatNeverWaitsAreNotTheLibrarysFailure) {
  const std::size_t base = hardware_threads();
  const IndigoResults free = run_in_indigo_workers({kKekuleBenzene}, "free");  // starts the pool
  ASSERT_TRUE(free.size() == 1 && free[0]);
  ASSERT_TRUE(pool_whole(base, {}, 60s));
  const std::set<pid_t> held = own_workers().live;
  testing::Tracer tracer(std::vector<pid_t>(held.begin(), held.end()), false);
  ASSERT_EQ(tracer.held(), static_cast<int>(held.size()));
  const IndigoResults results = run_in_indigo_workers({kKekuleBenzene}, "held");
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0]) << "the structure went on unaromatized";
  // The same molfile but for the program line, which holds the time.
  auto body = [](const std::string& molfile) { return molfile.substr(molfile.find("\n\n")); };
  EXPECT_EQ(body(*results[0]), body(*free[0]));
  // Once the tracer lets them go, the held workers are reaped: no zombie.
  tracer.end();
  EXPECT_TRUE(pool_whole(base, held, 60s));
  const auto until = Clock::now() + 30s;
  while (!own_workers().zombies.empty() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(own_workers().zombies.empty()) << own_workers().zombies.size() << " zombies";
}

// Processor time, user and system, in seconds: of this whole process (all
// its threads, ended ones included), and of the calling thread alone.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The idle workers of a tracer that never waits (PTRACE_SEIZE alone: they
// run on), then killed: each end, which only the tracer can reap, left a
// process descriptor readable that the pool's watch polled in a loop for a
// second per worker, burning the processor, while the next request waited.
// An end a tracer holds is seen once and left to the watcher of killed
// children; the processor time a spin would burn (about a second for each
// second of the wait) is far above the bound. The bound is the service's:
// every thread of this process (the pool's watch, the watcher of killed
// children, the request's) but this one while it waits for the pool, whose
// looks at /proc cost the more the longer a busy machine makes the wait.
TEST(IndigoPoolFailures, KilledWorkersWhoseEndATracerHoldsAreNotAwaitedInASpin) {
  const std::size_t base = hardware_threads();
  ASSERT_TRUE(run_in_indigo_workers({kKekuleBenzene}, "free")[0]);  // starts the pool
  ASSERT_TRUE(pool_whole(base, {}, 60s));
  const std::set<pid_t> traced = own_workers().live;
  testing::Tracer tracer(std::vector<pid_t>(traced.begin(), traced.end()), false, false);
  ASSERT_EQ(tracer.held(), static_cast<int>(traced.size()));

  const double before = process_cpu_seconds();
  const auto start = Clock::now();
  for (const pid_t p : traced) ::kill(p, SIGKILL);
  const double looking = thread_cpu_seconds();
  EXPECT_TRUE(pool_whole(base, traced, 60s));
  const double looked = thread_cpu_seconds() - looking;
  const IndigoResults results = run_in_indigo_workers({kKekuleBenzene}, "after");
  const double spent = process_cpu_seconds() - before - looked;
  std::cout << "[ measured ] " << traced.size() << " traced workers killed: pool whole and "
            << "the next request answered after "
            << std::chrono::duration<double>(Clock::now() - start).count() << " s, " << spent
            << " s of the service's processor time (the test's waiting " << looked
            << " s; load " << testing::load_average() << ")\n";
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0]);
  EXPECT_LT(spent, 1.0);
  for (const pid_t p : traced) {
    const auto stat = testing::proc_stat(p);
    EXPECT_TRUE(stat && stat->state == 'Z') << p << ": its end is the tracer's to reap first";
  }

  // Once the tracer is gone, the ends are reaped: no zombie.
  tracer.end();
  const auto until = Clock::now() + 30s;
  while (!own_workers().zombies.empty() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(own_workers().zombies.empty()) << own_workers().zombies.size() << " zombies";
}

// True when the SigCgt mask of /proc/<pid>/status holds `sig`: the process
// has a handler for it in place.
bool catches(pid_t pid, int sig) {
  const std::string status = testing::proc_file(pid, "status");
  const std::string field = "\nSigCgt:\t";
  const std::size_t at = status.find(field);
  if (at == std::string::npos) return false;
  const char* first = status.data() + at + field.size();
  std::uint64_t mask = 0;
  const auto parsed = std::from_chars(first, status.data() + status.size(), mask, 16);
  return parsed.ec == std::errc() && ((mask >> (sig - 1)) & 1u) != 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The workers held at their start (by the faults directory's "hold-start"
// marker) that have said who they are.
std::set<pid_t> held_at_start(const std::filesystem::path& faults) {
  return testing::pids_of_markers(faults, "starting-");
}

// A SIGSEGV sent with kill() to a worker that had just started, before its
// fault handlers were in place, ended it by the signal's default action,
// which read as the library's crash: the pool handed a worker out as soon
// as it was started. It hands one out only once it has said it is ready,
// and one that ends before is a failed start: here every new worker is held
// before its handlers and sent SIGSEGV, and the request's worker is one
// started after them, its handlers in place.
TEST(IndigoPoolStarts, SigsegvSentToAStartingWorkerIsNotTheLibrarysCrash) {
  const std::size_t base = hardware_threads();
  char pattern[] = "/tmp/brisendal-starts-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path faults = pattern;
  // Set while no worker is being started (the pool is whole or not started
  // yet): the workers started from now on inherit it.
  ASSERT_EQ(::setenv("BRISENDAL_INDIGO_TEST_FAULTS", pattern, 1), 0);
  ASSERT_TRUE(run_in_indigo_workers({kKekuleBenzene}, "free")[0]);  // starts the pool
  ASSERT_TRUE(pool_whole(base, {}, 60s));

  // Every worker killed and gone: each one that replaces it holds at its
  // start.
  std::ofstream(faults / "hold-start");
  const std::set<pid_t> first = own_workers().live;
  for (const pid_t p : first) ::kill(p, SIGKILL);
  const auto gone_by = Clock::now() + 30s;
  auto all_gone = [&] {
    for (const pid_t p : first) {
      if (testing::proc_stat(p)) return false;
    }
    return true;
  };
  while (!all_gone() && Clock::now() < gone_by) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(all_gone());

  std::optional<IndigoWorker> taken;
  std::thread request([&] { taken = pool::acquire_worker(Clock::now() + 60s, false); });
  std::set<pid_t> held;
  const auto held_by = Clock::now() + 30s;
  while ((held = held_at_start(faults)).size() < base && Clock::now() < held_by) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(held.size(), base);
  for (const pid_t p : held) {
    // The sanitizer's runtime catches SIGSEGV from the first moment.
    if (!kSanitized) {
      EXPECT_FALSE(catches(p, SIGSEGV)) << p;
    }
    ::kill(p, SIGSEGV);
  }
  std::filesystem::remove(faults / "hold-start");
  request.join();

  ASSERT_TRUE(taken) << "no worker within 60 s";
  EXPECT_EQ(held.count(taken->pid), 0u) << "the worker was handed out before it was ready";
  EXPECT_TRUE(catches(taken->pid, SIGSEGV)) << "its fault handlers are not in place";
  pool::give_back_worker(*taken, false);
  const IndigoResults results = run_in_indigo_workers({kKekuleBenzene}, "after");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(pool_whole(base, held, 60s));
  const auto until = Clock::now() + 30s;
  while (!own_workers().zombies.empty() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(own_workers().zombies.empty()) << own_workers().zombies.size() << " zombies";
  ::unsetenv("BRISENDAL_INDIGO_TEST_FAULTS");
  std::error_code ec;
  std::filesystem::remove_all(faults, ec);
}

}  // namespace
}  // namespace brisendal
