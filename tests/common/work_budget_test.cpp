#include "common/work_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace brisendal {
namespace {

using namespace std::chrono_literals;

// Calls the cheap check until it raises or `calls` have passed; the number of
// calls made before the error, or -1 when none came.
long calls_until_spent(long calls) {
  for (long i = 0; i < calls; ++i) {
    try {
      check_work_budget();
    } catch (const EWorkBudgetExceeded&) {
      return i;
    }
  }
  return -1;
}

TEST(WorkBudget, WithoutAGuardNothingIsEverSpent) {
  EXPECT_FALSE(work_budget_active());
  EXPECT_EQ(calls_until_spent(10 * kWorkBudgetStride), -1);
  EXPECT_NO_THROW(check_work_budget_now());
}

TEST(WorkBudget, SpentBudgetRaisesItsOwnClassWithStatus503) {
  WorkBudgetGuard guard(0ms);
  EXPECT_TRUE(work_budget_active());
  try {
    check_work_budget_now();
    FAIL() << "no error";
  } catch (const EWorkBudgetExceeded& e) {
    EXPECT_EQ(e.class_name(), "EWorkBudgetExceeded");
    EXPECT_EQ(e.http_status(), 503);
    EXPECT_STREQ(e.what(),
                 "The request needed more work than the service allows (0 s of work per request)");
  }
}

TEST(WorkBudget, CheapCheckReadsTheClockOncePerStride) {
  WorkBudgetGuard guard(0ms);
  // The guard starts a full stride: the clock is read on the last call of it.
  const long calls = calls_until_spent(3 * kWorkBudgetStride);
  EXPECT_EQ(calls, kWorkBudgetStride - 1);
  // After a raise the count starts again.
  EXPECT_EQ(calls_until_spent(3 * kWorkBudgetStride), kWorkBudgetStride - 1);
}

TEST(WorkBudget, BudgetNotYetSpentLetsTheWorkGoOn) {
  WorkBudgetGuard guard(1h);
  EXPECT_EQ(calls_until_spent(5 * kWorkBudgetStride), -1);
  EXPECT_NO_THROW(check_work_budget_now());
}

TEST(WorkBudget, MessageNamesTheBudgetInSeconds) {
  struct Case {
    std::chrono::steady_clock::duration limit;
    const char* text;
  };
  for (const Case& c :
       {Case{30s, "30 s"}, Case{250ms, "0.25 s"}, Case{90s, "90 s"}, Case{1500us, "0.0015 s"}}) {
    EXPECT_EQ(work_budget_message(c.limit),
              std::string("The request needed more work than the service allows (") + c.text +
                  " of work per request)");
  }
  // The error of a spent budget carries the message of its own limit.
  WorkBudgetGuard small(1ms);
  std::this_thread::sleep_for(5ms);
  try {
    check_work_budget_now();
    FAIL() << "no error";
  } catch (const EWorkBudgetExceeded& e) {
    EXPECT_EQ(e.what(), work_budget_message(1ms));
  }
}

TEST(WorkBudget, InnerGuardNeverExtendsTheOuterDeadlineAndTheEndRestoresIt) {
  {
    WorkBudgetGuard outer(0ms);
    {
      WorkBudgetGuard inner(1h);  // the outer deadline stays in force
      EXPECT_THROW(check_work_budget_now(), EWorkBudgetExceeded);
    }
    EXPECT_THROW(check_work_budget_now(), EWorkBudgetExceeded);
  }
  {
    WorkBudgetGuard outer(1h);
    {
      WorkBudgetGuard inner(0ms);  // a shorter inner budget holds inside
      EXPECT_THROW(check_work_budget_now(), EWorkBudgetExceeded);
    }
    EXPECT_NO_THROW(check_work_budget_now());  // the outer one is back
  }
  EXPECT_FALSE(work_budget_active());
}

TEST(WorkBudget, BudgetThatBeganEarlierEndsAtItsDeadlineAndNamesItsWholeLimit) {
  EXPECT_EQ(work_budget_deadline(), std::chrono::steady_clock::time_point::max());
  const auto began = std::chrono::steady_clock::now() - 30s;  // a request queued for 30 s
  {
    WorkBudgetGuard guard(began + 30s, 30s);
    EXPECT_EQ(work_budget_deadline(), began + 30s);
    try {
      check_work_budget_now();
      FAIL() << "no error";
    } catch (const EWorkBudgetExceeded& e) {
      EXPECT_EQ(e.what(), work_budget_message(30s));
    }
  }
  {
    WorkBudgetGuard guard(began + 1h, 1h);
    EXPECT_NO_THROW(check_work_budget_now());
  }
  EXPECT_EQ(work_budget_deadline(), std::chrono::steady_clock::time_point::max());
}

TEST(WorkBudget, EachThreadHasItsOwnBudget) {
  WorkBudgetGuard guard(0ms);
  bool other_active = true;
  long other_calls = 0;
  std::thread other([&] {
    other_active = work_budget_active();
    other_calls = calls_until_spent(3 * kWorkBudgetStride);
  });
  other.join();
  EXPECT_FALSE(other_active);
  EXPECT_EQ(other_calls, -1);
  EXPECT_THROW(check_work_budget_now(), EWorkBudgetExceeded);
}

}  // namespace
}  // namespace brisendal
