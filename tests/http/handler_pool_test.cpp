#include "http/handler_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace brisendal {
namespace {

TEST(HandlerPool, JobsRunAtTheSameTimeOnDifferentThreads) {
  HandlerPool pool(4, 8);
  EXPECT_EQ(pool.threads(), 4u);
  // Four jobs that each wait for all four to have started: only possible
  // when they run at the same time.
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pool.try_submit([&] {
      ++started;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started.load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      if (started.load() == 4) ++finished;
    }));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished.load() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(finished.load(), 4);
}

TEST(HandlerPool, FullQueueRefusesAndAThrowingJobEndsOnlyItself) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  {
    HandlerPool pool(1, 2);
    std::promise<void> entered;
    ASSERT_TRUE(pool.try_submit([&] {
      entered.set_value();
      released.wait();
    }));
    entered.get_future().wait();  // the one thread is busy; the queue is empty
    EXPECT_TRUE(pool.try_submit([] { throw std::runtime_error("job failure"); }));
    EXPECT_TRUE(pool.try_submit([&] { ++ran; }));
    EXPECT_FALSE(pool.try_submit([&] { ran += 100; }));  // queue of 2 is full
    release.set_value();
    // Destruction finishes the queued jobs: the throwing one did not stop the thread.
  }
  EXPECT_EQ(ran.load(), 1);
}

TEST(HandlerPool, ZeroThreadsStillGivesOne) {
  std::atomic<bool> ran{false};
  {
    HandlerPool pool(0, 1);
    EXPECT_EQ(pool.threads(), 1u);
    EXPECT_TRUE(pool.try_submit([&] { ran = true; }));
  }
  EXPECT_TRUE(ran.load());
}

// Jobs weighing more than what the cap leaves wait; lighter ones behind them
// start meanwhile; one heavier than the whole cap runs once nothing weighs.
TEST(HandlerPool, WeightCapHoldsHeavyJobsBackAndLetsLightOnesPass) {
  std::promise<void> release_first;
  std::shared_future<void> first_released = release_first.get_future().share();
  std::promise<void> release_light;
  std::shared_future<void> light_released = release_light.get_future().share();
  std::atomic<bool> heavy_ran{false};
  std::atomic<bool> light_ran{false};
  std::atomic<bool> huge_ran_alone{false};
  std::atomic<int> running{0};
  {
    HandlerPool pool(4, 8, 10);
    std::promise<void> entered;
    ASSERT_TRUE(pool.try_submit(
        [&] {
          ++running;
          entered.set_value();
          first_released.wait();
          --running;
        },
        8));
    entered.get_future().wait();
    ASSERT_TRUE(pool.try_submit([&] { heavy_ran = true; }, 5));  // 8 + 5 > 10: waits
    std::promise<void> light_entered;
    ASSERT_TRUE(pool.try_submit(
        [&] {
          ++running;
          light_ran = true;
          light_entered.set_value();
          light_released.wait();
          --running;
        },
        2));
    ASSERT_EQ(light_entered.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(light_ran.load());
    EXPECT_FALSE(heavy_ran.load());
    release_first.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heavy_ran.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    EXPECT_TRUE(heavy_ran.load());  // 2 + 5 fit
    release_light.set_value();
    ASSERT_TRUE(pool.try_submit([&] { huge_ran_alone = running.load() == 0; }, 50));
  }
  EXPECT_TRUE(huge_ran_alone.load());
}

}  // namespace
}  // namespace brisendal
