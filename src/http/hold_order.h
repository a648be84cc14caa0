#pragma once

// The connections whose request is not complete yet, ordered for the choice
// of the one to close for a newcomer at the connection cap, judged by what
// really arrived on it.
//
//   HoldOrder<std::weak_ptr<Connection>> order;
//   const auto id = order.add(connection, progress);   // on accept
//   order.update(id, progress);                        // on every read
//   order.remove(id);                                  // complete, answered or closed
//   auto chosen = order.take_longest(Clock::now());    // at the cap
//
// Three ranks, the first given up first (hold_key):
// - behind its deadline: a connection whose head is complete and whose pace
//   since its accept (the bytes its head announced over its rate so far)
//   ends past the deadline of its body; it would be closed with a 408 all
//   the same, so closing it now costs no answer;
// - idle: a connection that sent nothing, the longest silent first;
// - on course: every other, a complete head included.
// Within the first and the last, the one that would hold its slot the longest
// goes first (hold_estimate): the longer of the time its pace still needs and
// its silence so far (a client silent for a while is taken to stay silent as
// long again).
//
// A connection whose last read filled the read buffer had more bytes waiting:
// it keeps pace with its reads, judged by its silence only, as long as it is
// not silent for longer than the spacing of its last two reads (at most the
// pace resolution); silent longer, its pace since its accept counts as for
// any other connection. No byte count earns more than that.
//
// Every figure turns into instants that change only when bytes arrive (its
// paced end, its last sign of life, the end of its credit), so a few ordered
// sets, updated on progress, give the choice exactly without a scan; an
// entry whose credit ended moves once, at the first choice after.

#include <chrono>
#include <compare>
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
  // The last read filled the read buffer: more bytes were likely waiting.
  bool read_behind = false;
  // From the read before the last one (the accept for the first) to the last.
  HoldClock::duration spacing{};
  // Of the phase it is in (head from its accept, then body): past it the
  // connection is closed all the same.
  HoldClock::time_point deadline = HoldClock::time_point::max();
  // Its head is complete: `to_come` is what the head announced. Before, it
  // is the rest of the head limit, a bound far above what a head still needs.
  bool head_done = false;
};

// A pace is not known more finely than this: the span from the accept to
// the last byte counts this much more, so that bytes sent with the connect
// do not give an endless rate; and a full read keeps pace at most this long.
inline constexpr std::chrono::milliseconds kPaceResolution{100};

// Higher ranks give way first.
enum class HoldRank { on_course = 0, idle = 1, behind = 2 };

struct HoldKey {
  HoldRank rank = HoldRank::on_course;
  HoldClock::duration estimate{};
  // By rank, then by estimate.
  friend auto operator<=>(const HoldKey&, const HoldKey&) = default;
};

// The instant the request would be complete at its pace since its accept
// (measured up to its last byte); nullopt before any byte.
std::optional<HoldClock::time_point> paced_end(const Progress& progress);
// The end of a full read's credit; nullopt when the last read did not fill
// the buffer.
std::optional<HoldClock::time_point> credit_end(const Progress& progress);
// At `now`, judged by its silence only (its full read's credit holds).
bool keeps_pace(const Progress& progress, HoldClock::time_point now);
// Its head is complete and its pace ends past its deadline. A head's bytes
// still to come are only bounded by the head limit: no pace shows that a
// head cannot end in time.
bool behind_deadline(const Progress& progress);
// Its last sign of life: its last byte, else its accept.
HoldClock::time_point last_sign(const Progress& progress);
// How long it would still hold its slot, seen at `now`: its silence, or
// (unless it keeps pace) the longer of that and the time its pace still
// needs (negative when overdue).
HoldClock::duration hold_estimate(const Progress& progress, HoldClock::time_point now);
// Its rank and estimate at `now`: the largest key is given up first.
HoldKey hold_key(const Progress& progress, HoldClock::time_point now);

// Items (connections) with their progress, the one to give up first on
// top. Not thread-safe: its user guards it. An id stays unique for the life
// of the order; a removed or taken id is ignored by update and remove. The
// instants of the choices never go back.
template <typename Item>
class HoldOrder {
 public:
  using Id = std::uint64_t;

  Id add(Item item, const Progress& progress) {
    const Id id = ++last_id_;
    Node& node = nodes_.emplace(id, Node{std::move(item), progress, place_of(progress)}).first->second;
    sign_set(node.place).emplace(sign_key(node.place, progress), id);
    if (auto* ends = end_set(node.place)) ends->emplace(end_key(node.place, progress), id);
    return id;
  }

  // New figures of a listed item; false when `id` is not listed.
  bool update(Id id, const Progress& progress) {
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) return false;
    move(id, it->second, progress, place_of(progress));
    it->second.progress = progress;
    return true;
  }

  void remove(Id id) {
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) return;
    unkey(id, it->second);
    nodes_.erase(it);
  }

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  const Progress* progress(Id id) const {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second.progress;
  }

  // The id of the item with the largest hold_key at `now`; nullopt when none
  // is listed.
  std::optional<Id> longest(HoldClock::time_point now) {
    if (nodes_.empty()) return std::nullopt;
    end_credits(now);
    if (!behind_sign_.empty()) return longer(behind_end_, behind_sign_, now);
    if (!idle_.empty()) return idle_.begin()->second;
    return longer(course_end_, course_sign_, now);
  }

  // Takes the item with the largest hold_key at `now` off the order and
  // gives it; nullopt when none is listed.
  std::optional<std::pair<Id, Item>> take_longest(HoldClock::time_point now) {
    const auto id = longest(now);
    if (!id) return std::nullopt;
    const auto it = nodes_.find(*id);
    std::pair<Id, Item> taken{*id, std::move(it->second.item)};
    unkey(*id, it->second);
    nodes_.erase(it);
    return taken;
  }

 private:
  using Key = std::pair<HoldClock::time_point, Id>;
  using Keys = std::set<Key>;
  // Where an item is listed: the idle by their accept; those whose full read
  // may still keep pace by their last byte (with the course) and the end of
  // their credit; the others by their last byte and their paced end, behind
  // their deadline or on course.
  enum class Place { idle, credited, on_course, behind };
  struct Node {
    Item item;
    Progress progress;
    Place place;
  };

  static Place place_of(const Progress& p) {
    if (p.received == 0) return Place::idle;
    if (p.read_behind) return Place::credited;
    return behind_deadline(p) ? Place::behind : Place::on_course;
  }

  Keys& sign_set(Place place) {
    switch (place) {
      case Place::idle:
        return idle_;
      case Place::behind:
        return behind_sign_;
      default:
        return course_sign_;
    }
  }
  Keys* end_set(Place place) {
    switch (place) {
      case Place::credited:
        return &credit_;
      case Place::on_course:
        return &course_end_;
      case Place::behind:
        return &behind_end_;
      default:
        return nullptr;
    }
  }
  static HoldClock::time_point sign_key(Place, const Progress& p) { return last_sign(p); }
  static HoldClock::time_point end_key(Place place, const Progress& p) {
    return place == Place::credited ? *credit_end(p) : *paced_end(p);
  }

  // Of the latest paced end and the oldest sign of a rank, the one with the
  // longer estimate: together they bound every estimate of the rank.
  std::optional<Id> longer(const Keys& ends, const Keys& signs, HoldClock::time_point now) const {
    if (signs.empty()) return std::nullopt;
    const Id oldest = signs.begin()->second;
    if (ends.empty()) return oldest;
    const Id latest = ends.rbegin()->second;
    return hold_estimate(nodes_.at(latest).progress, now) >
                   hold_estimate(nodes_.at(oldest).progress, now)
               ? latest
               : oldest;
  }

  // The items whose full read's credit ended before `now` are listed by
  // their pace from now on.
  void end_credits(HoldClock::time_point now) {
    while (!credit_.empty() && credit_.begin()->first < now) {
      const Id id = credit_.begin()->second;
      Node& node = nodes_.at(id);
      move(id, node, node.progress, behind_deadline(node.progress) ? Place::behind : Place::on_course);
    }
  }

  // Lists a node under new figures and a new place, reusing its entries (no
  // allocation per read).
  void move(Id id, Node& node, const Progress& progress, Place place) {
    rekey(sign_set(node.place), {sign_key(node.place, node.progress), id}, sign_set(place),
          sign_key(place, progress));
    Keys* old_ends = end_set(node.place);
    Keys* new_ends = end_set(place);
    if (old_ends && new_ends) {
      rekey(*old_ends, {end_key(node.place, node.progress), id}, *new_ends,
            end_key(place, progress));
    } else if (new_ends) {
      new_ends->emplace(end_key(place, progress), id);
    } else if (old_ends) {
      old_ends->erase({end_key(node.place, node.progress), id});
    }
    node.place = place;
  }

  static void rekey(Keys& from, const Key& old_key, Keys& to, HoldClock::time_point when) {
    if (&from == &to && old_key.first == when) return;
    auto handle = from.extract(old_key);
    if (handle.empty()) {
      to.emplace(when, old_key.second);
      return;
    }
    handle.value().first = when;
    to.insert(std::move(handle));
  }

  void unkey(Id id, const Node& node) {
    sign_set(node.place).erase({sign_key(node.place, node.progress), id});
    if (auto* ends = end_set(node.place)) ends->erase({end_key(node.place, node.progress), id});
  }

  std::unordered_map<Id, Node> nodes_;
  Keys idle_;         // by accept, oldest first
  Keys credit_;       // by the end of the credit, soonest first
  Keys course_sign_;  // on course or credited, by last byte, oldest first
  Keys course_end_;   // on course, by paced end, latest last
  Keys behind_sign_;  // behind their deadline, by last byte
  Keys behind_end_;   // behind their deadline, by paced end
  Id last_id_ = 0;
};

}  // namespace brisendal
