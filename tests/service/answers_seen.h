#pragma once

// Test helper of the rows against the binary: what a well-behaved client
// saw of its answers, for the lines the rows print and their checks.

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

namespace brisendal::testing {

struct AnswersSeen {
  std::vector<double> seconds;   // each exchange, from before the connect to the last byte
  std::map<int, int> statuses;   // 0: closed without an answer
  int graded = 0;                // 200 answers that held what the client looked for
  double slowest_connect = 0.0;  // seconds to the end of a connect (the listen backlog)

  std::size_t count() const { return seconds.size(); }
  int with(int status) const {
    const auto it = statuses.find(status);
    return it == statuses.end() ? 0 : it->second;
  }
  // The time below which `share` of the exchanges ended (1.0: the slowest).
  double quantile(double share) const {
    if (seconds.empty()) return 0.0;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
  }
  double median() const {
    if (seconds.empty()) return 0.0;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double slowest() const {
    return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end());
  }
  // Adds what another client saw.
  void add(const AnswersSeen& other) {
    seconds.insert(seconds.end(), other.seconds.begin(), other.seconds.end());
    for (const auto& [status, n] : other.statuses) statuses[status] += n;
    graded += other.graded;
    slowest_connect = std::max(slowest_connect, other.slowest_connect);
  }
};

}  // namespace brisendal::testing
