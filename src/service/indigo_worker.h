#pragma once

// One Indigo worker process as the service holds it: how it is started, how
// its state is read without reaping it, how it ends, and the worker's own
// life (the loop that answers the service's messages).

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace brisendal {

// The first command-line argument that runs the executable as a worker.
inline constexpr std::string_view kIndigoWorkerArgument = "--indigo-worker";

struct IndigoWorker {
  pid_t pid = -1;
  int channel = -1;  // the service's end of the stream socket
  int pidfd = -1;    // readable once the process has ended; -1 where the system gives none
};

// Starts `executable` (as argv[0] `name`) in worker mode, its channel on
// descriptor 3 and nothing else inherited. nullopt, with `error` set, when it
// cannot be started.
std::optional<IndigoWorker> spawn_indigo_worker(const std::string& executable,
                                                const std::string& name, std::string& error);

enum class WorkerState {
  kRunning,
  kStopped,  // stopped by a signal (SIGSTOP, SIGTSTP, ...) or traced
  kEnded,    // ended, not reaped yet
};

// The state of a worker that is not reaped yet; reaps nothing.
WorkerState worker_state(const IndigoWorker& worker);

// True when the worker runs and its channel holds nothing: an idle worker
// that has written something, or whose channel closed, is of no use.
bool idle_worker_is_sound(const IndigoWorker& worker);

// Kills the worker (SIGKILL), reaps it and closes its descriptors. Returns
// the wait status.
int kill_and_reap(IndigoWorker& worker);

// Reaps a worker that has ended or is about to (its channel closed); one
// still there after a second is killed. Closes its descriptors. Returns the
// wait status.
int reap_ended(IndigoWorker& worker);

// "ended by signal 11", "exited with code 2".
std::string describe_end(int status);

// True for an end that comes from the worker's own work: a fault signal of
// the code it runs (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an exit.
// Other signals (SIGKILL, SIGTERM, ...) come from outside.
bool ended_by_own_work(int status);

// The worker's whole life, for main(): reads messages from its channel
// (descriptor 3) and answers each until the channel closes. Returns the exit
// code.
int run_indigo_worker(int argc, char** argv);

}  // namespace brisendal
