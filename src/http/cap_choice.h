#pragma once

// What the server keeps, per connection, for the choice of the one to close
// for a newcomer at the connection cap, and the choice itself.
//
//   CapChoice<std::weak_ptr<Connection>> choice;
//   const auto seat = choice.join(connection, now, head_deadline);    // accepted
//   choice.arrived(seat, now, n, to_come, filled, head_done, phase_deadline);  // each read
//   choice.finished(seat);   // request complete, or answered: never chosen
//   choice.lingering(seat);  // answer written, only the client's close awaited
//   choice.leave(seat);      // closed
//   if (auto chosen = choice.take(Clock::now())) ...                  // at the cap
//
// A connection whose answer is written and that only waits for its client's
// close gives way first, the one waiting longest first: closing it costs no
// answer. Then the connections whose request is not complete, in their
// HoldOrder. A connection being answered, or whose request is complete, is
// never chosen.
//
// Thread-safe: the acceptor takes while the I/O threads report reads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "http/hold_order.h"

namespace brisendal {

template <typename Item>
class CapChoice {
 public:
  // A connection's place in the choice; 0 is none. Unique for the life of
  // the choice: a seat that left is ignored.
  using Seat = std::uint64_t;

  // A connection accepted at `now`, nothing read yet, `deadline` for its head.
  Seat join(Item item, HoldClock::time_point now, HoldClock::time_point deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Seat seat = ++last_seat_;
    Progress progress;
    progress.accepted = now;
    progress.deadline = deadline;
    Record& record =
        records_.emplace(seat, Record{std::move(item), progress, 0, 0}).first->second;
    record.order_id = order_.add(seat, record.progress);
    return seat;
  }

  // `n` bytes of a request not complete yet read at `now` (`filled`: they
  // filled the read buffer), at most `to_come` more (`head_done`: the ones
  // its head announced), `deadline` for its phase. Listed again when it was
  // taken since.
  void arrived(Seat seat, HoldClock::time_point now, std::size_t n, std::size_t to_come,
               bool filled, bool head_done, HoldClock::time_point deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(seat);
    if (it == records_.end()) return;
    Record& record = it->second;
    Progress& p = record.progress;
    p.spacing = now - last_sign(p);  // from the read before, or the accept
    p.last_byte = now;
    p.received += n;
    p.to_come = to_come;
    p.read_behind = filled;
    p.head_done = head_done;
    p.deadline = deadline;
    if (record.order_id == 0 || !order_.update(record.order_id, p)) {
      record.order_id = order_.add(seat, p);
    }
  }

  // Complete or being answered: off the order.
  void finished(Seat seat) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(seat);
    if (it != records_.end()) unlist(it->second);
  }

  // Its answer is written; it only waits for its client's close.
  void lingering(Seat seat) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(seat);
    if (it == records_.end()) return;
    unlist(it->second);
    it->second.linger_key = ++last_linger_;
    lingering_.emplace(it->second.linger_key, seat);
  }

  void leave(Seat seat) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(seat);
    if (it == records_.end()) return;
    unlist(it->second);
    records_.erase(it);
  }

  // Among the unfinished, not taken since its last read.
  bool listed(Seat seat) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(seat);
    return it != records_.end() && it->second.order_id != 0;
  }

  // A connection that could be chosen.
  bool any() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !lingering_.empty() || !order_.empty();
  }

  std::size_t lingering_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lingering_.size();
  }
  std::size_t unfinished_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
  }

  // The connection to close for a newcomer at `now`, taken off the choice
  // (an unfinished one is listed again by its next read); nullopt for none.
  std::optional<Item> take(HoldClock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Seat seat = 0;
    if (!lingering_.empty()) {
      seat = lingering_.begin()->second;
      lingering_.erase(lingering_.begin());
      records_.at(seat).linger_key = 0;
    } else if (auto taken = order_.take_longest(now)) {
      seat = taken->second;
      records_.at(seat).order_id = 0;
    } else {
      return std::nullopt;
    }
    return records_.at(seat).item;
  }

 private:
  struct Record {
    Item item;
    Progress progress;
    typename HoldOrder<Seat>::Id order_id = 0;  // 0: not among the unfinished
    std::uint64_t linger_key = 0;               // 0: not lingering
  };

  void unlist(Record& record) {
    if (record.order_id != 0) order_.remove(record.order_id);
    record.order_id = 0;
    if (record.linger_key != 0) lingering_.erase(record.linger_key);
    record.linger_key = 0;
  }

  mutable std::mutex mutex_;
  std::unordered_map<Seat, Record> records_;
  HoldOrder<Seat> order_;
  std::map<std::uint64_t, Seat> lingering_;  // the longest waiting first
  Seat last_seat_ = 0;
  std::uint64_t last_linger_ = 0;
};

}  // namespace brisendal
