// A server built in-process: what a slot goes to. Requests being received
// keep a least rate or lose their slot; at the connection cap the one closed
// for a newcomer is an answered one kept open, else the one that made the
// least progress, never a complete request; small requests never wait for
// the cap of large bodies in the handlers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/eviction_trial.h"
#include "http/http_exchange.h"
#include "http/http_server.h"
#include "http/socket_state.h"
#include "http/routes.h"
#include "service/route_table.h"

namespace brisendal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A handler that holds its thread until the test lets it go.
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  int entered = 0;
  bool released = false;
};
Hold hold;

void held(const HttpRequest&, HttpResponse& res) {
  std::unique_lock<std::mutex> lock(hold.m);
  ++hold.entered;
  hold.cv.notify_all();
  hold.cv.wait(lock, [] { return hold.released; });
  JSONRESPONSE(res, R"({ "held" : "done" })", 200);
}

void echo_size(const HttpRequest& req, HttpResponse& res) {
  JSONRESPONSE(res, std::to_string(req.body.size()), 200);
}

void reset_hold() {
  std::lock_guard<std::mutex> lock(hold.m);
  hold.entered = 0;
  hold.released = false;
}
bool wait_until_held(int count) {
  std::unique_lock<std::mutex> lock(hold.m);
  return hold.cv.wait_for(lock, 10s, [count] { return hold.entered >= count; });
}
void release_held() {
  {
    std::lock_guard<std::mutex> lock(hold.m);
    hold.released = true;
  }
  hold.cv.notify_all();
}

struct ProgressServer {
  explicit ProgressServer(const ServerLimits& limits = {})
      : server({{"/held", &held, false},
                {"/stall", &held, false, true},  // holds the I/O thread that read it
                {"/size", &echo_size, false},
                {"/time", &TIMEENDPOINT, true, true}},
               limits) {
    port = server.bind("127.0.0.1", 0);
    runner = std::thread([this] { server.run(); });
  }
  ~ProgressServer() {
    release_held();
    server.stop();
    runner.join();
  }
  HttpServer server;
  int port = 0;
  std::thread runner;
};

std::string post_head(const std::string& path, std::size_t length) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// ---------------------------------------------------------------------------
// The least rate

struct RateCase {
  const char* name;
  std::string head;  // sent at once
  std::string unit;  // then sent every `every`, until the answer
  std::chrono::milliseconds every;
  std::size_t units;        // how many at most
  int status;               // the answer
  std::chrono::seconds by;  // within this from the first byte
};

// A request below the least rate is closed with a 408 long before its
// deadlines (10 s for the head, 30 s for the body); one above it, slow as it
// may be, is read to its end.
TEST(HttpServerRate, SlowSendersLoseTheirSlotSteadyOnesAreRead) {
  const RateCase cases[] = {
      {"head trickle", "GET /time HTTP/1.1\r\nX-Slow: ", "a", 100ms, 200, 408, 7s},
      {"past the head, no body", post_head("/size", 1), "", 100ms, 0, 408, 7s},
      {"a burst, then silence", post_head("/size", 100000) + std::string(20000, 'b'), "", 100ms, 0,
       408, 10s},
      {"body at 4 KiB/s", post_head("/size", 28 * 1024), std::string(1024, 'c'), 250ms, 28, 200,
       20s},
  };
  ProgressServer s;
  for (const RateCase& c : cases) {
    const int sock = testing::connect_loopback(s.port);
    const auto started = Clock::now();
    testing::send_all(sock, c.head);
    std::string answer;
    bool closed = false;
    std::size_t sent = 0;
    while (!closed && Clock::now() - started < 30s) {
      if (sent < c.units) {
        testing::send_all(sock, c.unit);
        ++sent;
      }
      closed = testing::read_for(sock, static_cast<int>(c.every.count()), answer);
    }
    const auto took = Clock::now() - started;
    ::close(sock);
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(testing::RawAnswer({answer, true}).status(), c.status) << c.name << "\n" << answer;
    EXPECT_LT(took, c.by) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(testing::RawAnswer({answer, true}).body(), std::to_string(c.units * c.unit.size()))
          << c.name;
    }
  }
}

// A complete request is never dropped for its rate: one held in a handler
// for longer than the grace and the window is answered.
TEST(HttpServerRate, CompleteRequestIsNeverDroppedForItsRate) {
  reset_hold();
  ProgressServer s;
  auto answer = std::async(std::launch::async, [&] {
    return testing::raw_exchange(s.port, "GET /held HTTP/1.1\r\nHost: x\r\n\r\n", 20000);
  });
  ASSERT_TRUE(wait_until_held(1));
  std::this_thread::sleep_for(7s);
  release_held();
  EXPECT_EQ(answer.get().body(), R"({ "held" : "done" })");
}

// ---------------------------------------------------------------------------
// Eviction at the cap

// Regression: eviction took the connection accepted first, whatever it had
// sent since. The one closed for a newcomer is the one that would hold its
// slot the longest: here the younger, silent since its accept, while the
// older one sends most of a small request.
TEST(HttpServerEviction, OldestConnectionThatMadeProgressWasEvicted) {
  ServerLimits limits;
  limits.max_connections = 2;
  ProgressServer s(limits);
  // Each step taken by the server before the next: the older accepted, the
  // younger accepted, then the older's bytes read.
  const int older = testing::connect_loopback(s.port);
  ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
  const int younger = testing::connect_loopback(s.port);
  ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
  // The younger's silence is what the choice weighs: at least 300 ms of it,
  // which a slower machine only makes longer than the older's pace.
  std::this_thread::sleep_for(150ms);
  testing::send_all(older, post_head("/size", 10) + "01234");  // progress
  ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, older); }));
  std::this_thread::sleep_for(150ms);
  const int newcomer = testing::connect_loopback(s.port);
  testing::send_all(newcomer, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  EXPECT_TRUE(testing::read_for(newcomer, 5000, answer));
  EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  std::string evicted;
  EXPECT_TRUE(testing::read_for(younger, 5000, evicted));
  EXPECT_EQ(evicted.substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n") << evicted;
  testing::send_all(older, "56789");  // kept its slot: answered
  std::string kept;
  EXPECT_TRUE(testing::read_for(older, 5000, kept));
  EXPECT_EQ(kept.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(testing::RawAnswer({kept, true}).body(), "10");
  ::close(older);
  ::close(younger);
  ::close(newcomer);
}

// A slot held past the head (a body announced that does not come) is
// closed for a newcomer; a complete request beside it is not.
TEST(HttpServerEviction, ConnectionPastItsHeadMakesRoomACompleteRequestNever) {
  reset_hold();
  ServerLimits limits;
  limits.max_connections = 2;
  ProgressServer s(limits);
  const int complete = testing::connect_loopback(s.port);
  testing::send_all(complete, "GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(wait_until_held(1));
  const int past_head = testing::connect_loopback(s.port);
  testing::send_all(past_head, post_head("/size", 10));
  ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, past_head); }));
  const auto started = Clock::now();
  const int newcomer = testing::connect_loopback(s.port);
  testing::send_all(newcomer, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  EXPECT_TRUE(testing::read_for(newcomer, 5000, answer));
  EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_LT(Clock::now() - started, 1500ms);  // by eviction, not by the rate's 408
  std::string evicted;
  EXPECT_TRUE(testing::read_for(past_head, 5000, evicted));
  EXPECT_EQ(evicted.substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n") << evicted;
  release_held();
  std::string held_answer;
  EXPECT_TRUE(testing::read_for(complete, 5000, held_answer));
  EXPECT_EQ(testing::RawAnswer({held_answer, true}).body(), R"({ "held" : "done" })");
  ::close(complete);
  ::close(past_head);
  ::close(newcomer);
}

// Regression: the order of the unfinished connections was brought up to
// date at most every 100 ms, so the one closed for a newcomer could be the
// one whose last byte was the newest of all. Sixteen connections at a cap of
// 16; V sends its request line, the fifteen others theirs, V a Host line; a
// newcomer comes: one of the fifteen is closed, never V.
TEST(HttpServerEviction, ConnectionWithTheNewestByteWasClosedForANewcomer) {
  for (int trial = 0; trial < 3; ++trial) {
    ServerLimits limits;
    limits.max_connections = 16;
    // Only the cap closes a connection here, however slow the machine.
    limits.head_deadline = 120s;
    limits.rate_grace = 120s;
    ProgressServer s(limits);
    ASSERT_EQ(s.server.connection_cap(), 16u);
    // V's pace is kept well above the others' (a long target): a stalled
    // machine may stretch the trial's pauses, never turn V into the slowest.
    const testing::EvictionTrial t = testing::newest_byte_trial(s.port, 2000);
    EXPECT_EQ(t.newcomer, 200) << "trial " << trial;
    EXPECT_EQ(t.v, 200) << "trial " << trial;
    EXPECT_EQ(t.others_closed, 1) << "trial " << trial;
    EXPECT_EQ(t.closed_status, 408) << "trial " << trial;
    EXPECT_EQ(t.others_answered, 14) << "trial " << trial;
  }
}

// Regression: an answered connection that its client kept open (the server
// waits up to 2 s for that close) was no longer among the connections that
// give way at the cap: a newcomer waited for the linger, or a connection
// still sending its request was closed in its place. At a cap of 2, with one
// answered connection kept open and one request on its way, a newcomer is
// answered and the request on its way is answered too.
TEST(HttpServerEviction, AnsweredConnectionKeptOpenHeldItsSlot) {
  ServerLimits limits;
  limits.max_connections = 2;
  limits.head_deadline = 60s;  // only the choice at the cap may close one
  limits.rate_grace = 60s;
  ProgressServer s(limits);
  const std::string time = "GET /time HTTP/1.1\r\nHost: x\r\n\r\n";
  const int kept = testing::connect_loopback(s.port);
  testing::send_all(kept, time);
  std::string kept_answer;
  // The server's end of the answer: the client keeps its own socket open.
  ASSERT_TRUE(testing::read_for(kept, 30000, kept_answer));
  EXPECT_EQ(testing::RawAnswer({kept_answer, true}).status(), 200) << kept_answer;
  const int coming = testing::connect_loopback(s.port);
  testing::send_all(coming, time.substr(0, 20));
  ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, coming); }));
  const int newcomer = testing::connect_loopback(s.port);
  testing::send_all(newcomer, time);
  std::string answer;
  EXPECT_TRUE(testing::read_for(newcomer, 30000, answer));
  EXPECT_EQ(testing::RawAnswer({answer, true}).status(), 200) << answer;
  testing::send_all(coming, time.substr(20));
  std::string coming_answer;
  EXPECT_TRUE(testing::read_for(coming, 30000, coming_answer));
  EXPECT_EQ(testing::RawAnswer({coming_answer, true}).status(), 200) << coming_answer;
  ::close(kept);
  ::close(coming);
  ::close(newcomer);
}

std::string with_body_of(std::size_t size) {
  const std::string head = post_head("/size", 16u << 20);
  return head + std::string(size - head.size(), 'a');
}

// Regression: a connection whose last read filled the read buffer kept
// pace for good, whatever it still announced: three connections announcing
// 16 MiB that sent exactly 8,192 B with their head (one full read) or 16,384
// (two) and then nothing held their slots, and V, whose body is still to
// come, was closed for a newcomer. Those that sent 8,191 or 8,193 B were
// judged by their pace all along.
TEST(HttpServerEviction, FullReadHidALargeAnnouncer) {
  const std::size_t sizes[] = {8192, 16384, 8191, 8193};
  for (const std::size_t size : sizes) {
    ServerLimits limits;
    limits.max_connections = 4;
    ProgressServer s(limits);
    std::vector<int> announcers;
    for (int i = 0; i < 3; ++i) {
      announcers.push_back(testing::connect_loopback(s.port));
      testing::send_all(announcers.back(), with_body_of(size));
    }
    const int v = testing::connect_loopback(s.port);
    testing::send_all(v, post_head("/size", 1800));
    for (const int a : announcers) {
      ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, a); }))
          << size;
    }
    ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, v); })) << size;
    // A full read keeps pace for at most 0.1 s of silence.
    std::this_thread::sleep_for(150ms);
    const int newcomer = testing::connect_loopback(s.port);
    testing::send_all(newcomer, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string answer;
    EXPECT_TRUE(testing::read_for(newcomer, 5000, answer));
    EXPECT_EQ(testing::RawAnswer({answer, true}).status(), 200) << size << "\n" << answer;
    testing::send_all(v, std::string(1800, 'v'));
    std::string kept;
    EXPECT_TRUE(testing::read_for(v, 5000, kept));
    EXPECT_EQ(testing::RawAnswer({kept, true}).body(), "1800") << size << "\n" << kept;
    for (const int a : announcers) ::close(a);
    ::close(v);
    ::close(newcomer);
  }
}

struct StartedCase {
  const char* name;
  std::string first;  // what V sends before the newcomer comes
  std::string rest;   // and after
  std::string body;   // the size /size answers
};

// Regression: a connection that sent nothing was judged by its silence
// alone, one that sent its head by its body over its rate since accept,
// which a head sent in one burst makes look slow: V, waiting a moment
// between its head and its body, was closed for a newcomer before
// connections that had sent nothing. At a cap of 3, beside two of those, the
// one silent longer goes.
TEST(HttpServerEviction, ConnectionThatSentNothingOutlastedOneThatSentItsHead) {
  const std::string twelve_kb = post_head("/size", 12000) + std::string(12000, 't');
  const StartedCase cases[] = {
      {"head, body to come", post_head("/size", 1800), std::string(1800, 'b'), "1800"},
      {"head expecting 100-continue",
       "POST /size HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 1800\r\n\r\n",
       std::string(1800, 'b'), "1800"},
      {"first 1,000 B of 12 KB", twelve_kb.substr(0, 1000), twelve_kb.substr(1000), "12000"},
  };
  for (const StartedCase& c : cases) {
    ServerLimits limits;
    limits.max_connections = 3;
    ProgressServer s(limits);
    const int older = testing::connect_loopback(s.port);
    ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
    const int younger = testing::connect_loopback(s.port);
    ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
    const int v = testing::connect_loopback(s.port);
    testing::send_all(v, c.first);
    ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, v); })) << c.name;
    const int newcomer = testing::connect_loopback(s.port);
    testing::send_all(newcomer, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string answer;
    EXPECT_TRUE(testing::read_for(newcomer, 5000, answer));
    EXPECT_EQ(testing::RawAnswer({answer, true}).status(), 200) << c.name << "\n" << answer;
    std::string evicted;
    EXPECT_TRUE(testing::read_for(older, 5000, evicted)) << c.name;
    EXPECT_EQ(testing::RawAnswer({evicted, true}).status(), 408) << c.name << "\n" << evicted;
    testing::send_all(v, c.rest);
    std::string kept;
    EXPECT_TRUE(testing::read_for(v, 5000, kept));
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    if (kept.compare(0, interim.size(), interim) == 0) kept.erase(0, interim.size());
    EXPECT_EQ(testing::RawAnswer({kept, true}).body(), c.body) << c.name << "\n" << kept;
    std::string untouched;
    EXPECT_FALSE(testing::read_for(younger, 100, untouched)) << c.name << "\n" << untouched;
    ::close(older);
    ::close(younger);
    ::close(v);
    ::close(newcomer);
  }
}

// Regression: a connection chosen at the cap was closed when nothing waited
// unread in its socket, though its pending read may have taken its bytes
// already, its handler not yet run: a whole request sent with the connect
// got a 408. With the one I/O thread held, C (its request sent) and a
// newcomer are accepted, C chosen for the newcomer before its first read;
// once the thread runs again, both are answered.
TEST(HttpServerEviction, RequestTakenByAPendingReadWasClosedForANewcomer) {
  reset_hold();
  ServerLimits limits;
  limits.max_connections = 2;
  limits.io_threads = 1;
  ProgressServer s(limits);
  const std::string time = "GET /time HTTP/1.1\r\nHost: x\r\n\r\n";
  const int stalled = testing::connect_loopback(s.port);
  testing::send_all(stalled, "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(wait_until_held(1));
  const int c = testing::connect_loopback(s.port);
  testing::send_all(c, time);
  ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
  const int newcomer = testing::connect_loopback(s.port);
  testing::send_all(newcomer, time);
  ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
  // The acceptor chooses C right after the accept; a moment for it (were it
  // later, C would not be chosen and the test would pass all the same).
  std::this_thread::sleep_for(100ms);
  release_held();
  std::string c_answer, newcomer_answer, stalled_answer;
  EXPECT_TRUE(testing::read_for(c, 5000, c_answer));
  EXPECT_EQ(testing::RawAnswer({c_answer, true}).status(), 200) << c_answer;
  EXPECT_TRUE(testing::read_for(newcomer, 5000, newcomer_answer));
  EXPECT_EQ(testing::RawAnswer({newcomer_answer, true}).status(), 200) << newcomer_answer;
  EXPECT_TRUE(testing::read_for(stalled, 5000, stalled_answer));
  ::close(stalled);
  ::close(c);
  ::close(newcomer);
}

// ---------------------------------------------------------------------------
// Accepting

// Regression: the listener was served by the first I/O thread, so that
// while that thread was busy (a large read, a trim of freed memory) no
// connection was accepted and a /time request waited seconds in the listen
// backlog. Accepting has a thread of its own: with one I/O thread held, a
// new connection is accepted and answered on the other.
TEST(HttpServerAccept, AcceptWaitedBehindTheWorkOfAnIOThread) {
  reset_hold();
  ServerLimits limits;
  limits.io_threads = 2;
  ProgressServer s(limits);
  const int stalled = testing::connect_loopback(s.port);
  testing::send_all(stalled, "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(wait_until_held(1));
  const auto answer = testing::raw_exchange(s.port, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n", 20000);
  EXPECT_EQ(answer.status(), 200) << answer.text;  // while the other I/O thread is held
  release_held();
  std::string stalled_answer;
  EXPECT_TRUE(testing::read_for(stalled, 10000, stalled_answer));
  EXPECT_EQ(testing::RawAnswer({stalled_answer, true}).body(), R"({ "held" : "done" })");
  ::close(stalled);
}

// ---------------------------------------------------------------------------
// The cap of bodies in the handlers

// Regression: a small request waited for the cap of bodies in the handlers
// while large bodies filled it, with handler threads idle. The cap holds
// back large bodies only.
TEST(HttpServerHandlerCap, SmallRequestWaitedBehindLargeBodiesInTheHandlers) {
  reset_hold();
  ServerLimits limits;
  limits.handler_threads = 4;
  limits.handler_body_bytes = 4u << 20;
  ProgressServer s(limits);
  const std::string large(4u << 20, 'l');  // the whole cap
  auto first = std::async(std::launch::async, [&] {
    return testing::raw_exchange(s.port, post_head("/held", large.size()) + large, 20000);
  });
  ASSERT_TRUE(wait_until_held(1));
  // A second large body does not fit beside the first: it waits.
  auto second = std::async(std::launch::async, [&] {
    return testing::raw_exchange(s.port, post_head("/size", large.size()) + large, 20000);
  });
  EXPECT_EQ(second.wait_for(500ms), std::future_status::timeout);
  // A small one runs at once: while the first still holds the cap (one that
  // waited for the cap would get no answer before it is let go).
  const auto small = testing::raw_exchange(s.port, post_head("/size", 5) + "small", 30000);
  EXPECT_EQ(small.body(), "5");
  release_held();
  EXPECT_EQ(first.get().status(), 200);
  EXPECT_EQ(second.get().body(), std::to_string(large.size()));
}

}  // namespace
}  // namespace brisendal
