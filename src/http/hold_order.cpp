#include "http/hold_order.h"

#include <algorithm>

namespace brisendal {

std::optional<HoldClock::time_point> paced_end(const Progress& progress) {
  if (progress.received == 0) return std::nullopt;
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

std::optional<HoldClock::time_point> credit_end(const Progress& progress) {
  if (progress.received == 0 || !progress.read_behind) return std::nullopt;
  return progress.last_byte + std::min<HoldClock::duration>(progress.spacing, kPaceResolution);
}

bool keeps_pace(const Progress& progress, HoldClock::time_point now) {
  const auto credit = credit_end(progress);
  return credit && now <= *credit;
}

bool behind_deadline(const Progress& progress) {
  if (!progress.head_done) return false;
  const auto end = paced_end(progress);
  return end && *end > progress.deadline;
}

HoldClock::time_point last_sign(const Progress& progress) {
  return progress.received > 0 ? progress.last_byte : progress.accepted;
}

HoldClock::duration hold_estimate(const Progress& progress, HoldClock::time_point now) {
  const HoldClock::duration silence = now - last_sign(progress);
  if (keeps_pace(progress, now)) return silence;
  const auto end = paced_end(progress);
  return end ? std::max(*end - now, silence) : silence;
}

HoldKey hold_key(const Progress& progress, HoldClock::time_point now) {
  HoldRank rank = HoldRank::on_course;
  if (progress.received == 0) {
    rank = HoldRank::idle;
  } else if (!keeps_pace(progress, now) && behind_deadline(progress)) {
    rank = HoldRank::behind;
  }
  return {rank, hold_estimate(progress, now)};
}

}  // namespace brisendal
