#pragma once

// One Indigo worker process as the service holds it: how it is started, how
// its state is read without reaping it, how it ends, and the worker's own
// life (the loop that answers the service's messages).

#include <sys/types.h>

#include <chrono>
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
// cannot be started. The worker takes no message before it has said it is
// ready (read_start_word).
std::optional<IndigoWorker> spawn_indigo_worker(const std::string& executable,
                                                const std::string& name, std::string& error);

enum class WorkerState {
  kRunning,
  kStopped,  // stopped by a signal (SIGSTOP, SIGTSTP, ...) or in a trace stop
  kEnded,    // ended, not reaped yet
};

// The state of a worker that is not reaped yet; reaps nothing. A worker
// whose end a tracer holds (its process descriptor is readable, waitid()
// shows no end to its parent until the tracer waits) has ended too.
WorkerState worker_state(const IndigoWorker& worker);

// What a starting worker has written on its channel: nothing yet, its ready
// byte (its fault handlers and its library session are in place), or
// anything else, its channel closed included: the start failed. Reads at
// most the one byte, never waits.
enum class StartWord { kNothing, kReady, kBroken };
StartWord read_start_word(const IndigoWorker& worker);

// True when the worker runs and its channel holds nothing: an idle worker
// that has written something, or whose channel closed, is of no use.
bool idle_worker_is_sound(const IndigoWorker& worker);

// Kills the worker (SIGKILL), reaps it and closes its descriptors. Returns
// the wait status. Never waits for an end that does not come at once (a
// tracer that does not wait holds it): such a worker is reaped later, and
// the status is that of an end by SIGKILL.
int kill_and_reap(IndigoWorker& worker);

// Reaps a worker that has ended or is about to (its channel closed); one
// still there after a second is killed (as kill_and_reap). Closes its
// descriptors. Returns the wait status; nullopt when the worker has ended
// but a tracer holds its end, which no wait of ours can read: it is then
// reaped later, once the tracer lets it go.
std::optional<int> reap_ended(IndigoWorker& worker);

// Waits up to `bound` for a worker to end, reaping nothing; true once it has.
bool await_end(const IndigoWorker& worker, std::chrono::milliseconds bound);

// True when the worker's channel holds nothing to read and its other end is
// closed.
bool channel_closed(const IndigoWorker& worker);

// The exit codes by which a worker tells how it ended where its wait status
// alone would mislead: a fault signal (SIGSEGV, SIGBUS, ...) that another
// process sent it ends it with kIndigoWorkerSentSignalExit + the signal
// number, and an allocation that failed with kIndigoWorkerOutOfMemoryExit.
inline constexpr int kIndigoWorkerOutOfMemoryExit = 99;
inline constexpr int kIndigoWorkerSentSignalExit = 100;

// "ended by signal 11", "exited with code 2", "ended by signal 11 sent by
// another process", "ran out of memory"; "ended under a tracer" without a
// status (reap_ended).
std::string describe_end(std::optional<int> status);

// Whose failure a worker's end is.
enum class WorkerEnd {
  kOwnWork,      // a fault the kernel raised in the code it runs, an abort or an exit
  kOutside,      // a signal from outside (SIGKILL, SIGTERM, a fault signal sent by a process)
  kOutOfMemory,  // an allocation failed: the machine's failure, not the structure's
};
// An end a tracer holds (no status) is a loss from outside.
WorkerEnd classify_end(std::optional<int> status);

// The worker's whole life, for main(): puts its fault handlers and its
// library session in place, writes its ready byte on its channel
// (descriptor 3), then reads messages from it and answers each until the
// channel closes. Returns the exit code.
int run_indigo_worker(int argc, char** argv);

}  // namespace brisendal
