#include "http/memory_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace brisendal {
namespace {

TEST(MemoryBudget, TakesOnlyWhatFitsAndHoldsGiveBackOnEveryPath) {
  MemoryBudget budget(100);
  EXPECT_TRUE(budget.try_take(60));
  EXPECT_FALSE(budget.try_take(41));
  EXPECT_TRUE(budget.try_take(40));
  EXPECT_FALSE(budget.try_take(1));
  budget.give_back(100);
  EXPECT_FALSE(budget.try_take(static_cast<std::size_t>(-1)));  // never wraps
  EXPECT_EQ(budget.used(), 0u);

  {
    BudgetHold body(budget);
    EXPECT_TRUE(body.hold(70));
    EXPECT_FALSE(body.hold(101));  // the hold stays as it was
    EXPECT_EQ(body.bytes(), 70u);
    EXPECT_TRUE(body.hold(90));  // grows by what fits
    EXPECT_TRUE(body.hold(20));  // shrinks
    EXPECT_EQ(budget.used(), 20u);
    BudgetHold moved = std::move(body);
    EXPECT_EQ(body.bytes(), 0u);
    EXPECT_EQ(budget.used(), 20u);
    moved.hold_anyway(130);  // a small answer goes out even past the limit
    EXPECT_EQ(budget.used(), 130u);
    EXPECT_FALSE(BudgetHold(budget).hold(1));
  }
  EXPECT_EQ(budget.used(), 0u);  // ended with its holds

  BudgetHold answer(budget);
  EXPECT_TRUE(answer.hold(50));
  answer = BudgetHold(budget);  // replaced: the old bytes go back
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_FALSE(BudgetHold().hold(1));  // no budget: holds nothing
}

TEST(MemoryBudget, PeakIsTheMostHeldSinceTheLastLook) {
  MemoryBudget budget(100);
  EXPECT_EQ(budget.take_peak(), 0u);
  {
    BudgetHold a(budget);
    EXPECT_TRUE(a.hold(70));
    a.hold_anyway(20);
    BudgetHold b(budget);
    b.hold_anyway(50);
    EXPECT_FALSE(b.hold(200));  // refused: never counted
    EXPECT_EQ(budget.take_peak(), 70u);
    EXPECT_EQ(budget.take_peak(), 70u);  // held now: 20 + 50
  }
  EXPECT_EQ(budget.take_peak(), 70u);  // held until the holds ended
  EXPECT_EQ(budget.take_peak(), 0u);
}

// Free memory goes back to the system once the level fell by the drop from
// its high since the last time, and not again before it rose and fell anew.
TEST(MemoryBudget, BurstTrimAfterTheLevelFellFarFromItsHigh) {
  struct Step {
    std::size_t peak;
    std::size_t level;
    bool trim;
  };
  const Step steps[] = {
      {10, 10, false},                       // quiet
      {500, 400, false},                     // a burst
      {400, 300, false},                     // falling: 200 below the high
      {300, 250, true},                      // 250 below: handed back
      {250, 200, false},                     // falls on, but from the new high of 250
      {200, 10, false},                      // 240 below it
      {10, 0, true},                         // 250 below
      {0, 0, false},     {100, 100, false},  // a burst below the drop never trims
      {100, 0, false},
  };
  BurstTrim trim(250);
  for (const Step& step : steps) {
    EXPECT_EQ(trim.observe(step.peak, step.level), step.trim) << step.peak << " " << step.level;
  }
}

// A trim asked for runs on the trimmer's own thread; the trimmer ends
// whether it trimmed or not.
TEST(MemoryBudget, BackgroundTrimRunsWhenAskedAndEnds) {
  { BackgroundTrim idle; }
  BackgroundTrim trimmer;
  for (int i = 0; i < 3; ++i) trimmer.request();
  const auto started = std::chrono::steady_clock::now();
  while (trimmer.trims() == 0 &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(trimmer.trims(), 1u);
}

TEST(MemoryBudget, DefaultIsAQuarterOfPhysicalMemoryUpToOneGiB) {
  const std::size_t budget = default_memory_budget();
  EXPECT_GT(budget, 0u);
  EXPECT_LE(budget, std::size_t{1} << 30);
}

}  // namespace
}  // namespace brisendal
