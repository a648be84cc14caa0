// A child held from outside (stopped, held by a tracer, in a frozen cgroup)
// is seen as held by its parent, and a killed child whose end a tracer holds
// is reaped later without anyone waiting for it.
#include "processes/process_hold.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "processes/own_children.h"
#include "processes/process_probes.h"
#include "processes/process_tracer.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child that sleeps until it is killed; counted as ours.
pid_t start_sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  count_own_child(pid);
  return pid;
}

void end_sleeper(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  forget_own_child(pid);
}

// Waits (bounded) until `hold` is what `look` says of `pid`.
bool becomes(ProcessHold (*look)(pid_t), pid_t pid, ProcessHold hold) {
  const auto until = Clock::now() + 20s;
  while (look(pid) != hold) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A parent that is not the tracer sees no trace stop through waitid(): a
// worker held by a debugger looked busy, and its silence at the deadline
// counted as the library's hang.
TEST(ProcessHold, TraceStopIsSeenByAParentThatIsNotTheTracer) {
  const pid_t child = start_sleeper();
  EXPECT_EQ(child_state(child), ChildState::kRunning);
  EXPECT_EQ(process_hold(child), ProcessHold::kNone);
  {
    testing::Tracer tracer({child}, true);
    ASSERT_EQ(tracer.held(), 1);
    ASSERT_TRUE(becomes(stop_state, child, ProcessHold::kTraced));
    EXPECT_EQ(child_state(child), ChildState::kStopped);
    EXPECT_EQ(process_hold(child), ProcessHold::kTraced);
    EXPECT_EQ(describe_hold(ProcessHold::kTraced), "was found held by a tracer");
  }
  ::kill(child, SIGSTOP);
  ASSERT_TRUE(becomes(stop_state, child, ProcessHold::kStopped));
  EXPECT_EQ(child_state(child), ChildState::kStopped);
  end_sleeper(child);
}

// The reap of a killed worker waited for its end, which a tracer that never
// waits holds for good: the request (or the pool's watch) hung with it. The
// kill returns at once, and the child is reaped once the tracer lets it go.
TEST(ProcessHold, KilledChildHeldByATracerThatNeverWaitsIsReapedLater) {
  const pid_t child = start_sleeper();
  testing::Tracer tracer({child}, false);
  ASSERT_EQ(tracer.held(), 1);
  ASSERT_TRUE(becomes(stop_state, child, ProcessHold::kTraced));
  EXPECT_EQ(kill_and_reap_soon(child), std::nullopt);
  tracer.end();
  const auto until = Clock::now() + 30s;
  while (testing::proc_stat(child) && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(testing::proc_stat(child)) << "not reaped: state "
                                          << testing::proc_stat(child)->state;
}

// Where the freezer of cgroup v1 or v2 can be used (as root), a child in a
// frozen cgroup apart from ours is held; asleep, it looks like any other.
TEST(ProcessHold, ChildInAFrozenCgroupApartFromOursIsHeld) {
  struct Freezer {
    const char* root;
    const char* control;
    const char* freeze;
    const char* thaw;
  };
  const Freezer freezers[] = {
      {"/sys/fs/cgroup/freezer", "freezer.state", "FROZEN", "THAWED"},
      {"/sys/fs/cgroup/unified", "cgroup.freeze", "1", "0"},
      {"/sys/fs/cgroup", "cgroup.freeze", "1", "0"},
  };
  int tried = 0;
  for (const Freezer& f : freezers) {
    const fs::path group = fs::path(f.root) / ("brisendal-test-" + std::to_string(::getpid()));
    std::error_code ec;
    if (!fs::create_directory(group, ec) || !fs::exists(group / f.control, ec)) {
      fs::remove(group, ec);
      continue;
    }
    ++tried;
    const pid_t child = start_sleeper();
    std::ofstream(group / "cgroup.procs") << child << "\n";
    std::ofstream(group / f.control) << f.freeze << "\n";
    EXPECT_TRUE(becomes(process_hold, child, ProcessHold::kFrozen)) << f.root;
    EXPECT_EQ(stop_state(child), ProcessHold::kNone) << f.root;
    std::ofstream(group / f.control) << f.thaw << "\n";
    EXPECT_TRUE(becomes(process_hold, child, ProcessHold::kNone)) << f.root;
    end_sleeper(child);
    fs::remove(group, ec);
  }
  if (tried == 0) GTEST_SKIP() << "no freezer this process may use";
  std::cout << "[ measured ] " << tried << " freezers tried\n";
}

}  // namespace
}  // namespace brisendal
