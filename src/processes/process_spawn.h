#pragma once

// Starting a child process with a clean slate: standard input from
// /dev/null, no descriptor of ours beyond the one handed over, an empty
// signal mask and every signal at its default action (the service ignores
// SIGPIPE, which a child must not inherit).

#include <sys/types.h>

namespace brisendal {

struct SpawnSetup {
  bool quiet = true;                // standard output and error to /dev/null too
  int handed_fd = -1;               // when set: this descriptor becomes `handed_as` (any number)
  int handed_as = 3;                // every descriptor above the last one kept is closed
  const char* directory = nullptr;  // the child's working directory (none: ours)
  bool own_group = false;           // a process group of its own, led by the child
  // When set: the signal the child gets once the thread that started it ends
  // (PR_SET_PDEATHSIG). The child is then started with vfork and exec, which
  // only a single-threaded caller may use.
  int parent_death_signal = 0;
};

// Starts `path` with `argv` (null-terminated) and the environment of this
// process. 0 with `pid` set, or the error number (also when `path` cannot be
// executed).
int spawn_process(pid_t& pid, const char* path, char* const argv[], const SpawnSetup& setup);

// A process descriptor (close-on-exec) of a child not reaped yet, so that its
// pid cannot name another process; -1 where the system gives none.
int open_process_fd(pid_t pid);

// True once the process of `pidfd` has ended, whether or not its end can be
// reaped yet (a tracer that has not waited for it holds it); never waits.
// False for -1.
bool process_fd_ended(int pidfd);

// Waits until the child ends and reaps it; its wait status.
int reap_blocking(pid_t pid);

// Kills the child's process group (the child and whatever it started), then
// the child, and reaps it. The child is reaped only after its group is
// killed, so the group id cannot name another group. Its wait status.
int kill_group_and_reap(pid_t pid);

}  // namespace brisendal
