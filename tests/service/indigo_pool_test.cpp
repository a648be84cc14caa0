// How the pool shares its workers among requests, against real worker
// processes started from the service binary. Each test runs in a process of
// its own, with a pool of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "service/indigo_pool.h"
#include "service/indigo_pool_internal.h"

namespace brisendal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace pool = indigo_pool_detail;

std::size_t hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// A request's redo holds extra workers beside its first one. However many
// it and the others hold, each of as many requests as the pool serves still
// gets its first worker, started for it if need be, without waiting for a
// worker another request holds.
TEST(IndigoPoolShares, ExtraWorkersNeverTakeTheFirstWorkerOfAnotherRequest) {
  const std::size_t base = hardware_threads();
  const std::size_t requests = base + 2;
  set_indigo_pool_limit(requests);

  std::vector<IndigoWorker> extras;
  while (extras.size() <= base) {
    std::optional<IndigoWorker> w = pool::acquire_worker(Clock::now() + 5s, true);
    if (!w) break;
    extras.push_back(*w);
  }
  EXPECT_EQ(extras.size(), base) << "the extra workers held in all are one per hardware thread";

  std::vector<IndigoWorker> firsts;
  for (std::size_t r = 0; r < requests; ++r) {
    const auto start = Clock::now();
    std::optional<IndigoWorker> w = pool::acquire_worker(start + 10s, false);
    ASSERT_TRUE(w) << "request " << r << " got no first worker beside " << extras.size()
                   << " extra ones";
    firsts.push_back(*w);
  }
  // Every first worker is taken: the next request beyond them waits, and an
  // extra one is refused at once.
  EXPECT_FALSE(pool::acquire_worker(Clock::now() + 300ms, false));
  const auto asked = Clock::now();
  EXPECT_FALSE(pool::acquire_worker(Clock::now() + 5s, true));
  EXPECT_LT(Clock::now() - asked, 1s);

  // A worker given back serves the next request.
  pool::give_back_worker(firsts.back(), false);
  firsts.pop_back();
  std::optional<IndigoWorker> again = pool::acquire_worker(Clock::now() + 5s, false);
  ASSERT_TRUE(again);
  firsts.push_back(*again);

  for (const IndigoWorker& w : extras) pool::give_back_worker(w, true);
  for (const IndigoWorker& w : firsts) pool::give_back_worker(w, false);
  EXPECT_EQ(indigo_pool_counts().live, requests + base);
}

}  // namespace
}  // namespace brisendal
