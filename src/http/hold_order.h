#pragma once

// The connections whose request is not complete yet, ordered for the choice
// of the one to close for a newcomer at the connection cap: the one that
// would hold its slot the longest, judged by what really arrived on it.
//
//   HoldOrder<std::weak_ptr<Connection>> order;
//   const auto id = order.add(connection, progress);   // on accept
//   order.update(id, progress);                        // on every read
//   order.remove(id);                                  // complete, answered or closed
//   auto chosen = order.take_longest(Clock::now());    // at the cap
//
// How long a connection would still hold its slot (hold_estimate) is the
// longer of two spans: the time its request still needs at its own pace
// (the bytes it may still send over its rate since it was accepted: the
// slot was held from then on), and its silence so far (a client silent for
// a while is taken to stay silent as long again; one that sent nothing is
// judged by its silence alone). Both turn into instants that change only
// when bytes arrive: the end its pace gives, and its last sign of life. The
// longest hold at any moment is the latest end or the oldest sign, so two
// ordered sets, updated on progress, give it exactly without a scan.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace brisendal {

using HoldClock = std::chrono::steady_clock;

// What arrived on a connection whose request is not complete.
struct Progress {
  HoldClock::time_point accepted{};
  HoldClock::time_point last_byte{};  // once received > 0
  std::size_t received = 0;           // bytes so far
  std::size_t to_come = 0;            // at most the bytes still to come (bytes_to_come)
  // The last read filled the read buffer: more bytes are likely waiting, the
  // request comes at least as fast as it is read, and its pace keeps it
  // nothing (a large body sent at full speed looks slow by its first reads).
  bool read_behind = false;
};

// A pace is not known more finely than this: the span from the accept to
// the last byte counts this much more, so that bytes sent with the connect
// do not give an endless rate.
inline constexpr std::chrono::milliseconds kPaceResolution{100};

// The instant the request would be complete at its pace since its accept
// (measured up to its last byte); nullopt before any byte.
std::optional<HoldClock::time_point> paced_end(const Progress& progress);
// Its last sign of life: its last byte, else its accept.
HoldClock::time_point last_sign(const Progress& progress);
// How long it would still hold its slot, seen at `now`: the longer of the
// time its pace still needs (negative when it is overdue) and its silence.
HoldClock::duration hold_estimate(const Progress& progress, HoldClock::time_point now);

// Items (connections) with their progress, the one to give up first on
// top. Not thread-safe: its user guards it. An id stays unique for the life
// of the order; a removed or taken id is ignored by update and remove.
template <typename Item>
class HoldOrder {
 public:
  using Id = std::uint64_t;

  Id add(Item item, const Progress& progress) {
    const Id id = ++last_id_;
    nodes_.emplace(id, Node{std::move(item), progress});
    by_sign_.emplace(last_sign(progress), id);
    if (const auto end = paced_end(progress)) by_end_.emplace(*end, id);
    return id;
  }

  // New figures of a listed item; false when `id` is not listed.
  bool update(Id id, const Progress& progress) {
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) return false;
    Node& node = it->second;
    rekey(by_sign_, {last_sign(node.progress), id}, last_sign(progress));
    const auto old_end = paced_end(node.progress);
    const auto new_end = paced_end(progress);
    if (old_end && new_end) {
      rekey(by_end_, {*old_end, id}, *new_end);
    } else if (new_end) {
      by_end_.emplace(*new_end, id);
    } else if (old_end) {
      by_end_.erase({*old_end, id});
    }
    node.progress = progress;
    return true;
  }

  void remove(Id id) {
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) return;
    unkey(id, it->second.progress);
    nodes_.erase(it);
  }

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  const Progress* progress(Id id) const {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second.progress;
  }

  // The id of the item that would hold its slot the longest at `now`;
  // nullopt when none is listed.
  std::optional<Id> longest(HoldClock::time_point now) const {
    if (nodes_.empty()) return std::nullopt;
    const Id oldest = by_sign_.begin()->second;
    if (by_end_.empty()) return oldest;
    const Id latest = by_end_.rbegin()->second;
    return hold_estimate(nodes_.at(latest).progress, now) >
                   hold_estimate(nodes_.at(oldest).progress, now)
               ? latest
               : oldest;
  }

  // Takes the item that would hold its slot the longest off the order and
  // gives it; nullopt when none is listed.
  std::optional<std::pair<Id, Item>> take_longest(HoldClock::time_point now) {
    const auto id = longest(now);
    if (!id) return std::nullopt;
    const auto it = nodes_.find(*id);
    std::pair<Id, Item> taken{*id, std::move(it->second.item)};
    unkey(*id, it->second.progress);
    nodes_.erase(it);
    return taken;
  }

 private:
  using Key = std::pair<HoldClock::time_point, Id>;
  struct Node {
    Item item;
    Progress progress;
  };

  // Moves an entry to a new time, reusing its node (no allocation per read).
  static void rekey(std::set<Key>& keys, const Key& old_key, HoldClock::time_point when) {
    if (old_key.first == when) return;
    auto handle = keys.extract(old_key);
    if (handle.empty()) {
      keys.emplace(when, old_key.second);
      return;
    }
    handle.value().first = when;
    keys.insert(std::move(handle));
  }

  void unkey(Id id, const Progress& progress) {
    by_sign_.erase({last_sign(progress), id});
    if (const auto end = paced_end(progress)) by_end_.erase({*end, id});
  }

  std::unordered_map<Id, Node> nodes_;
  std::set<Key> by_sign_;  // oldest last sign of life first
  std::set<Key> by_end_;   // latest paced end last; only items that received bytes
  Id last_id_ = 0;
};

}  // namespace brisendal
