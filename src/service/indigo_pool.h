#pragma once

// The Indigo library runs only in worker processes: a pool of them, each
// single-threaded with one long-lived library session, started from the
// service's own executable in worker mode. A structure that crashes or hangs
// the library costs only its worker, which is replaced.
//
// All of one reaction's structures go to one worker in one message. When a
// worker dies, hangs past the deadline or answers garbage, what it held is
// tried again one structure at a time in other workers, so only a structure
// that fails alone is reported as failed (and the answer does not depend on
// the batching).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "service/indigo_adapter.h"
#include "service/indigo_frames.h"

namespace brisendal {

// The first command-line argument that runs the executable as a worker.
inline constexpr std::string_view kIndigoWorkerArgument = "--indigo-worker";

// How long one worker may take over one message before it is killed.
inline constexpr std::chrono::seconds kIndigoWorkerDeadline{10};

// Starts the pool of the service: one worker per hardware thread, each a copy
// of this executable (/proc/self/exe) in worker mode. Waits until every
// worker is started. False, after a console line, when none can be started.
bool start_indigo_pool();

// For programs other than the service (tests, benchmarks): the executable
// the pool starts as workers, the service binary. The pool then starts on
// first use, with one worker per hardware thread.
void use_indigo_worker_executable(std::string path);

// Aromatizes the structures in a worker of the pool: one result per job, the
// written text or nullopt when the library failed on it (or its worker was
// lost on it). `attempt` names the request in console lines. Raises Error
// only when the pool was never configured.
IndigoResults aromatize_in_workers(const std::vector<IndigoJob>& jobs, std::string_view attempt);

// The worker's whole life, for main(): reads messages from its channel
// (descriptor 3) and answers each until the channel closes. Returns the exit
// code.
int run_indigo_worker(int argc, char** argv);

}  // namespace brisendal
