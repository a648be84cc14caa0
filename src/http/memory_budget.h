#pragma once

// The memory the server's connections may hold at once, shared by all of
// them: the requests being received (from their first byte), waiting for or
// run by a handler, and the answers not yet sent. A connection holds its
// bytes through a BudgetHold, which gives them back whatever way the
// connection ends.
//
//   MemoryBudget budget(default_memory_budget());
//   BudgetHold request(budget);
//   if (!request.hold(reader.bytes_held())) refuse(503);   // nothing taken
//   ...                                                    // given back when `request` ends

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace brisendal {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `bytes` when they fit beside what is held; false (nothing taken)
  // when they do not.
  bool try_take(std::size_t bytes);
  // Takes `bytes` whether they fit or not (a small answer is always sent).
  void take(std::size_t bytes) { note_peak(used_.fetch_add(bytes) + bytes); }
  void give_back(std::size_t bytes) { used_.fetch_sub(bytes); }
  std::size_t limit() const { return limit_; }
  std::size_t used() const { return used_.load(); }
  // The most held at once since the last call (what is held now at the
  // least); starts the next period from what is held now.
  std::size_t take_peak();

 private:
  void note_peak(std::size_t used);

  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  std::atomic<std::size_t> peak_{0};
};

// Bytes held on a budget until the hold ends (or is released). Moves, never
// copies; an empty hold (no budget) holds nothing.
class BudgetHold {
 public:
  BudgetHold() = default;
  explicit BudgetHold(MemoryBudget& budget) : budget_(&budget) {}
  BudgetHold(BudgetHold&& other) noexcept;
  BudgetHold& operator=(BudgetHold&& other) noexcept;
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;
  ~BudgetHold() { release(); }

  // Holds `bytes` in all from now on, more or fewer than before; false (the
  // hold as it was) when the added bytes do not fit.
  bool hold(std::size_t bytes);
  // Holds `bytes` in all whether they fit or not.
  void hold_anyway(std::size_t bytes);
  // Gives every byte back.
  void release();
  std::size_t bytes() const { return bytes_; }

 private:
  MemoryBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

// The budget of the service: the smaller of 1 GiB and a quarter of the
// machine's physical memory.
std::size_t default_memory_budget();

// When the memory freed after a burst goes back to the system. The
// allocator keeps what a flood of connections freed for reuse, so the
// process would sit at its peak; given, once a period, the most the server
// held in that period and what it holds at its end, this says when to hand
// the free memory back: once the level has fallen by `drop` bytes from its
// high since the last time. Rarely, and never on a request's path.
//
//   BurstTrim trim(64u << 20);
//   if (trim.observe(peak, now)) return_free_memory();
class BurstTrim {
 public:
  explicit BurstTrim(std::size_t drop) : drop_(drop) {}
  // True when the level fell by `drop` since the high; the high then starts
  // again from `level`.
  bool observe(std::size_t peak, std::size_t level);

 private:
  const std::size_t drop_;
  std::size_t high_ = 0;
};

// Hands the allocator's free memory back to the system (malloc_trim with
// glibc; nothing elsewhere).
void return_free_memory();

// Runs return_free_memory() on a thread of its own when asked: a trim of a
// large heap takes up to a second and more, which must not stall a thread
// that accepts or serves connections. Asks while a trim runs give one more
// trim after it.
//
//   BackgroundTrim trimmer;              // starts its thread
//   if (trim.observe(peak, now)) trimmer.request();
class BackgroundTrim {
 public:
  BackgroundTrim();
  ~BackgroundTrim();  // ends the thread after the trim it runs, if any
  BackgroundTrim(const BackgroundTrim&) = delete;
  BackgroundTrim& operator=(const BackgroundTrim&) = delete;

  void request();
  // Trims run so far (for tests).
  std::size_t trims() const { return trims_.load(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stopping_ = false;
  std::atomic<std::size_t> trims_{0};
  std::thread thread_;
};

}  // namespace brisendal
