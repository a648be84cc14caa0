#include "http/handler_pool.h"

#include <algorithm>

namespace brisendal {

HandlerPool::HandlerPool(std::size_t thread_count, std::size_t queue_capacity,
                         std::size_t weight_cap)
    : capacity_(queue_capacity), weight_cap_(weight_cap) {
  if (thread_count == 0) thread_count = 1;
  threads_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) threads_.emplace_back([this] { work(); });
}

HandlerPool::~HandlerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Idle* idle : idle_) idle->wake.notify_one();
  }
  for (std::thread& t : threads_) t.join();
}

bool HandlerPool::try_submit(std::function<void()> job, std::size_t weight) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || queue_.size() >= capacity_) return false;
  queue_.push_back(Job{std::move(job), weight});
  wake_one();
  return true;
}

std::deque<HandlerPool::Job>::iterator HandlerPool::next_fitting() {
  if (running_weight_ == 0) return queue_.begin();
  const std::size_t left = weight_cap_ > running_weight_ ? weight_cap_ - running_weight_ : 0;
  return std::find_if(queue_.begin(), queue_.end(),
                      [left](const Job& job) { return job.weight <= left; });
}

void HandlerPool::wake_one() {
  if (idle_.empty() || next_fitting() == queue_.end()) return;
  Idle* last = idle_.back();
  idle_.pop_back();
  last->woken = true;
  last->wake.notify_one();
}

void HandlerPool::work() {
  Idle me;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    const auto next = next_fitting();
    if (next != queue_.end()) {
      Job job = std::move(*next);
      queue_.erase(next);
      running_weight_ += job.weight;
      // Another job may fit beside this one.
      wake_one();
      lock.unlock();
      try {
        job.run();
      } catch (...) {
        // A failed job ends only itself.
      }
      job.run = nullptr;
      lock.lock();
      running_weight_ -= job.weight;
      // The weight it gave back may let a waiting job start.
      wake_one();
      if (stopping_) {
        for (Idle* idle : idle_) idle->wake.notify_one();
      }
      continue;
    }
    // Nothing left, or only jobs that wait for weight held by running ones.
    if (stopping_ && queue_.empty()) return;
    me.woken = false;
    idle_.push_back(&me);
    me.wake.wait(lock, [&] { return me.woken || (stopping_ && queue_.empty()); });
    // Woken by a job: taken off the idle stack by its waker.
    if (!me.woken) idle_.erase(std::find(idle_.begin(), idle_.end(), &me));
  }
}

}  // namespace brisendal
