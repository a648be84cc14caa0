#pragma once

// Test helper: one trial of the choice at a connection cap of 16, against a
// server on loopback (in process or the real binary) whose other limits do
// not close a connection within the trial.
//
// Sixteen connections; V sends its request line at 150 ms, the fifteen
// others theirs at 170 ms, V a Host line at 200 ms (V now has the newest
// byte of all), and a newcomer sends a whole request at 210 ms. Then V ends
// its request, the trial waits for the one connection closed for the
// newcomer, and the others end theirs. `v_query` bytes of query in V's
// target make V's pace that much faster than the others', so that the
// trial's verdict holds however the machine stretches its pauses.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/http_exchange.h"

namespace brisendal::testing {

struct EvictionTrial {
  int newcomer = 0;         // the newcomer's status
  int v = 0;                // V's status once it ended its request (0: closed first)
  int others_closed = 0;    // of the fifteen, closed before they ended their requests
  int closed_status = 0;    // the status sent to the first of them
  int others_answered = 0;  // of the fifteen, answered 200 once they ended theirs
};

inline EvictionTrial newest_byte_trial(int port, std::size_t v_query = 0) {
  using namespace std::chrono_literals;
  const std::string request_line = "GET /time HTTP/1.1\r\n";
  const std::string v_request_line =
      v_query == 0 ? request_line : "GET /time?" + std::string(v_query, 'q') + " HTTP/1.1\r\n";
  EvictionTrial out;
  const int v = connect_loopback(port);
  std::vector<int> others;
  for (int i = 0; i < 15; ++i) others.push_back(connect_loopback(port));
  std::this_thread::sleep_for(150ms);
  send_all(v, v_request_line);
  std::this_thread::sleep_for(20ms);
  for (const int o : others) send_all(o, request_line);
  std::this_thread::sleep_for(30ms);
  send_all(v, "Host: x\r\n");
  std::this_thread::sleep_for(10ms);
  const int newcomer = connect_loopback(port);
  send_all(newcomer, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  read_for(newcomer, 10000, answer);
  out.newcomer = RawAnswer{answer, true}.status();
  send_all(v, "\r\n");
  std::string kept;
  read_for(v, 10000, kept);
  out.v = RawAnswer{kept, true}.status();
  // The one closed for the newcomer, waited for (it may close after the
  // newcomer was answered).
  std::vector<std::string> seen(others.size());
  std::vector<bool> closed(others.size(), false);
  for (const auto started = std::chrono::steady_clock::now();
       out.others_closed == 0 && std::chrono::steady_clock::now() - started < 10s;) {
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (!closed[i] && read_for(others[i], 5, seen[i])) {
        closed[i] = true;
        if (out.others_closed++ == 0) out.closed_status = RawAnswer{seen[i], true}.status();
      }
    }
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (closed[i]) continue;
    send_all(others[i], "Host: x\r\n\r\n");
    if (read_for(others[i], 10000, seen[i]) && RawAnswer{seen[i], true}.status() == 200) {
      ++out.others_answered;
    } else if (RawAnswer{seen[i], true}.status() != 200) {
      ++out.others_closed;
    }
  }
  for (const int o : others) ::close(o);
  ::close(v);
  ::close(newcomer);
  return out;
}

}  // namespace brisendal::testing
