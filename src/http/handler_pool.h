#pragma once

// A fixed set of long-lived handler threads taking jobs from a bounded queue.
//
//   HandlerPool pool(32, 1024);
//   if (!pool.try_submit([] { ... })) { /* queue full: refuse the work */ }
//
// Jobs of different submissions run at the same time on different threads.
// A job wakes the thread that went idle last: its stack and its allocator
// arena are the ones most likely still in the cache. Destruction finishes
// the jobs already queued, then joins the threads.
//
// A job may carry a weight (the bytes of the request it answers): the jobs
// running at once weigh at most the pool's weight cap together, so that what
// they build from their input stays bounded. A job too heavy for what is left
// waits in the queue; lighter jobs behind it start meanwhile. A job heavier
// than the whole cap runs once nothing else weighs.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace brisendal {

class HandlerPool {
 public:
  // At least one thread; a queue of `queue_capacity` jobs waiting beyond the
  // ones being run; the running jobs weigh at most `weight_cap` together.
  HandlerPool(std::size_t thread_count, std::size_t queue_capacity,
              std::size_t weight_cap = std::numeric_limits<std::size_t>::max());
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Queues the job; false (the job dropped) when the queue is full or the
  // pool is stopping. A job that throws ends only itself.
  bool try_submit(std::function<void()> job, std::size_t weight = 0);
  std::size_t threads() const { return threads_.size(); }

 private:
  struct Idle {
    std::condition_variable wake;
    bool woken = false;
  };
  struct Job {
    std::function<void()> run;
    std::size_t weight = 0;
  };
  void work();
  // The first queued job that fits beside the running weight; end() for none.
  std::deque<Job>::iterator next_fitting();
  // Wakes the thread that went idle last, when there is one and a job can start.
  void wake_one();

  const std::size_t capacity_;
  const std::size_t weight_cap_;
  std::mutex mutex_;
  std::vector<Idle*> idle_;  // waiting threads, the last one to go idle at the back
  std::deque<Job> queue_;
  std::size_t running_weight_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brisendal
