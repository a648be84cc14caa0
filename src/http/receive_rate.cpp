/*
 * Counts received bytes per whole second since the first byte, in a ring one slot larger than the
 * window, so the second still being counted never overwrites a second being judged.
 */
#include "http/receive_rate.h"

#include <algorithm>

namespace brisendal {

bool ReceiveRate::count(Clock::time_point now, std::size_t n) {
  const bool first = !receiving_;
  if (first) {
    receiving_ = true;
    first_byte_ = now;
  }
  const auto second = static_cast<std::size_t>((now - first_byte_) / std::chrono::seconds(1));
  advance_to(second);
  per_second_[second % per_second_.size()] += n;
  return first;
}

void ReceiveRate::advance_to(std::size_t second) {
  while (counted_second_ < second) {
    ++counted_second_;
    per_second_[counted_second_ % per_second_.size()] = 0;
  }
}

bool ReceiveRate::too_slow(Clock::time_point now) {
  if (!receiving_ || now - first_byte_ < grace_) return false;
  const auto second = static_cast<std::size_t>((now - first_byte_) / std::chrono::seconds(1));
  advance_to(second);
  // Only whole seconds before the current one count: at second 7 these are seconds 2 to 6, needing
  // 5 × kMinRate bytes; at second 3, seconds 0 to 2; at second 0, none, so it is never too slow.
  const std::size_t seconds = std::min(second, kRateWindow);
  std::size_t received = 0;
  for (std::size_t k = second - seconds; k < second; ++k) {
    received += per_second_[k % per_second_.size()];
  }
  return received < seconds * kMinRate;
}

ReceiveRate::Clock::time_point ReceiveRate::next_second(Clock::time_point now) const {
  const auto next = (now - first_byte_) / std::chrono::seconds(1) + 1;
  return first_byte_ + std::chrono::seconds(next);
}

}  // namespace brisendal
