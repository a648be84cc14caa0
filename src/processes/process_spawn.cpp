#include "processes/process_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace brisendal {

namespace {

// Tells the parent why the child could not become the program, and ends it.
[[noreturn]] void report_and_exit(int report, int err) {
  while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The child's side of fork_process: only async-signal-safe calls, and no
// write to memory it shares with the parent but errno. Any failure goes to
// the parent through `report` and ends the child.
[[noreturn]] void become_program(const char* path, char* const argv[], const SpawnSetup& setup,
                                 pid_t parent, int handed, int report) {
  auto fail = [report](int err) { report_and_exit(report, err); };
  if (setup.own_group && ::setpgid(0, 0) != 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, setup.parent_death_signal) != 0) fail(errno);
  // The parent may have ended before the signal was set up.
  if (::getppid() != parent) fail(ESRCH);
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0 || ::dup2(null_in, 0) < 0) fail(errno);
  if (setup.quiet) {
    const int null_out = ::open("/dev/null", O_WRONLY);
    if (null_out < 0 || ::dup2(null_out, 1) < 0 || ::dup2(null_out, 2) < 0) fail(errno);
  }
  int first_closed = 3;
  if (handed >= 0) {
    if (::dup2(handed, setup.handed_as) < 0) fail(errno);
    first_closed = setup.handed_as + 1;
  }
  if (report < first_closed) fail(EBADF);  // never: the report pipe is above 2
  // Everything above the kept descriptors goes, but the report pipe, which
  // closes on exec by itself.
  if (report > first_closed)
    ::close_range(static_cast<unsigned>(first_closed), static_cast<unsigned>(report - 1), 0);
  ::close_range(static_cast<unsigned>(report + 1), ~0U, 0);
  if (setup.directory && ::chdir(setup.directory) != 0) fail(errno);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &plain, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, environ);
  report_and_exit(report, errno);
}

// spawn_process with a parent-death signal: vfork and exec, the exec's
// failure reported through a close-on-exec pipe. Every signal is blocked
// around the vfork, so that no handler runs in the child, which shares our
// memory until it executes the program (its mask is emptied just before).
int fork_process(pid_t& pid, const char* path, char* const argv[], const SpawnSetup& setup,
                 int handed) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  // Above the standard streams and the handed descriptor's place.
  const int floor = (handed >= 0 ? setup.handed_as : 2) + 1;
  if (report[1] < floor) {
    const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, floor);
    if (moved < 0) {
      const int err = errno;
      ::close(report[0]);
      ::close(report[1]);
      return err;
    }
    ::close(report[1]);
    report[1] = moved;
  }
  const pid_t parent = ::getpid();
  sigset_t all;
  sigset_t mask;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &mask);
  const pid_t child = ::vfork();
  if (child == 0) become_program(path, argv, setup, parent, handed, report[1]);
  const int vfork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return vfork_error;
  }
  // The child has executed the program or ended by now.
  int err = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    reap_blocking(child);
    return err == 0 ? ECHILD : err;
  }
  pid = child;
  return 0;
}

}  // namespace

int spawn_process(pid_t& pid, const char* path, char* const argv[], const SpawnSetup& setup) {
  // A descriptor at or below its place in the child is first moved above it:
  // a dup2 onto itself would keep its close-on-exec flag, and one below
  // would stay open beside its copy.
  int handed = setup.handed_fd;
  int moved = -1;
  if (handed >= 0 && handed <= setup.handed_as) {
    moved = ::fcntl(handed, F_DUPFD_CLOEXEC, setup.handed_as + 1);
    if (moved < 0) return errno;
    handed = moved;
  }
  if (setup.parent_death_signal != 0) {
    const int failed = fork_process(pid, path, argv, setup, handed);
    if (moved >= 0) ::close(moved);
    return failed;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (setup.quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  int first_closed = 3;
  if (handed >= 0) {
    posix_spawn_file_actions_adddup2(&actions, handed, setup.handed_as);
    first_closed = setup.handed_as + 1;
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);
  if (setup.directory) posix_spawn_file_actions_addchdir_np(&actions, setup.directory);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  const int failed = ::posix_spawn(&pid, path, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (moved >= 0) ::close(moved);
  return failed;
}

int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool process_fd_ended(int pidfd) {
  if (pidfd < 0) return false;
  pollfd p{pidfd, POLLIN, 0};
  while (true) {
    const int n = ::poll(&p, 1, 0);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

int reap_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int kill_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  return reap_blocking(pid);
}

}  // namespace brisendal
