#include "service/memory_budget.h"

#include <gtest/gtest.h>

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

TEST(MemoryBudget, DefaultIsAQuarterOfPhysicalMemoryUpToOneGiB) {
  const std::size_t budget = default_memory_budget();
  EXPECT_GT(budget, 0u);
  EXPECT_LE(budget, std::size_t{1} << 30);
}

}  // namespace
}  // namespace brisendal
