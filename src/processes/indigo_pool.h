#pragma once

// The Indigo library runs only in worker processes: a pool of them, each
// single-threaded with one long-lived library session, started from the
// service's own executable in worker mode. A structure that crashes or hangs
// the library costs only its worker, which is replaced.
//
// All of one reaction's structures go to one worker in one message. When the
// library fails on that message (its worker ends by a fault signal or exits,
// answers garbage, or is still working at the deadline), each structure is
// tried again alone, side by side in other workers, so only a structure that
// fails alone is reported as failed and the answer does not depend on the
// batching. A worker lost for any other reason (killed from outside, found
// stopped, gone before the message reached it) costs nothing: what it held
// is sent again to a live worker.
//
// A new worker gets work only once it has said it is ready, its fault
// handlers in place; one that ends, stops or stays silent before is a failed
// start, never the library's failure. One thread watches every starting and
// idle worker and replaces one that ends or stops at once. The pool keeps one
// worker per hardware thread and grows on demand up to one per handler
// thread, so that a request never waits for the worker of another, plus one
// per hardware thread for the workers a redo holds beside its first one; the
// workers above the hardware threads end after a few seconds idle.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "processes/indigo_adapter.h"
#include "processes/indigo_frames.h"
#include "processes/indigo_worker.h"

namespace brisendal {

// How long one worker may take over one message before it is killed (less
// when the request's work budget ends first).
inline constexpr std::chrono::seconds kIndigoWorkerDeadline{10};

// How many workers one request holds at once, at most.
inline constexpr std::size_t kIndigoWorkersPerRequest = 8;

// How many workers one request may cost (lost while holding its structures)
// before it ends with the work budget's answer.
inline constexpr int kIndigoRestartsPerRequest = 64;

// How long a worker above the pool's base size may stay idle.
inline constexpr std::chrono::seconds kIndigoSpareIdleTime{5};

// How many requests the pool gives a first worker at once by default: one
// per handler thread, whose number is max(16, 4 x hardware threads) (the
// HTTP server's default; kept equal by hand, the two layers do not see each
// other).
std::size_t default_indigo_pool_limit();

// Sets how many requests the pool gives a first worker at once (at least its
// base size of one worker per hardware thread); the pool may hold one more
// worker per hardware thread for the redo. 0 restores the default.
void set_indigo_pool_limit(std::size_t workers);

// Starts the pool of the service: one worker per hardware thread, each a copy
// of this executable (/proc/self/exe) in worker mode. Waits until every
// worker is ready. False, after a console line, when none can be started.
bool start_indigo_pool();

// For programs other than the service (tests, benchmarks): the executable
// the pool starts as workers, the service binary. The pool then starts on
// first use, with one worker per hardware thread.
void use_indigo_worker_executable(std::string path);

// Runs the jobs in workers of the pool, each structure aromatized or
// dearomatized as its job says: one result per job, the written text or
// nullopt when the library failed on it twice. `attempt` names the request
// in console lines. Raises EWorkBudgetExceeded when the work budget of the
// calling thread is spent before every structure has its result, or when
// the request cost more than kIndigoRestartsPerRequest workers; Error when
// the pool was never configured.
IndigoResults run_in_indigo_workers(const std::vector<IndigoJob>& jobs, std::string_view attempt);

// The number of live workers (starting, idle or busy) and of idle ones; for
// tests and benchmarks.
struct IndigoPoolCounts {
  std::size_t live = 0;
  std::size_t idle = 0;
};
IndigoPoolCounts indigo_pool_counts();

}  // namespace brisendal
