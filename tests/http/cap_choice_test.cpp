// The choice at the cap: a connection whose answer is written and that only
// waits for its client's close gives way first, then the unfinished ones in
// their order; a complete or answered one is never taken.

#include "http/cap_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisendal {
namespace {

using namespace std::chrono_literals;
using Clock = HoldClock;

const Clock::time_point t0 = Clock::time_point() + 1000s;

std::vector<std::string> taken_all(CapChoice<std::string>& choice, Clock::time_point now) {
  std::vector<std::string> order;
  while (auto item = choice.take(now)) order.push_back(*item);
  return order;
}

// Regression: an answered connection that its client kept open held its
// slot against every newcomer until its linger ended. Lingering ones go
// first, the one waiting longest first, then the unfinished ones (here the
// one that sent nothing before the one that sent its head); a complete one
// never.
TEST(CapChoice, AnsweredConnectionKeptOpenHeldItsSlot) {
  CapChoice<std::string> choice;
  const auto head = choice.join("head", t0, t0 + 10s);
  const auto idle = choice.join("idle", t0 + 10ms, t0 + 10s);
  const auto first = choice.join("answered first", t0, t0 + 10s);
  const auto second = choice.join("answered second", t0, t0 + 10s);
  const auto complete = choice.join("complete", t0, t0 + 10s);
  choice.arrived(head, t0 + 20ms, 66, 1800, false, true, t0 + 30s);
  choice.finished(second);
  choice.finished(first);
  choice.lingering(first);
  choice.lingering(second);
  choice.finished(complete);
  EXPECT_EQ(choice.lingering_count(), 2u);
  EXPECT_EQ(choice.unfinished_count(), 2u);
  EXPECT_TRUE(choice.any());
  EXPECT_EQ(taken_all(choice, t0 + 30ms),
            (std::vector<std::string>{"answered first", "answered second", "idle", "head"}));
  EXPECT_FALSE(choice.any());
  EXPECT_FALSE(choice.listed(head));
  EXPECT_FALSE(choice.listed(idle));
}

// A taken unfinished connection is listed again by its next read; one that
// left is gone for good, whatever is reported for it afterwards.
TEST(CapChoice, TakenConnectionIsListedAgainByItsNextRead) {
  CapChoice<std::string> choice;
  const auto a = choice.join("a", t0, t0 + 10s);
  EXPECT_TRUE(choice.listed(a));
  ASSERT_EQ(choice.take(t0 + 1ms), "a");
  EXPECT_FALSE(choice.listed(a));
  EXPECT_FALSE(choice.any());
  choice.arrived(a, t0 + 2ms, 10, 100, false, false, t0 + 10s);
  EXPECT_TRUE(choice.listed(a));
  choice.leave(a);
  choice.arrived(a, t0 + 3ms, 10, 100, false, false, t0 + 10s);
  choice.lingering(a);
  EXPECT_FALSE(choice.listed(a));
  EXPECT_FALSE(choice.any());
  EXPECT_FALSE(choice.take(t0 + 4ms));
}

}  // namespace
}  // namespace brisendal
