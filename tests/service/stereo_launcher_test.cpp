// The InChI call against programs and launchers that misbehave: a program
// that fails, an output that is no plain file or is huge, a run cut by the
// request's budget, a launcher stopped or killed while it holds a call.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <cstring>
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
#include "processes/own_children.h"
#include "processes/process_hold.h"
#include "processes/process_probes.h"
#include "processes/process_spawn.h"
#include "service/startup.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing::read_file;

StringList trans_butene() {
  return StringList::from_text(read_file(fs::path(TESTDATADIR) / "stereo" / "trans_2_butene.mol"));
}

// The stereo of trans-2-butene through the real program, in a work folder
// of its own: what a call through a sound launcher gives.
const std::vector<std::string> kButeneStereo{"4-3+"};
std::vector<std::string> butene_stereo(const char* attempt,
                                       std::chrono::milliseconds deadline = kInchiDeadline) {
  ScratchDir dir;
  StringList mol = trans_butene();
  return ADD_STEREOUNC(mol, attempt, dir.path(), deadline).BOND_STEREO;
}

// The deadline of a call that meets a launcher to be given up (held at its
// start, silent, frozen, out of descriptors): the time until it is, then a
// whole start of the next one, which a sanitized build on a busy machine
// stretches over seconds, count against it. Still far below what a call
// waited when such a launcher was kept (30 s at its start, for good after).
constexpr std::chrono::seconds kCallPastALostLauncher{20};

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

// The launcher sleeps in its poll: once its program runs, it does so only
// after it has reported the program to the service.
bool launcher_in_its_poll(pid_t launcher) {
  std::string where;
  std::getline(std::ifstream("/proc/" + std::to_string(launcher) + "/wchan"), where);
  return where.find("poll") != std::string::npos;
}

// call_error, with `signal` sent to `launcher` once the program has written
// `pids` process ids to pids.txt and the launcher has reported the program to
// the service (or 30 s have passed): a launcher lost before that report costs
// a new launcher, which runs the call again. The call's deadline is
// far beyond that, so that only the loss can end it; `after_loss` is the time
// from the signal to the call's end.
struct LostCall {
  std::string message;
  Clock::duration after_loss{};
};
LostCall call_error_losing(const ScratchDir& dir, std::size_t pids, pid_t launcher, int signal) {
  Clock::time_point hit{};
  std::thread killer([&] {
    const auto started_by = Clock::now() + std::chrono::seconds(30);
    while ((read_pids(dir.path() / "pids.txt").size() < pids || !launcher_in_its_poll(launcher)) &&
           Clock::now() < started_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hit = Clock::now();
    ::kill(launcher, signal);
  });
  LostCall call;
  call.message = call_error(dir, std::chrono::seconds(50));
  const auto ended = Clock::now();
  killer.join();
  call.after_loss = ended - hit;
  return call;
}

// Makes the launcher a stand-in whose first start writes its pid to
// `launchers`/held-pid and runs `hold` (shell lines) in place of the
// launcher; every later start is the real launcher.
void use_launcher_held_once(const ScratchDir& launchers, const std::string& hold) {
  const fs::path script = launchers.path() / "launcher";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "if mkdir '" << (launchers.path() / "held").string()
                        << "' 2>/dev/null; then\n"
                        << "  echo $$ > '" << (launchers.path() / "held-pid").string() << "'\n"
                        << "  " << hold << "fi\n"
                        << "exec '" << BRISENDAL_BINARY << "' \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all);
  use_child_launcher_executable(script.string());
}

// A launcher other than `old` that is ready, within a generous time; -1
// when none came.
pid_t wait_for_new_launcher(pid_t old) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    const pid_t now = child_launcher_pid();
    if (now > 0 && now != old) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The ready launcher, waited for: after a replacement the next one may
// still be starting.
pid_t ready_launcher() { return wait_for_new_launcher(-1); }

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

// A full disc cut the program's output at a block, and the program still
// exited 0: the cut first line was graded as if it were the whole InChI. A
// first line without its line end is not a result, wherever it was cut.
TEST(StereoLauncher, OutputCutWithoutItsLineEndIsNotAResult) {
  const char* const cut_lines[] = {
      "InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3",   // inside the stereo layer
      "InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+",  // just before the line end
      "InChI=1/C4",
  };
  for (const char* line : cut_lines) {
    ScratchDir dir;
    write_program(dir, std::string("printf '") + line + "' > \"$1.txt\"\n");
    const std::string message = call_error(dir);
    EXPECT_EQ(message.rfind("EInChIError: The InChI program's output for ", 0), 0u) << message;
    EXPECT_NE(message.find(" was cut: its first line (" + std::to_string(std::strlen(line)) +
                           " bytes) has no line end"),
              std::string::npos)
        << message;
    EXPECT_TRUE(dir.work_files().empty()) << line;
  }
  // The same line with its line end is the result.
  ScratchDir dir;
  write_program(dir, "printf 'InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+\\n' > \"$1.txt\"\n");
  StringList mol = trans_butene();
  EXPECT_EQ(ADD_STEREOUNC(mol, "whole", dir.path()).BOND_STEREO, std::vector<std::string>{"4-3+"});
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
    const pid_t launcher = ready_launcher();
    ASSERT_GT(launcher, 0);
    const LostCall call = call_error_losing(dir, 3, launcher, signal);
    const std::string& message = call.message;
    EXPECT_EQ(message, "EInChIError: The InChI program's launcher ended before the program did")
        << "signal " << signal;
    EXPECT_LT(call.after_loss, std::chrono::seconds(8)) << "signal " << signal;
    const std::vector<pid_t> pids = read_pids(dir.path() / "pids.txt");
    EXPECT_EQ(pids.size(), 3u) << "signal " << signal;
    // One left would run on for its 60 s.
    EXPECT_TRUE(all_gone(pids, std::chrono::seconds(30))) << "signal " << signal;
    EXPECT_TRUE(dir.work_files().empty());

    EXPECT_GT(wait_for_new_launcher(launcher), 0) << "signal " << signal;
    EXPECT_EQ(butene_stereo("next"), kButeneStereo) << "signal " << signal;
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

// The launcher was watched only once it was ready: one stopped before its
// ready byte (or silent) was waited for 30 s, and every call failed
// meanwhile with "no launcher was ready in time". A starting launcher is
// watched as a ready one: found stopped, or silent past its start deadline,
// it is killed and another started, and a call waiting for a launcher gets
// the next one within its deadline.
TEST(StereoLauncher, LauncherStoppedOrSilentBeforeItIsReadyIsReplaced) {
  ASSERT_TRUE(prepare_service_process());
  struct Case {
    const char* name;
    const char* hold;  // what the first start does instead of becoming the launcher
  };
  const Case cases[] = {
      {"stopped before its ready byte", "kill -STOP $$\n"},
      {"silent", "exec sleep 600\n"},
  };
  for (const Case& c : cases) {
    ScratchDir launchers;
    use_launcher_held_once(launchers, c.hold);
    const pid_t old = child_launcher_pid();
    if (old > 0) ::kill(old, SIGKILL);

    EXPECT_EQ(butene_stereo("next", kCallPastALostLauncher), kButeneStereo) << c.name;
    const std::vector<pid_t> held = read_pids(launchers.path() / "held-pid");
    ASSERT_EQ(held.size(), 1u) << c.name;
    EXPECT_TRUE(all_gone(held, std::chrono::seconds(10))) << c.name;
    EXPECT_NE(child_launcher_pid(), held[0]) << c.name;
  }
  use_child_launcher_executable(BRISENDAL_BINARY);
}

// A launcher still starting 5 s after it was started was killed as silent,
// though it was only slow, as every start is on a machine loaded many times
// over: two such starts in a row, and a call failed with "no launcher was
// ready in time". One that spends processor time is starting still: here
// the first start works for 7 s (a shell that counts, looking at the clock
// between counts) before it becomes the launcher, and it is the one that
// answers the call. The shell counts itself: the time of the programs it
// runs is theirs, and a shell that mostly waited for them spent too little
// of its own on a busy machine to be seen working.
TEST(StereoLauncher, LauncherSlowToStartIsNotTakenForASilentOne) {
  ASSERT_TRUE(prepare_service_process());
  ScratchDir launchers;
  use_launcher_held_once(launchers,
                         "until=$(($(date +%s) + 7))\n"
                         "  while [ \"$(date +%s)\" -lt \"$until\" ]; do\n"
                         "    i=0; while [ $i -lt 20000 ]; do i=$((i + 1)); done\n"
                         "  done\n");
  const pid_t old = child_launcher_pid();
  if (old > 0) ::kill(old, SIGKILL);

  EXPECT_EQ(butene_stereo("slow", kCallPastALostLauncher), kButeneStereo);
  const std::vector<pid_t> slow = read_pids(launchers.path() / "held-pid");
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_EQ(child_launcher_pid(), slow[0]) << "the slow start was given up";
  use_child_launcher_executable(BRISENDAL_BINARY);
}

// The sweep after a launcher's loss passed over every child in the
// service's own process group: a program that joined it and started a child
// left that child running past the service's end, and itself a zombie of
// the service for good. Every child that is neither a worker nor a launcher
// goes, whatever its group.
TEST(StereoLauncher, ProgramThatJoinsTheServicesGroupLeavesNothingWhenItsLauncherIsLost) {
  ASSERT_TRUE(prepare_service_process());
  ASSERT_TRUE(start_child_launcher());
  ScratchDir dir;
  write_program(dir,
                "exec python3 -c '\n"
                "import os, sys, time\n"
                "os.setpgid(0, int(sys.argv[1]))\n"
                "child = os.fork()\n"
                "if child == 0:\n"
                "    time.sleep(60)\n"
                "    os._exit(0)\n"
                "with open(\"pids.txt\", \"a\") as f:\n"
                "    f.write(\"%d %d\\n\" % (os.getpid(), child))\n"
                "time.sleep(60)\n"
                "' " + std::to_string(::getpgrp()) + "\n");
  const pid_t launcher = child_launcher_pid();
  ASSERT_GT(launcher, 0);
  const std::string message = call_error_losing(dir, 2, launcher, SIGKILL).message;
  EXPECT_EQ(message, "EInChIError: The InChI program's launcher ended before the program did");
  const std::vector<pid_t> pids = read_pids(dir.path() / "pids.txt");
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(all_gone(pids, std::chrono::seconds(10)));
  // Gone means reaped too: neither is left a zombie of ours.
  const auto until = Clock::now() + std::chrono::seconds(10);
  auto ours = [&] {
    int n = 0;
    for (const pid_t pid : pids) n += testing::proc_stat(pid) ? 1 : 0;
    return n;
  };
  while (ours() > 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ours(), 0);
}

// A launcher at its descriptor limit dropped the call's socket without a
// word (the kernel truncates what it cannot pass): each call waited its
// whole deadline and failed, and the launcher was never replaced. A
// launcher that cannot take a call says so and is replaced, and the call
// goes to the next one.
TEST(StereoLauncher, LauncherOutOfDescriptorsIsReplacedAndTheCallGoesToTheNext) {
  ASSERT_TRUE(prepare_service_process());
  ASSERT_TRUE(start_child_launcher());
  const pid_t launcher = child_launcher_pid();
  ASSERT_GT(launcher, 0);
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& fd :
       fs::directory_iterator(fs::path("/proc") / std::to_string(launcher) / "fd")) {
    ++open;
  }
  rlimit limit{};
  ASSERT_EQ(::prlimit(launcher, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = open;
  ASSERT_EQ(::prlimit(launcher, RLIMIT_NOFILE, &limit, nullptr), 0);

  EXPECT_EQ(butene_stereo("fds", kCallPastALostLauncher), kButeneStereo);
  EXPECT_TRUE(all_gone({launcher}, std::chrono::seconds(10)));
  EXPECT_NE(child_launcher_pid(), launcher);
}

// A cgroup of its own under a freezer hierarchy (v1 or v2) that this process
// may use (as root), into which processes are moved and which is frozen and
// thawed; removed at the end, once what is in it is gone.
class FreezerGroup {
 public:
  struct Kind {
    const char* name;
    const char* root;
    const char* control;
    const char* freeze;
    const char* thaw;
  };
  static constexpr Kind kKinds[] = {
      {"v1 freezer", "/sys/fs/cgroup/freezer", "freezer.state", "FROZEN", "THAWED"},
      {"v2", "/sys/fs/cgroup/unified", "cgroup.freeze", "1", "0"},
      {"v2", "/sys/fs/cgroup", "cgroup.freeze", "1", "0"},
  };

  // Empty (usable() false) where the hierarchy is not there or not writable.
  explicit FreezerGroup(const Kind& kind) : kind_(kind) {
    path_ = fs::path(kind.root) / ("brisendal-launcher-test-" + std::to_string(::getpid()));
    std::error_code ec;
    if (!fs::create_directory(path_, ec) || !fs::exists(path_ / kind.control, ec)) {
      fs::remove(path_, ec);
      path_.clear();
    }
  }
  ~FreezerGroup() {
    if (path_.empty()) return;
    thaw();
    const auto until = Clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (!fs::remove(path_, ec) && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  FreezerGroup(const FreezerGroup&) = delete;
  FreezerGroup& operator=(const FreezerGroup&) = delete;

  bool usable() const { return !path_.empty(); }
  void add(pid_t pid) { std::ofstream(path_ / "cgroup.procs") << pid << "\n"; }
  void freeze() { std::ofstream(path_ / kind_.control) << kind_.freeze << "\n"; }
  void thaw() { std::ofstream(path_ / kind_.control) << kind_.thaw << "\n"; }

 private:
  const Kind& kind_;
  fs::path path_;
};

// Waits up to 30 s for `condition`.
bool comes_true(const std::function<bool()>& condition) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A tracer that attaches to a process (PTRACE_SEIZE), puts it in a trace
// stop when asked, and never waits for it; its end lets the process go. It
// is a program (python3) started as a child counted as ours from its first
// moment, so that the sweep after a launcher's loss, which kills every other
// child of this subreaper, leaves it be. It is started before it is given
// its process: a start of python3 on a busy machine can outlast the few
// seconds of a call.
class Tracer {
 public:
  explicit Tracer(bool stop) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    std::string python = "/usr/bin/python3";
    std::string flag = "-c";
    std::string code =
        "import ctypes, os, sys, time\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]\n"
        "os.write(3, b'R')\n"
        "pid = int(os.read(3, 32))\n"
        "ok = libc.ptrace(0x4206, pid, None, None) == 0\n"  // PTRACE_SEIZE
        "if ok and sys.argv[1] == '1':\n"
        "    ok = libc.ptrace(0x4207, pid, None, None) == 0\n"  // PTRACE_INTERRUPT
        "os.write(3, b'H' if ok else b'F')\n"
        "while True:\n"
        "    time.sleep(3600)\n";
    std::string stop_text = stop ? "1" : "0";
    char* argv[] = {python.data(), flag.data(), code.data(), stop_text.data(), nullptr};
    SpawnSetup setup;
    setup.handed_fd = ends[1];
    setup.handed_as = 3;
    const int failed = spawn_own_child(pid_, python.c_str(), argv, setup);
    ::close(ends[1]);
    char said = 0;
    if (failed != 0 || ::read(ends[0], &said, 1) != 1 || said != 'R') {
      if (failed != 0) pid_ = -1;
      ::close(ends[0]);
      return;
    }
    channel_ = ends[0];
  }

  // Attaches to `target`; true once it holds it.
  bool hold(pid_t target) {
    if (channel_ < 0) return false;
    const std::string text = std::to_string(target);
    char said = 0;
    return ::write(channel_, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
           ::read(channel_, &said, 1) == 1 && said == 'H';
  }

  ~Tracer() { end(); }
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  void end() {
    if (channel_ >= 0) ::close(channel_);
    channel_ = -1;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    forget_own_child(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int channel_ = -1;
};

// Joins a thread at the end of its scope, also when an assertion returns
// early (its call ends at its deadline).
struct JoinAtEnd {
  std::thread& thread;
  ~JoinAtEnd() {
    if (thread.joinable()) thread.join();
  }
};

// A program waits, without a child or a signal of its own, for the test to
// open its gate (a FIFO in its folder), then answers: its process id and its
// work file's path go to pid.txt and base.txt first.
const char* const kGatedProgram =
    "echo $$ > pid.txt\n"
    "echo \"$1\" > base.txt\n"
    "read _ < gate\n"
    "printf 'InChI=1/C4H8/b4-3+\\n' > \"$1.txt\"\n";

// False while the program is not at its gate yet.
bool open_gate(const ScratchDir& dir) {
  const int fd = ::open((dir.path() / "gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The launcher waited for its program's end with a blocking wait: a program
// held from outside (a tracer attached to it that never waits, a trace stop,
// the v1 freezer, which holds even a killed process) stalled the launcher
// past the call's deadline, so the next call failed too; under the tracer
// alone the launcher spun on the program's readable process descriptor. The
// held program fails only its own call at its deadline; the next call is
// answered by the same launcher meanwhile, which spends next to no processor
// time, and the program is reaped and its files removed once it is let go.
TEST(StereoLauncher, ProgramHeldFromOutsideFailsOnlyItsOwnCall) {
  ASSERT_TRUE(prepare_service_process());
  ASSERT_TRUE(start_child_launcher());
  struct Case {
    const char* name;
    const char* hold;  // "tracer" (the program then ends), "trace stop", or a freezer
  };
  const Case cases[] = {{"attached by a tracer that never waits", "tracer"},
                        {"in a trace stop", "trace stop"},
                        {"in a frozen cgroup of the v1 freezer", "v1 freezer"}};
  for (const Case& c : cases) {
    std::unique_ptr<FreezerGroup> freezer;
    if (std::string(c.hold) == "v1 freezer") {
      freezer = std::make_unique<FreezerGroup>(FreezerGroup::kKinds[0]);
      if (!freezer->usable()) {
        std::cout << "[ skipped  ] " << c.name << ": no v1 freezer this process may use\n";
        continue;
      }
    }
    const pid_t launcher = child_launcher_pid();
    ASSERT_GT(launcher, 0);
    ScratchDir held;
    write_program(held, kGatedProgram);
    ASSERT_EQ(::mkfifo((held.path() / "gate").c_str(), 0600), 0);
    const bool stop = std::string(c.hold) == "trace stop";
    std::unique_ptr<Tracer> tracer;
    if (!freezer) tracer = std::make_unique<Tracer>(stop);
    std::string message;
    std::thread call([&] { message = call_error(held, std::chrono::seconds(3)); });
    const JoinAtEnd join_call{call};
    ASSERT_TRUE(comes_true([&] { return read_pids(held.path() / "pid.txt").size() == 1; }))
        << c.name;
    const pid_t program = read_pids(held.path() / "pid.txt")[0];
    const double cpu_before = testing::cpu_seconds(launcher);
    if (freezer) {
      freezer->add(program);
      freezer->freeze();
      EXPECT_TRUE(comes_true([&] { return process_hold(program) == ProcessHold::kFrozen; }));
    } else {
      ASSERT_TRUE(tracer->hold(program)) << c.name;
      // Let go of its gate, the program ends, and its end waits for the
      // tracer (as it does when the deadline has killed it first).
      if (!stop) {
        EXPECT_TRUE(comes_true([&] { return open_gate(held) || !process_runs(program); }))
            << c.name;
      }
    }
    call.join();
    EXPECT_EQ(message, "EInChIError: The InChI program did not finish within 3 s") << c.name;

    EXPECT_EQ(butene_stereo("next"), kButeneStereo) << c.name;
    EXPECT_EQ(child_launcher_pid(), launcher) << c.name;
    // A spin would have taken the 3 s of the held call.
    EXPECT_LT(testing::cpu_seconds(launcher) - cpu_before, 1.0) << c.name;

    if (freezer) freezer->thaw();
    if (tracer) tracer->end();
    EXPECT_TRUE(comes_true([&] { return !testing::proc_stat(program); }))
        << c.name << ": the held program is not reaped";
    EXPECT_TRUE(comes_true([&] { return held.work_files().empty(); })) << c.name;
  }
}

// A launcher in a frozen cgroup looked asleep: each call waited out the
// program's deadline ("The InChI program did not finish within 10 s")
// though no program ran, and the launcher was kept until the thaw. It is
// replaced like a stopped one: a call it had not started goes to the next
// launcher, and one whose program it ran fails as the launcher's loss, well
// within the call's deadline; the v1 freezer, which holds even the killed
// launcher, holds neither call.
TEST(StereoLauncher, LauncherInAFrozenCgroupIsReplacedAndItsCallsGoOn) {
  ASSERT_TRUE(prepare_service_process());
  ASSERT_TRUE(start_child_launcher());
  int tried = 0;
  for (const FreezerGroup::Kind& kind : FreezerGroup::kKinds) {
    {
      // A ready launcher, idle when it is frozen.
      FreezerGroup group(kind);
      if (!group.usable()) continue;
      ++tried;
      const pid_t launcher = ready_launcher();
      ASSERT_GT(launcher, 0);
      group.add(launcher);
      group.freeze();
      // The freeze takes a moment: until it holds, the launcher would still
      // answer the call itself.
      EXPECT_TRUE(comes_true([&] {
        return process_hold(launcher) == ProcessHold::kFrozen || child_launcher_pid() != launcher;
      })) << kind.name;
      EXPECT_EQ(butene_stereo("frozen", kCallPastALostLauncher), kButeneStereo) << kind.name;
      EXPECT_GT(wait_for_new_launcher(launcher), 0) << kind.name;
      group.thaw();
      EXPECT_TRUE(all_gone({launcher}, std::chrono::seconds(30))) << kind.name;
    }
    {
      // Frozen while its program runs.
      FreezerGroup group(kind);
      ASSERT_TRUE(group.usable());
      ScratchDir dir;
      write_program(dir, "echo $$ >> pids.txt\nexec sleep 60\n");
      const pid_t launcher = ready_launcher();
      ASSERT_GT(launcher, 0);
      Clock::time_point hit{};
      std::thread freezer([&] {
        comes_true([&] { return read_pids(dir.path() / "pids.txt").size() == 1; });
        hit = Clock::now();
        group.add(launcher);
        group.freeze();
      });
      const std::string message = call_error(dir, std::chrono::seconds(50));
      const auto after_loss = Clock::now() - hit;
      freezer.join();
      EXPECT_EQ(message, "EInChIError: The InChI program's launcher ended before the program did")
          << kind.name;
      EXPECT_LT(after_loss, std::chrono::seconds(8)) << kind.name;
      EXPECT_TRUE(all_gone(read_pids(dir.path() / "pids.txt"), std::chrono::seconds(30)))
          << kind.name;
      group.thaw();
      EXPECT_TRUE(all_gone({launcher}, std::chrono::seconds(30))) << kind.name;
      EXPECT_TRUE(comes_true([&] { return dir.work_files().empty(); })) << kind.name;
    }
  }
  if (tried == 0) GTEST_SKIP() << "no freezer this process may use";
}

// A launcher that a tracer attached to it or a fault keeps from its calls
// without stopping it (here: one that said it was ready and then reads no
// request) was kept, and every call waited out its deadline. One that does
// not answer a call within a few seconds is replaced, and the call goes to
// the next launcher.
TEST(StereoLauncher, LauncherThatDoesNotAnswerIsReplacedAndTheCallGoesToTheNext) {
  ASSERT_TRUE(prepare_service_process());
  ScratchDir launchers;
  use_launcher_held_once(launchers, "printf R >&3\n  exec sleep 600\n");
  // Every launcher started before the stand-in is killed until it serves.
  ASSERT_TRUE(comes_true([&] {
    const std::vector<pid_t> stand_in = read_pids(launchers.path() / "held-pid");
    const pid_t now = child_launcher_pid();
    if (!stand_in.empty() && now == stand_in[0]) return true;
    if (now > 0) ::kill(now, SIGKILL);
    start_child_launcher();
    return false;
  }));
  const pid_t held = read_pids(launchers.path() / "held-pid")[0];

  EXPECT_EQ(butene_stereo("silent", kCallPastALostLauncher), kButeneStereo);
  EXPECT_TRUE(all_gone({held}, std::chrono::seconds(10)));
  EXPECT_NE(child_launcher_pid(), held);
  use_child_launcher_executable(BRISENDAL_BINARY);
}

// A call's files were removed as soon as its program's group was killed,
// while a program of it still inside open() could create its .log after
// them: under a stream of launcher kills one or two were left for good. The
// files go once the group has ended. Here a member of the group held in a
// trace stop keeps the group after the kill at the call's deadline, and the
// test makes the file such a member would make; it is gone once the member
// is let go.
TEST(StereoLauncher, WorkFileMadeBeforeTheKilledGroupEndsIsRemovedOnceItHas) {
  ASSERT_TRUE(prepare_service_process());
  ASSERT_TRUE(start_child_launcher());
  ScratchDir dir;
  write_program(dir,
                "echo \"$1\" > base.txt\n"
                "sleep 600 &\n"
                "echo $! > member.txt\n"
                "wait\n");
  Tracer tracer(true);
  std::string message;
  std::thread call([&] { message = call_error(dir, std::chrono::seconds(3)); });
  const JoinAtEnd join_call{call};
  ASSERT_TRUE(comes_true([&] { return read_pids(dir.path() / "member.txt").size() == 1; }));
  const pid_t member = read_pids(dir.path() / "member.txt")[0];
  ASSERT_TRUE(tracer.hold(member));
  call.join();
  EXPECT_EQ(message, "EInChIError: The InChI program did not finish within 3 s");
  std::string base = read_file(dir.path() / "base.txt");
  while (!base.empty() && base.back() == '\n') base.pop_back();
  ASSERT_FALSE(base.empty());
  std::ofstream(base + ".log") << "late\n";
  tracer.end();
  EXPECT_TRUE(comes_true([&] { return dir.work_files().empty(); }));
}

}  // namespace
}  // namespace brisendal
