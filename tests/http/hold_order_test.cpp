// The order of the unfinished connections at the cap: who would hold a slot
// the longest, and the fast choice of it against a scan of every entry.

#include "http/hold_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace brisendal {
namespace {

using namespace std::chrono_literals;
using Clock = HoldClock;

const Clock::time_point t0 = Clock::time_point() + 1000s;

// A connection accepted at `accepted`, `received` bytes by `last`, `to_come`
// more at most, its head complete and its deadline a body's 30 s after its
// accept.
Progress progress_of(Clock::duration accepted, std::size_t received, Clock::duration last,
                     std::size_t to_come) {
  Progress p;
  p.accepted = t0 + accepted;
  p.received = received;
  p.last_byte = t0 + last;
  p.to_come = to_come;
  p.deadline = t0 + accepted + 30s;
  p.head_done = true;
  return p;
}

// The same before the end of its head: `to_come` is the rest of the head
// limit, its deadline the head's 10 s.
Progress head_of(Clock::duration accepted, std::size_t received, Clock::duration last) {
  Progress p = progress_of(accepted, received, last, 16 * 1024 - received);
  p.head_done = false;
  p.deadline = t0 + accepted + 10s;
  return p;
}

// The same whose last read filled the read buffer, `spacing` after the one
// before.
Progress full_read(Clock::duration accepted, std::size_t received, Clock::duration last,
                   std::size_t to_come, Clock::duration spacing) {
  Progress p = progress_of(accepted, received, last, to_come);
  p.read_behind = true;
  p.spacing = spacing;
  return p;
}

struct PairCase {
  const char* name;
  Progress goes;   // closed first
  Progress stays;  // kept
  Clock::duration at;
};

// Which of two connections gives way first, in the cases the rule is for.
TEST(HoldEstimate, TheConnectionThatWouldHoldItsSlotLongerGoesFirst) {
  constexpr std::size_t k16MiB = 16u << 20;
  // The example's head, its 1,800 B body still to come.
  const Progress head_waiting_for_body = progress_of(0ms, 66, 0ms, 1800);
  const PairCase cases[] = {
      // 113 B every 0.1 s of an announced 16 MiB body against a 12 KB
      // request sent in 100 B pieces every 0.02 s, both 0.3 s old.
      {"large trickle, small request in pieces", progress_of(0ms, 60 + 4 * 113, 300ms, k16MiB),
       progress_of(0ms, 90 + 15 * 100, 300ms, 12000 - 15 * 100), 300ms},
      // The same trickle against a head whose body comes 0.5 s later.
      {"large trickle, body after a pause", progress_of(0ms, 60 + 113, 0ms, k16MiB),
       progress_of(0ms, 90, 0ms, 1800), 450ms},
      // A fresh trickler, its first 113 B sent with the connect.
      {"fresh trickle, small request in pieces", progress_of(300ms, 113, 300ms, k16MiB),
       progress_of(0ms, 90 + 15 * 100, 300ms, 12000 - 15 * 100), 300ms},
      // Silence: a head held for 5 s with one byte to come against a slow
      // but steady request.
      {"silent near its end, steady", progress_of(0ms, 60, 0ms, 1),
       progress_of(0ms, 3000, 5s, 1000), 5s},
      // Nothing sent: the one silent longer goes.
      {"silent since accept", progress_of(0ms, 0, 0ms, 0), progress_of(1s, 0, 1s, 0), 2s},
      // A newcomer that sent nothing yet stays beside any trickler.
      {"trickle, newcomer", progress_of(0ms, 1130, 1s, k16MiB), progress_of(2s, 0, 2s, 0), 2s},
      // A large body at full speed, 8 KiB read in its first millisecond,
      // against a trickler of a 12 KB body.
      {"trickle of 12 KB, large body at full speed", progress_of(0ms, 60 + 5 * 113, 400ms, 11400),
       full_read(1s, 8192, 1001ms, 8u << 20, 1ms), 1001ms},
      // The same pace, more bytes to come.
      {"more to come", progress_of(0ms, 1000, 1s, 20000), progress_of(0ms, 1000, 1s, 10000), 1s},
      // Regression: a full read hid a large announcer. 8,192 or 16,384 B
      // sent with a head announcing 16 MiB, then nothing; 0.2 s later
      // against the example's head whose body is still to come.
      {"8 KiB in one full read, silent since", full_read(0ms, 8192, 1ms, k16MiB - 8100, 1ms),
       head_waiting_for_body, 200ms},
      {"16 KiB in two full reads, silent since",
       full_read(0ms, 16384, 1ms, k16MiB - 16300, 10us), head_waiting_for_body, 200ms},
      // 8 KiB every 1.5 s: each read full, yet slow.
      {"full reads 1.5 s apart", full_read(0ms, 3 * 8192, 3s, k16MiB - 3 * 8192, 1500ms),
       progress_of(2900ms, 90 + 10 * 100, 3100ms, 12000 - 10 * 100), 3150ms},
      // Regression: a connection that sent nothing beat one that sent its
      // head, silent or not, nor one that sent the first piece of a 12 KB
      // request.
      {"nothing sent, head waiting for its body", progress_of(440ms, 0, 440ms, 16 * 1024),
       head_waiting_for_body, 450ms},
      {"nothing sent, head waiting for its body a while", progress_of(449ms, 0, 449ms, 16 * 1024),
       progress_of(0ms, 66, 0ms, 1), 5s},
      {"nothing sent, first piece of 12 KB", progress_of(5ms, 0, 5ms, 16 * 1024),
       progress_of(0ms, 100, 0ms, 11900), 10ms},
      {"nothing sent, a full read keeping pace", progress_of(0ms, 0, 0ms, 16 * 1024),
       full_read(0ms, 8192, 1ms, 8u << 20, 1ms), 1500us},
      // Regression: a head whose first piece was a few bytes ranked behind its
      // deadline, the rest of the head limit taken for what it still had to
      // send, and was closed before connections that sent nothing.
      {"nothing sent, the first 8 B of a head", progress_of(5ms, 0, 5ms, 16 * 1024),
       head_of(0ms, 8, 0ms), 10ms},
      // Behind its deadline: a trickler whose pace cannot end its 16 MiB in
      // its 30 s goes before a connection that sent nothing.
      {"behind its deadline, nothing sent", progress_of(0ms, 60 + 113, 0ms, k16MiB),
       progress_of(0ms, 0, 0ms, 16 * 1024), 9s},
  };
  for (const PairCase& c : cases) {
    EXPECT_GT(hold_key(c.goes, t0 + c.at), hold_key(c.stays, t0 + c.at)) << c.name;
  }
}

// A full read keeps pace for the spacing of its last two reads, at most the
// pace resolution; its announced bytes over its rate count after that.
TEST(HoldEstimate, FullReadKeepsPaceOnlyForItsReadsSpacing) {
  struct Case {
    const char* name;
    Clock::duration spacing;
    Clock::duration silence;
    bool keeps_pace;
  } const cases[] = {
      {"within its spacing", 20ms, 20ms, true},
      {"past its spacing", 20ms, 21ms, false},
      {"spacing beyond the resolution", 1500ms, 100ms, true},
      {"past the resolution", 1500ms, 101ms, false},
  };
  for (const Case& c : cases) {
    const Progress p = full_read(0ms, 8192, 1s, 16u << 20, c.spacing);
    EXPECT_EQ(keeps_pace(p, p.last_byte + c.silence), c.keeps_pace) << c.name;
    EXPECT_EQ(hold_key(p, p.last_byte + c.silence).rank,
              c.keeps_pace ? HoldRank::on_course : HoldRank::behind)
        << c.name;
  }
}

// Regression: at the cap, the connection whose last byte was the newest of
// all was closed, because the list was reordered at most every 100 ms. V
// sent its request line at 150 ms and a Host line at 200 ms, fifteen others
// their request line at 170 ms; a newcomer came at 210 ms.
TEST(HoldOrder, ConnectionWithTheNewestByteWasClosedForANewcomer) {
  const std::size_t head_limit = 16 * 1024;
  const std::string request_line = "POST /veskacgr HTTP/1.1\r\n";
  const std::string host = "Host: x\r\n";
  HoldOrder<int> order;
  const auto v = order.add(0, progress_of(0ms, 0, 0ms, head_limit));
  for (int i = 1; i <= 15; ++i) order.add(i, progress_of(0ms, 0, 0ms, head_limit));
  order.update(v, progress_of(0ms, request_line.size(), 150ms, head_limit - request_line.size()));
  for (HoldOrder<int>::Id id = v + 1; id <= v + 15; ++id) {
    order.update(id,
                 progress_of(0ms, request_line.size(), 170ms, head_limit - request_line.size()));
  }
  const std::size_t v_sent = request_line.size() + host.size();
  order.update(v, progress_of(0ms, v_sent, 200ms, head_limit - v_sent));
  const auto taken = order.take_longest(t0 + 210ms);
  ASSERT_TRUE(taken);
  EXPECT_NE(taken->second, 0);
  EXPECT_EQ(order.size(), 15u);
}

// The literal choice: every entry's key, the largest.
HoldKey longest_by_scan(const std::map<HoldOrder<int>::Id, Progress>& listed,
                        Clock::time_point now) {
  HoldKey most{HoldRank::on_course, Clock::duration::min()};
  for (const auto& [id, p] : listed) most = std::max(most, hold_key(p, now));
  return most;
}

// Random adds, updates, removes and takes: the order's choice always has the
// largest key of all that are listed, as a scan of every entry finds.
TEST(HoldOrder, ChoiceAgreesWithAScanOfEveryEntry) {
  std::mt19937 rng(30);
  for (int round = 0; round < 50; ++round) {
    HoldOrder<int> order;
    std::map<HoldOrder<int>::Id, Progress> listed;
    Clock::duration now = 0ms;
    for (int step = 0; step < 400; ++step) {
      now += std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(rng));
      const int what = std::uniform_int_distribution<int>(0, 9)(rng);
      if (what < 3 || listed.empty()) {
        const Progress p = progress_of(now, 0, now, 16 * 1024);
        listed[order.add(step, p)] = p;
      } else if (what < 7) {
        auto it = listed.begin();
        std::advance(it, std::uniform_int_distribution<std::size_t>(0, listed.size() - 1)(rng));
        Progress p = it->second;
        p.spacing = t0 + now - last_sign(p);
        p.received += std::uniform_int_distribution<std::size_t>(1, 9000)(rng);
        p.last_byte = t0 + now;
        p.to_come = std::uniform_int_distribution<std::size_t>(0, 1u << 24)(rng);
        p.read_behind = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        p.head_done = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
        p.deadline = t0 + now + std::chrono::milliseconds(std::uniform_int_distribution<int>(
                                    0, std::uniform_int_distribution<int>(0, 1)(rng) ? 2000
                                                                                      : 60000)(rng));
        ASSERT_TRUE(order.update(it->first, p));
        it->second = p;
      } else if (what < 8) {
        auto it = listed.begin();
        std::advance(it, std::uniform_int_distribution<std::size_t>(0, listed.size() - 1)(rng));
        order.remove(it->first);
        order.remove(it->first);  // a second time: nothing
        listed.erase(it);
      } else {
        const auto taken = order.take_longest(t0 + now);
        ASSERT_TRUE(taken);
        ASSERT_EQ(hold_key(listed.at(taken->first), t0 + now),
                  longest_by_scan(listed, t0 + now))
            << "round " << round << " step " << step;
        listed.erase(taken->first);
        EXPECT_FALSE(order.update(taken->first, Progress{}));  // taken: not listed
      }
      ASSERT_EQ(order.size(), listed.size());
      if (!listed.empty()) {
        const auto id = order.longest(t0 + now);
        ASSERT_TRUE(id);
        ASSERT_EQ(hold_key(listed.at(*id), t0 + now), longest_by_scan(listed, t0 + now));
      }
    }
  }
}

}  // namespace
}  // namespace brisendal
