#pragma once

// The children this process started on purpose (its Indigo workers, its
// program launcher), told apart from whatever else comes to it as a
// subreaper, and the end of a killed child that does not end at once.
//
// A child is counted as ours from the moment it is started until it is
// reaped; a sweep of the children that are not ours holds the same lock, so
// it never meets one of ours uncounted. A killed child that has not ended
// at once (a tracer that does not wait holds its end, a frozen cgroup its
// exit) is reaped later by one watcher thread: no caller waits for it.

#include <sys/types.h>

#include <optional>

#include "processes/process_spawn.h"

namespace brisendal {

// spawn_process, the child counted as ours from its first moment.
int spawn_own_child(pid_t& pid, const char* path, char* const argv[], const SpawnSetup& setup);

// For a child started otherwise (by fork, in tests): counted as ours, or no
// more (once its starter has reaped it).
void count_own_child(pid_t pid);
void forget_own_child(pid_t pid);

// Reaps a child of ours that has ended (its wait status); nullopt, reaping
// nothing, while it has not. A child that is no child any more gives 0.
std::optional<int> try_reap_own_child(pid_t pid);

// Kills a child of ours (SIGKILL) and reaps it when it ends at once (its
// wait status); otherwise the watcher reaps it once it ends, and nullopt.
std::optional<int> kill_and_reap_soon(pid_t pid);

// A child of ours that has ended but whose end cannot be reaped yet (a
// tracer that has not waited for it holds it): the watcher reaps it once it
// can.
void reap_when_ended(pid_t pid);

// Kills and reaps every child of this process that is not one of ours,
// whatever its process group (its group too, when that is not ours): what
// the programs of a lost launcher leave to this subreaper. Each is signalled
// through a process descriptor checked to be still our child, never by a
// pid that may name another process. True when one was found.
bool sweep_children_not_ours();

}  // namespace brisendal
