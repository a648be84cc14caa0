#include "http/hold_order.h"

#include <algorithm>

namespace brisendal {

std::optional<HoldClock::time_point> paced_end(const Progress& progress) {
  if (progress.received == 0) return std::nullopt;
  if (progress.read_behind) return progress.last_byte;
  // The time the bytes still to come take at the rate so far, in double to
  // keep the product of a large remainder and a long span in range; far
  // beyond any deadline it is cut to a day.
  const auto span =
      std::chrono::duration<double>(progress.last_byte - progress.accepted + kPaceResolution);
  const double needed = std::min(
      static_cast<double>(progress.to_come) * span.count() / static_cast<double>(progress.received),
      86400.0);
  return progress.last_byte +
         std::chrono::duration_cast<HoldClock::duration>(std::chrono::duration<double>(needed));
}

HoldClock::time_point last_sign(const Progress& progress) {
  return progress.received > 0 ? progress.last_byte : progress.accepted;
}

HoldClock::duration hold_estimate(const Progress& progress, HoldClock::time_point now) {
  const HoldClock::duration silence = now - last_sign(progress);
  const auto end = paced_end(progress);
  return end ? std::max(*end - now, silence) : silence;
}

}  // namespace brisendal
