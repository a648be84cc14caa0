#pragma once

// A fixed set of long-lived worker threads taking jobs from a bounded queue.
//
//   WorkerPool pool(32, 1024);
//   if (!pool.try_submit([] { ... })) { /* queue full: refuse the work */ }
//
// Jobs of different submissions run at the same time on different workers.
// A job wakes the worker that went idle last: its stack and its allocator
// arena are the ones most likely still in the cache. Destruction finishes
// the jobs already queued, then joins the workers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brisendal {

class WorkerPool {
 public:
  // At least one worker; a queue of `queue_capacity` jobs waiting beyond the
  // ones being run.
  WorkerPool(std::size_t workers, std::size_t queue_capacity);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; false (the job dropped) when the queue is full or the
  // pool is stopping. A job that throws ends only itself.
  bool try_submit(std::function<void()> job);
  std::size_t workers() const { return threads_.size(); }

 private:
  struct Idle {
    std::condition_variable wake;
    bool woken = false;
  };
  void work();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<Idle*> idle_;  // waiting workers, the last one to go idle at the back
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brisendal
