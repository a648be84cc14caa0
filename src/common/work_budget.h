#pragma once

// A per-thread work budget: a request that may run long installs a
// WorkBudgetGuard with the time it may spend; the long loops of the searches
// and generators call check_work_budget(), which raises EWorkBudgetExceeded
// once the time is spent. A thread without a guard never raises.
//
// check_work_budget() counts calls and reads the clock only every
// kWorkBudgetStride calls, so that it costs a decrement in a loop that runs
// millions of times.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/error.h"

namespace brisendal {

// The request needed more work than the service allows: answered 503.
class EWorkBudgetExceeded : public Error {
 public:
  explicit EWorkBudgetExceeded(const std::string& message);
};

inline constexpr std::int32_t kWorkBudgetStride = 1024;

namespace work_budget_detail {

struct State {
  bool active = false;
  std::int32_t countdown = kWorkBudgetStride;
  std::chrono::steady_clock::time_point deadline{};
  std::chrono::steady_clock::duration limit{};
};

// The budget of the current thread (each thread has its own).
inline thread_local State current{};

inline State& state() noexcept { return current; }
[[noreturn]] void raise_spent(const State& s);
void check_clock();

}  // namespace work_budget_detail

// Installs a budget of `limit` for the current thread until the guard ends;
// the budget it replaces is restored then. A guard inside another never
// extends the outer deadline.
class WorkBudgetGuard {
 public:
  explicit WorkBudgetGuard(std::chrono::steady_clock::duration limit);
  // A budget of `limit` that began before now and ends at `deadline` (a
  // request's budget counts from its last byte, so its wait for a thread is
  // spent too).
  WorkBudgetGuard(std::chrono::steady_clock::time_point deadline,
                  std::chrono::steady_clock::duration limit);
  ~WorkBudgetGuard();
  WorkBudgetGuard(const WorkBudgetGuard&) = delete;
  WorkBudgetGuard& operator=(const WorkBudgetGuard&) = delete;

 private:
  work_budget_detail::State saved_;
};

// Cheap check for inner loops: reads the clock every kWorkBudgetStride calls.
inline void check_work_budget() {
  work_budget_detail::State& s = work_budget_detail::state();
  if (!s.active) return;
  if (--s.countdown > 0) return;
  work_budget_detail::check_clock();
}

// Reads the clock now (between large steps, such as two structures).
void check_work_budget_now();

// The message of a spent budget of `limit`.
std::string work_budget_message(std::chrono::steady_clock::duration limit);

// Whether the current thread runs under a budget.
bool work_budget_active() noexcept;

// The end of the current thread's budget; time_point::max() without one.
std::chrono::steady_clock::time_point work_budget_deadline() noexcept;

}  // namespace brisendal
