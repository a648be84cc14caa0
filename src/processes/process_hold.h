#pragma once

// Whether a child is held from outside: stopped by a signal, stopped by a
// tracer (a debugger attached to it), or in a frozen cgroup. A parent that is
// not the tracer sees no trace stop through waitid(), and a frozen process
// looks asleep, so the state is read from /proc.

#include <sys/types.h>

#include <string>

namespace brisendal {

enum class ProcessHold {
  kNone,     // running, asleep or gone: not held
  kStopped,  // stopped by a signal (state 'T')
  kTraced,   // in a trace stop (state 't')
  kFrozen,   // in a frozen cgroup apart from this process's own
};

// The stop state of /proc/<pid>/stat alone: cheap enough for every look at
// a process.
ProcessHold stop_state(pid_t pid);

// stop_state, then the cgroups of the process: one apart from this
// process's own (cgroup v2, or the v1 freezer hierarchy) that is frozen.
ProcessHold process_hold(pid_t pid);

// The processor time, user and system, a process has spent so far, in
// clock ticks; -1 once it is gone. A start that is slow only because the
// machine is busy still spends some; one stuck asleep spends none.
long long processor_ticks(pid_t pid);

// The state of a child that is not reaped yet, reaping nothing: stopped by
// a signal or in a trace stop, ended, or running (asleep included).
enum class ChildState { kRunning, kStopped, kEnded };
ChildState child_state(pid_t pid);

// "was found stopped", "was found held by a tracer", "was found in a frozen
// cgroup"; empty for kNone.
std::string describe_hold(ProcessHold hold);

// How a child found stopped (child_state) is held: "was found held by a
// tracer" for a trace stop, else "was found stopped".
std::string describe_stop(pid_t pid);

}  // namespace brisendal
