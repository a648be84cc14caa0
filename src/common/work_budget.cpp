/*
 * Implements the per-thread work budget. A WorkBudgetGuard saves the thread's whole State,
 * installs its deadline unless an active outer one ends no later, and restores the saved State
 * when it ends. check_clock resets the countdown and raises EWorkBudgetExceeded, answered 503,
 * once steady_clock has reached the deadline.
 */
#include "common/work_budget.h"

#include <algorithm>
#include <charconv>

namespace brisendal {

EWorkBudgetExceeded::EWorkBudgetExceeded(const std::string& message)
    : Error(message, "EWorkBudgetExceeded", 503) {}

namespace work_budget_detail {

namespace {

// The budget in seconds as text: "30 s", "0.25 s".
std::string seconds_text(std::chrono::steady_clock::duration d) {
  const double s = std::chrono::duration<double>(d).count();
  char buf[32];
  // Six significant digits in general format: 30 s gives "30 s", 250 ms gives "0.25 s".
  const auto r = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::general, 6);
  return std::string(buf, r.ptr) + " s";
}

}  // namespace

void raise_spent(const State& s) { throw EWorkBudgetExceeded(work_budget_message(s.limit)); }

void check_clock() {
  State& s = state();
  // The countdown is reset before the clock is read, so the next read comes another
  // kWorkBudgetStride calls later whether or not time is left.
  s.countdown = kWorkBudgetStride;
  if (s.active && std::chrono::steady_clock::now() >= s.deadline) raise_spent(s);
}

}  // namespace work_budget_detail

std::string work_budget_message(std::chrono::steady_clock::duration limit) {
  return "The request needed more work than the service allows (" +
         work_budget_detail::seconds_text(limit) + " of work per request)";
}

WorkBudgetGuard::WorkBudgetGuard(std::chrono::steady_clock::duration limit)
    : WorkBudgetGuard(std::chrono::steady_clock::now() + limit, limit) {}

WorkBudgetGuard::WorkBudgetGuard(std::chrono::steady_clock::time_point deadline,
                                 std::chrono::steady_clock::duration limit)
    : saved_(work_budget_detail::state()) {
  work_budget_detail::State& s = work_budget_detail::state();
  // An inner guard ending at or after the outer deadline only resets the countdown: with an outer
  // end at 10 s and an inner one at 20 s, the 10 s deadline and its limit text stay.
  if (s.active && s.deadline <= deadline) {
    s.countdown = kWorkBudgetStride;
    return;  // the outer budget ends first and stays in force
  }
  s.active = true;
  s.countdown = kWorkBudgetStride;
  s.deadline = deadline;
  s.limit = limit;
}

// Restoring the whole saved State also sets active back to false after an outermost guard; this
// relies on guards ending in the reverse order of their creation.
WorkBudgetGuard::~WorkBudgetGuard() { work_budget_detail::state() = saved_; }

void check_work_budget_now() { work_budget_detail::check_clock(); }

bool work_budget_active() noexcept { return work_budget_detail::state().active; }

std::chrono::steady_clock::time_point work_budget_deadline() noexcept {
  const work_budget_detail::State& s = work_budget_detail::state();
  return s.active ? s.deadline : std::chrono::steady_clock::time_point::max();
}

}  // namespace brisendal
