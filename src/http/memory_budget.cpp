/*
 * Keeps one shared byte count against a fixed limit using lock-free compare-and-swap, and records
 * its high-water mark for take_peak to report and reset. A BudgetHold moves a connection's share
 * by the difference from what it already holds, and gives it all back on release, move-assignment
 * or destruction. Trims run on a thread of their own, woken through a mutex and condition
 * variable.
 */
#include "http/memory_budget.h"

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <utility>

namespace brisendal {

bool MemoryBudget::try_take(std::size_t bytes) {
  std::size_t used = used_.load();
  do {
    // Checking bytes > limit_ first lets used > limit_ - bytes test the sum without overflow: with
    // limit 100, used 90 and bytes 20, 90 > 80 refuses. A failed exchange reloads `used`, so the
    // check reruns on the fresh count.
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  note_peak(used + bytes);
  return true;
}

void MemoryBudget::note_peak(std::size_t used) {
  std::size_t peak = peak_.load(std::memory_order_relaxed);
  while (used > peak && !peak_.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
  }
}

std::size_t MemoryBudget::take_peak() {
  const std::size_t now = used_.load();
  // The peak restarts from the current level, and the larger of the two is returned, so a period
  // never reports less than what is held at its end.
  return std::max(now, peak_.exchange(now, std::memory_order_relaxed));
}

BudgetHold::BudgetHold(BudgetHold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BudgetHold& BudgetHold::operator=(BudgetHold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool BudgetHold::hold(std::size_t bytes) {
  if (!budget_) return bytes == 0;
  // Only the difference goes to the budget: holding 300 after 100 tries to take 200, while holding
  // 50 after 100 gives back 50 and cannot fail.
  if (bytes <= bytes_) {
    budget_->give_back(bytes_ - bytes);
  } else if (!budget_->try_take(bytes - bytes_)) {
    return false;
  }
  bytes_ = bytes;
  return true;
}

void BudgetHold::hold_anyway(std::size_t bytes) {
  if (!budget_) return;
  if (bytes <= bytes_) {
    budget_->give_back(bytes_ - bytes);
  } else {
    budget_->take(bytes - bytes_);
  }
  bytes_ = bytes;
}

void BudgetHold::release() {
  if (budget_ && bytes_ > 0) budget_->give_back(bytes_);
  bytes_ = 0;
}

std::size_t default_memory_budget() {
  constexpr std::size_t kCeiling = std::size_t{1} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return kCeiling;
  const std::size_t physical =
      static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
  // Example: 8 GiB of physical memory gives 2 GiB, capped at 1 GiB.
  return std::min(kCeiling, physical / 4);
}

bool BurstTrim::observe(std::size_t peak, std::size_t level) {
  high_ = std::max({high_, peak, level});
  if (high_ - level < drop_) return false;
  high_ = level;
  return true;
}

void return_free_memory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

BackgroundTrim::BackgroundTrim() : thread_([this] { work(); }) {}

BackgroundTrim::~BackgroundTrim() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundTrim::request() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = true;
  }
  wake_.notify_one();
}

void BackgroundTrim::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return wanted_ || stopping_; });
    if (stopping_) return;
    wanted_ = false;
    lock.unlock();
    return_free_memory();
    ++trims_;
    lock.lock();
  }
}

}  // namespace brisendal
