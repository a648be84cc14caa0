/*
 * Starts and ends child processes with posix_spawn and waitpid. spawn_process builds file actions
 * and attributes so the child gets /dev/null as standard input (and as output and error when
 * quiet), optionally one descriptor at a chosen number, no descriptor above the last one set,
 * default signal handling with nothing blocked, and optionally a process group of its own. The pid
 * comes back through the reference and an error number as the result. open_process_fd,
 * reap_blocking and kill_group_and_reap then watch, wait for and end such a child.
 */
#include "service/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace brisendal {

int spawn_process(pid_t& pid, const char* path, char* const argv[], const SpawnSetup& setup) {
  // A descriptor at or below its place in the child is first moved above it:
  // a dup2 onto itself would keep its close-on-exec flag, and one below
  // would stay open beside its copy.
  int handed = setup.handed_fd;
  int moved = -1;
  if (handed >= 0 && handed <= setup.handed_as) {
    // Example: handed_fd 3 with handed_as 3 is copied to 4 or higher, then put back on 3 by the
    // dup2 below; the close-on-exec flag keeps this temporary copy from reaching any child.
    moved = ::fcntl(handed, F_DUPFD_CLOEXEC, setup.handed_as + 1);
    if (moved < 0) return errno;
    handed = moved;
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
  // Closes every descriptor from first_closed up in the child, so with a handed descriptor on 3,
  // descriptors 4 and above are closed; descriptors 1 and 2 are inherited unless quiet.
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);
  if (setup.directory) posix_spawn_file_actions_addchdir_np(&actions, setup.directory);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // An empty mask and default handling for every signal keep the child from inheriting signals the
  // parent blocks or ignores.
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.own_group) {
    // Group 0 makes the child's own pid its group id, which is what kill(-pid) in
    // kill_group_and_reap reaches.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  // posix_spawn returns its error number instead of setting errno; 0 means the child was started.
  const int failed = ::posix_spawn(&pid, path, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's temporary copy is no longer needed once the child has its own.
  if (moved >= 0) ::close(moved);
  return failed;
}

// The raw system call returns -1 on failure, including on systems without pidfd_open.
int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int reap_blocking(pid_t pid) {
  int status = 0;
  // Only interruptions are retried; on any other failure the loop ends and the status stays 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The group kill reaches children spawned with own_group; the direct kill covers a child left in
// the parent's group. Failures of either are ignored before the blocking wait.
int kill_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  return reap_blocking(pid);
}

}  // namespace brisendal
