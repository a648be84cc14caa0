// Child processes start with a clean slate by either way of starting them.
#include "processes/process_spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "processes/process_probes.h"

namespace brisendal {
namespace {

// A field of /proc/<pid>/status ("SigIgn", "SigBlk"), as written there.
std::string status_field(pid_t pid, const std::string& name) {
  const std::string text = testing::proc_file(pid, "status");
  const std::size_t at = text.find("\n" + name + ":");
  if (at == std::string::npos) return "(none)";
  const std::size_t start = text.find_first_not_of(" \t", at + name.size() + 2);
  return text.substr(start, text.find('\n', start) - start);
}

// Waits (up to a generous cap) until the child has run its program (its
// command line is no longer ours); false when it never did.
bool wait_for_exec(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (testing::proc_file(pid, "cmdline").rfind("/bin/sleep", 0) != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    ::usleep(2000);
  }
  return true;
}

struct Way {
  const char* name;
  int parent_death_signal;
};
constexpr Way kWays[] = {{"posix_spawn", 0}, {"fork and exec", SIGKILL}};

// The service ignores SIGXFSZ and SIGPIPE; a child must not inherit that, nor
// a blocked signal, nor a descriptor beyond the one handed over.
TEST(ProcessSpawn, ChildGetsDefaultSignalsAnEmptyMaskItsGroupAndOnlyTheHandedDescriptor) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_xfsz {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_xfsz), 0);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
  const int stray = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  const int handed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (const Way& way : kWays) {
    std::string program = "/bin/sleep";
    std::string seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    SpawnSetup setup;
    setup.own_group = true;
    setup.handed_fd = handed;
    setup.handed_as = 3;
    setup.parent_death_signal = way.parent_death_signal;
    pid_t pid = -1;
    ASSERT_EQ(spawn_process(pid, program.c_str(), argv, setup), 0) << way.name;
    EXPECT_TRUE(wait_for_exec(pid)) << way.name;
    const unsigned long long ignored = std::stoull(status_field(pid, "SigIgn"), nullptr, 16);
    EXPECT_EQ(ignored & ((1ULL << (SIGXFSZ - 1)) | (1ULL << (SIGPIPE - 1))), 0u) << way.name;
    EXPECT_EQ(status_field(pid, "SigBlk"), "0000000000000000") << way.name;
    EXPECT_EQ(::getpgid(pid), pid) << way.name;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    EXPECT_EQ(::access((fds + "3").c_str(), F_OK), 0) << way.name;
    EXPECT_NE(::access((fds + std::to_string(stray)).c_str(), F_OK), 0) << way.name;
    const int status = kill_group_and_reap(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << way.name;
  }
  ::close(stray);
  ::close(handed);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGXFSZ, &old_xfsz, nullptr);
}

TEST(ProcessSpawn, ProgramThatCannotBeRunGivesItsErrorNumber) {
  struct Case {
    const char* path;
    int error;
  };
  char pattern[] = "/tmp/brisendal-spawn-XXXXXX";
  const int plain = ::mkstemp(pattern);  // mode 0600: not executable
  ASSERT_GE(plain, 0);
  ::close(plain);
  const Case cases[] = {{"/nonexistent/program", ENOENT}, {pattern, EACCES}};
  for (const Way& way : kWays) {
    for (const Case& c : cases) {
      std::string program = c.path;
      char* argv[] = {program.data(), nullptr};
      SpawnSetup setup;
      setup.parent_death_signal = way.parent_death_signal;
      pid_t pid = -1;
      EXPECT_EQ(spawn_process(pid, c.path, argv, setup), c.error) << way.name << " " << c.path;
    }
  }
  ::unlink(pattern);
}

// The parent-death signal follows the thread that started the child: when
// it ends, the child gets the signal.
TEST(ProcessSpawn, ChildEndsWithTheThreadThatStartedIt) {
  pid_t pid = -1;
  std::thread([&] {
    std::string program = "/bin/sleep";
    std::string seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    SpawnSetup setup;
    setup.parent_death_signal = SIGKILL;
    ASSERT_EQ(spawn_process(pid, program.c_str(), argv, setup), 0);
  }).join();
  ASSERT_GT(pid, 0);
  const int status = reap_blocking(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace brisendal
