#pragma once

// The least rate of a request being received, from its first byte until it
// is complete: after a grace, kMinRate bytes a second on average over the
// last kRateWindow whole seconds (fewer while the request is younger).
// Slower, it loses its slot (408). The bytes of each second since the first
// byte are kept in a ring of the window and the second being counted.
//
//   ReceiveRate rate(grace);
//   if (rate.count(now, n)) ...          // the first bytes: the rate is kept from now
//   if (rate.too_slow(now)) ...          // checked once a second
//   timer.expires_at(rate.next_second(now));

#include <array>
#include <chrono>
#include <cstddef>

namespace brisendal {

class ReceiveRate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kRateWindow = 5;
  static constexpr std::size_t kMinRate = 1024;

  explicit ReceiveRate(std::chrono::milliseconds grace) : grace_(grace) {}

  // Counts `n` bytes received at `now`; true for the first ones.
  bool count(Clock::time_point now, std::size_t n);
  bool receiving() const { return receiving_; }
  Clock::time_point first_byte() const { return first_byte_; }
  // True when the request, past its grace, received less than the least
  // rate over the whole seconds of the last window.
  bool too_slow(Clock::time_point now);
  // The next whole second from the first byte after `now`.
  Clock::time_point next_second(Clock::time_point now) const;

 private:
  // Empties the seconds of the ring between the last one counted and `second`.
  void advance_to(std::size_t second);

  std::chrono::milliseconds grace_;
  bool receiving_ = false;
  Clock::time_point first_byte_{};
  std::array<std::size_t, kRateWindow + 1> per_second_{};
  std::size_t counted_second_ = 0;
};

}  // namespace brisendal
