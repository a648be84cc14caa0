/*
 * Each worker loops in work(), taking jobs from the shared deque under one mutex. When the queue
 * is empty, a worker pushes its own stack-held Idle onto idle_ and waits on that Idle's condition
 * variable. try_submit pops the most recent idle worker and wakes only that one. The destructor
 * sets stopping_ and wakes them all, and workers drain the queue before they return.
 */
#include "service/worker_pool.h"

#include <algorithm>

namespace brisendal {

WorkerPool::WorkerPool(std::size_t workers, std::size_t queue_capacity)
    : capacity_(queue_capacity) {
  if (workers == 0) workers = 1;
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Idle* idle : idle_) idle->wake.notify_one();
  }
  for (std::thread& t : threads_) t.join();
}

bool WorkerPool::try_submit(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || queue_.size() >= capacity_) return false;
  queue_.push_back(std::move(job));
  if (!idle_.empty()) {
    Idle* last = idle_.back();
    idle_.pop_back();
    last->woken = true;
    last->wake.notify_one();
  }
  return true;
}

void WorkerPool::work() {
  Idle me;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A failed job ends only itself.
      }
      // The job's captures are destroyed here, before the lock is taken again, so their
      // destructors run outside the mutex.
      job = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) return;  // nothing left
    me.woken = false;
    idle_.push_back(&me);
    me.wake.wait(lock, [&] { return me.woken || stopping_; });
    // Woken by a job: taken off the idle stack by its submitter.
    if (!me.woken) idle_.erase(std::find(idle_.begin(), idle_.end(), &me));
  }
}

}  // namespace brisendal
