// The InChI call against programs and launchers that misbehave: a program
// that fails, an output that is no plain file or is huge, a run cut by the
// request's budget, a launcher stopped or killed while it holds a call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/string_list.h"
#include "common/work_budget.h"
#include "grading/grading_requests.h"
#include "grading/stereo_inchi.h"
#include "grading/stereo_scratch_dir.h"
#include "processes/child_launcher.h"
#include "processes/process_probes.h"
#include "service/startup.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing::read_file;

StringList trans_butene() {
  return StringList::from_text(read_file(fs::path(TESTDATADIR) / "stereo" / "trans_2_butene.mol"));
}

void write_program(const ScratchDir& dir, const std::string& body) {
  const fs::path path = dir.path() / "inchi-1";
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// The message of the error a call raises, or "no error".
std::string call_error(const ScratchDir& dir, std::chrono::milliseconds deadline = kInchiDeadline) {
  StringList mol = trans_butene();
  try {
    ADD_STEREOUNC(mol, "x", dir.path(), deadline);
  } catch (const Error& e) {
    return e.class_name() + ": " + e.what();
  }
  return "no error";
}

bool process_runs(pid_t pid) {
  const auto stat = testing::proc_stat(pid);
  return stat && stat->state != 'Z';
}

// Waits up to `limit` for every process of `pids` to be gone.
bool all_gone(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    bool any = false;
    for (const pid_t pid : pids) any = any || process_runs(pid);
    if (!any) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

using testing::read_pids;

// A launcher other than `old` that is ready, within a generous time.
pid_t wait_for_new_launcher(pid_t old) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    const pid_t now = child_launcher_pid();
    if (now > 0 && now != old) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Its output was taken for an answer: a program that exited 3 after the
// first bytes of a real one graded as if it had answered.
TEST(StereoLauncher, ProgramThatFailsIsNotGraded) {
  // Each call's time is its program's, not the launcher's start.
  ASSERT_TRUE(start_child_launcher());
  struct Case {
    const char* name;
    const char* program;
    const char* error;
  };
  const Case cases[] = {
      {"exit 3 after a partial answer",
       "printf 'InChI=1/C4H8/c1-3-4-2/h3-4H,1-2' > \"$1.txt\"\nexit 3\n",
       "EInChIError: The InChI program exited with code 3"},
      {"killed by a signal after a whole answer",
       "printf 'InChI=1/C4H8/b4-3+\\n' > \"$1.txt\"\nkill -SEGV $$\n",
       "EInChIError: The InChI program was ended by signal 11"},
      {"output a FIFO", "mkfifo \"$1.txt\"\n", "is not a regular file"},
      {"output a symbolic link to /dev/zero", "ln -s /dev/zero \"$1.txt\"\n", "is a symbolic link"},
      {"output a directory", "mkdir \"$1.txt\"\n", "is not a regular file"},
      {"first line longer than 1 MiB",
       "{ printf 'InChI=1/'; head -c 1100000 /dev/zero | tr '\\0' C; } > \"$1.txt\"\n",
       "has a first line longer than 1 MiB"},
      {"no output", "exit 0\n", "The InChI program wrote no output for "},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_program(dir, c.program);
    const auto start = Clock::now();
    const std::string message = call_error(dir);
    EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << c.name;
    EXPECT_TRUE(dir.work_files().empty()) << c.name;
  }
}

// A 300 MB output was read whole. Only the first line is needed: the call
// answers from it and its memory stays far below the file's size.
TEST(StereoLauncher, HugeOutputIsReadOnlyAsFarAsItsBound) {
  ScratchDir dir;
  write_program(dir,
                "printf 'InChI=1/C4H8/b4-3+\\n' > \"$1.txt\"\n"
                "truncate -s 300M \"$1.txt\"\n");
  const long before = testing::peak_rss_kib(::getpid());
  StringList mol = trans_butene();
  const record_output out = ADD_STEREOUNC(mol, "big", dir.path());
  EXPECT_EQ(out.BOND_STEREO, std::vector<std::string>{"4-3+"});
  EXPECT_LT(testing::peak_rss_kib(::getpid()) - before, 64 * 1024);
  EXPECT_TRUE(dir.work_files().empty());
}

// Each run had its own 10 s whatever was left of the request's 30 s. A run
// now ends with the budget, and the request with the budget's error. The
// launcher is ready before the budgets begin: they are the program's.
TEST(StereoLauncher, RunIsCutByTheRequestsBudget) {
  ASSERT_TRUE(start_child_launcher());
  ScratchDir dir;
  write_program(dir, "sleep 20\n");
  const auto start = Clock::now();
  std::string message;
  {
    WorkBudgetGuard budget(std::chrono::milliseconds(1500));
    message = call_error(dir);
  }
  const auto took = Clock::now() - start;
  EXPECT_EQ(message,
            "EWorkBudgetExceeded: " + work_budget_message(std::chrono::milliseconds(1500)));
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(10));  // cut, long before the program's 20 s
  // A budget already spent runs nothing.
  {
    WorkBudgetGuard spent(std::chrono::milliseconds(0));
    EXPECT_EQ(call_error(dir).rfind("EWorkBudgetExceeded: ", 0), 0u);
  }
  // The program's own deadline, shorter than the budget, keeps its message.
  {
    WorkBudgetGuard budget(std::chrono::seconds(20));
    EXPECT_EQ(call_error(dir, std::chrono::milliseconds(500)),
              "EInChIError: The InChI program did not finish within 500 ms");
  }
  EXPECT_TRUE(dir.work_files().empty());
}

// A stopped launcher was not noticed: each call waited out its deadline and
// sends blocked once its socket was full. A launcher lost in any way (found
// stopped, killed, told to end) costs only the call it held, well within its
// deadline; its program with the program's child (which ignores SIGTERM) and
// a grandchild that left the session end too, and a new launcher serves the
// next call.
TEST(StereoLauncher, LostLauncherCostsOnlyItsCallAndTakesItsProgramsAlong) {
  ASSERT_TRUE(prepare_service_process());  // a subreaper, as the service is
  ASSERT_TRUE(start_child_launcher());
  for (const int signal : {SIGSTOP, SIGKILL, SIGTERM}) {
    ScratchDir dir;
    write_program(dir,
                  "echo $$ >> pids.txt\n"
                  "sh -c 'trap \"\" TERM; echo $$ >> pids.txt; "
                  "setsid sh -c \"echo \\$\\$ >> pids.txt; sleep 60\" & sleep 60' &\n"
                  "sleep 60\n");
    const pid_t launcher = child_launcher_pid();
    ASSERT_GT(launcher, 0);
    // The launcher is hit once the program and both its descendants run; the
    // call's deadline is far beyond that, so that only the loss can end it.
    Clock::time_point hit{};
    std::thread killer([&] {
      const auto started_by = Clock::now() + std::chrono::seconds(30);
      while (read_pids(dir.path() / "pids.txt").size() < 3 && Clock::now() < started_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      hit = Clock::now();
      ::kill(launcher, signal);
    });
    const std::string message = call_error(dir, std::chrono::seconds(50));
    const auto ended = Clock::now();
    killer.join();
    EXPECT_EQ(message, "EInChIError: The InChI program's launcher ended before the program did")
        << "signal " << signal;
    EXPECT_LT(ended - hit, std::chrono::seconds(8)) << "signal " << signal;
    const std::vector<pid_t> pids = read_pids(dir.path() / "pids.txt");
    EXPECT_EQ(pids.size(), 3u) << "signal " << signal;
    // One left would run on for its 60 s.
    EXPECT_TRUE(all_gone(pids, std::chrono::seconds(30))) << "signal " << signal;
    EXPECT_TRUE(dir.work_files().empty());

    EXPECT_GT(wait_for_new_launcher(launcher), 0) << "signal " << signal;
    ScratchDir next;
    StringList mol = trans_butene();
    EXPECT_EQ(ADD_STEREOUNC(mol, "next", next.path()).BOND_STEREO, std::vector<std::string>{"4-3+"})
        << "signal " << signal;
    const auto old = testing::proc_stat(launcher);
    EXPECT_FALSE(old && old->ppid == ::getpid()) << "the lost launcher is not reaped";
  }
}

// A file-size limit killed the process with SIGXFSZ. Once the service is
// set up, the write fails instead, and so does the call, cleanly.
TEST(StereoLauncher, WorkFileAboveTheFileSizeLimitFailsTheCall) {
  ASSERT_TRUE(prepare_service_process());
  ScratchDir dir;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message = call_error(dir);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(message.rfind("EInChIError: Cannot write the work file ", 0), 0u) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_TRUE(dir.work_files().empty());
}

}  // namespace
}  // namespace brisendal
