#pragma once

// What the request side of the Indigo pool (indigo_requests.cpp) asks of
// the pool itself (indigo_pool.cpp).

#include <chrono>
#include <optional>

#include "processes/indigo_worker.h"

namespace brisendal::indigo_pool_detail {

// A live worker for the caller (see Pool::acquire); nullopt at `until`, or
// at once for an `extra` worker when the pool has none to spare. The caller
// says again whether it was an extra one when it gives the worker back or
// loses it.
std::optional<IndigoWorker> acquire_worker(std::chrono::steady_clock::time_point until,
                                           bool extra);

// The worker answered well and is idle again.
void give_back_worker(const IndigoWorker& worker, bool extra);

// A busy worker was ended and reaped by the request that held it; the pool
// replaces it.
void worker_lost(bool extra);

// For tests: while set, the threads of the redo cannot be created, as when
// the system has none to give.
void fail_redo_threads_for_tests(bool fail);

}  // namespace brisendal::indigo_pool_detail
