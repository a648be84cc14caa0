// A server built in-process from the service's route table plus test-only
// routes (a throwing handler, a slow handler).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/error.h"
#include "http_exchange.h"
#include "service/http_server.h"
#include "service/routes.h"

namespace brisendal {
namespace {

using testing::http_request;

// The message holds every HTML-special character (<, >, ', &, ") and a type name, so the test can
// check each one is escaped on the error page.
void throw_markup(const HttpRequest&, HttpResponse&) {
  throw Error("<script>alert('x')</script> & \"more\"", "EConvertError");
}
// The third argument of Error sets the answer's status, here 404 instead of the 500 the other
// throwing handlers give.
void throw_with_status(const HttpRequest&, HttpResponse&) {
  throw Error("no such thing", "ENotFound", 404);
}
void throw_standard(const HttpRequest&, HttpResponse&) {
  throw std::runtime_error("plain <failure>");
}
// Throwing an int tests the catch-all path, which shows "Unknown exception" on the page.
void throw_other(const HttpRequest&, HttpResponse&) { throw 42; }
// A complete 200 answer is written before the throw; the test checks that this answer is what
// arrives and that no error page follows it.
void answer_then_throw(const HttpRequest&, HttpResponse& res) {
  JSONRESPONSE(res, R"({ "done" : "yes" })", 200);
  throw Error("after the answer");
}

// Answers "METHOD:body", so a test sees both the method and the exact body bytes the handler was
// given.
void echo(const HttpRequest& req, HttpResponse& res) {
  JSONRESPONSE(res, req.method + ":" + req.body, 200);
}

// The slow handler blocks until the test releases it.
struct Gate {
  // Guards both flags; every read and write of them takes this mutex, and cv waits on it.
  std::mutex m;
  std::condition_variable cv;
  // Set by slow once it holds a handler thread, so a test knows the thread is busy before it sends
  // more requests.
  bool entered = false;
  // Set by the test to let slow finish; it stays true until the gate is reset.
  bool released = false;
};
// One gate for every test in the file, so its flags outlive a test and must be reset before each
// use.
Gate gate;
// Announces entered before waiting; the predicated wait copes with a release that comes before the
// wait starts and with spurious wake-ups.
void slow(const HttpRequest&, HttpResponse& res) {
  std::unique_lock<std::mutex> lock(gate.m);
  gate.entered = true;
  gate.cv.notify_all();
  gate.cv.wait(lock, [] { return gate.released; });
  JSONRESPONSE(res, R"({ "slow" : "done" })", 200);
}

// Builds a fresh server for each test, serving the test-only routes beside the service's own.
class TestServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Route> routes = {
        {"/throw/markup", &throw_markup, false},  {"/throw/status", &throw_with_status, false},
        {"/throw/standard", &throw_standard, false}, {"/throw/other", &throw_other, false},
        {"/answer-then-throw", &answer_then_throw, false}, {"/slow", &slow, false},
        {"/echo", &echo, false},
    };
    // The service's route table is appended after the test routes.
    for (const Route& r : route_table()) routes.push_back(r);
    server_ = std::make_unique<HttpServer>(routes);
    // Binding loopback port 0 returns the port the system chose, which is what the tests connect
    // to.
    port_ = server_->bind("127.0.0.1", 0);
    // run blocks, so it gets its own thread; the spin on is_running keeps the test from sending
    // before the server is serving.
    runner_ = std::thread([this] { server_->run(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    // stop must come before join, because join waits for run to return.
    server_->stop();
    runner_.join();
  }
  std::unique_ptr<HttpServer> server_;
  std::thread runner_;
  int port_ = 0;
};

TEST_F(TestServer, ThrowingHandlerGivesTheEscapedErrorPage) {
  const auto answer = http_request(port_, "GET", "/throw/markup");
  // Thirty-six characters are exactly "HTTP/1.1 500 Internal Server Error" plus CRLF (34 + 2).
  EXPECT_EQ(answer.text.substr(0, 36), "HTTP/1.1 500 Internal Server Error\r\n");
  EXPECT_EQ(answer.header("Content-Type"), "text/html");
  const std::string page = answer.body();
  EXPECT_NE(page.find("Module Error</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("The application encountered the following error:"), std::string::npos);
  // Each special character is escaped: < and > to &lt; and &gt;, ' to &#39;, & to &amp;, " to
  // &quot;.
  EXPECT_NE(page.find("Error: <b>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; "
                      "&quot;more&quot;</b>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("EConvertError"), std::string::npos);
  // No raw tag may survive anywhere on the page.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(TestServer, ErrorPageStatusAndOtherExceptions) {
  struct Case {
    const char* path;
    int status;
    const char* shown;
  };
  // Error keeps its own status (404); a standard exception and an int both give 500, the int shown
  // as "Unknown exception".
  const Case cases[] = {
      {"/throw/status", 404, "Error: <b>no such thing</b>"},
      {"/throw/standard", 500, "Error: <b>plain &lt;failure&gt;</b>"},
      {"/throw/other", 500, "Error: <b>Unknown exception</b>"},
  };
  for (const Case& c : cases) {
    const auto answer = http_request(port_, "POST", c.path, "x");
    EXPECT_EQ(answer.status(), c.status) << c.path;
    EXPECT_NE(answer.body().find(c.shown), std::string::npos) << answer.body();
  }
}

TEST_F(TestServer, ExceptionAfterTheAnswerSendsNothingFurther) {
  const auto answer = http_request(port_, "GET", "/answer-then-throw");
  EXPECT_EQ(answer.status(), 200);
  EXPECT_EQ(answer.header("Content-Type"), "application/json");
  EXPECT_EQ(answer.body(), R"({ "done" : "yes" })");
}

TEST_F(TestServer, HandlersSeeTheBodyAsContentLengthOrChunksGiveIt) {
  using testing::raw_exchange;
  EXPECT_EQ(http_request(port_, "POST", "/echo", "{\"a\": 1}").body(), "POST:{\"a\": 1}");
  EXPECT_EQ(http_request(port_, "PUT", "/echo", "x").body(), "PUT:x");
  // With Content-Length 3 and six bytes sent, the handler gets only the first three bytes, "abc".
  EXPECT_EQ(raw_exchange(port_, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcdef")
                .body(),
            "POST:abc");
  // Chunks of 2 and 3 bytes, ended by the zero chunk, reach the handler joined as "abcde".
  EXPECT_EQ(raw_exchange(port_,
                         "PATCH /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n")
                .body(),
            "PATCH:abcde");
}

TEST_F(TestServer, HeadGetsTheHeadersOfTheAnswerWithoutItsBody) {
  const auto get = http_request(port_, "GET", "/greeting/Ada");
  const auto head = http_request(port_, "HEAD", "/greeting/Ada");
  EXPECT_EQ(head.status(), 200);
  // HEAD keeps the Content-Length the GET body would have, although no body follows.
  EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length"));
  EXPECT_EQ(head.header("Content-Type"), "application/json");
  EXPECT_EQ(head.body(), "");
  EXPECT_TRUE(head.closed_by_server);
}

// A request that announced no body length used to be read until the caller
// hung up, and was then refused with 400 after the read time-out.
TEST_F(TestServer, RequestWithoutBodyLengthIsAnsweredAtOnce) {
  using testing::raw_exchange;
  // No Content-Length and no Transfer-Encoding: the body counts as empty, so the handler runs at
  // once and echoes "METHOD:"; the 2,000 ms wait bounds a hang.
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    const auto answer =
        raw_exchange(port_, std::string(method) + " /echo HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
    EXPECT_EQ(answer.status(), 200) << method << "\n" << answer.text;
    EXPECT_EQ(answer.body(), std::string(method) + ":");
  }
}

TEST_F(TestServer, SlowHandlerDoesNotHoldUpTime) {
  {
    // Reset under the lock, since an earlier test may have left released true, which would let
    // slow pass straight through.
    std::lock_guard<std::mutex> lock(gate.m);
    gate.entered = gate.released = false;
  }
  // The slow handler holds one handler thread; the others answer.
  auto slow_answer = std::async(std::launch::async, [this] { return http_request(port_, "GET", "/slow"); });
  {
    std::unique_lock<std::mutex> lock(gate.m);
    // The test stops at once if slow never starts within 10 s, rather than checking /time with no
    // handler thread held.
    ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [] { return gate.entered; }));
  }
  const auto time_answer = http_request(port_, "GET", "/time");
  EXPECT_EQ(time_answer.status(), 200);
  EXPECT_NE(time_answer.body().find("\"time\""), std::string::npos);
  // A zero wait that times out shows the slow request is still held while /time was answered.
  EXPECT_EQ(slow_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(gate.m);
    // Release under the lock, notify after it, so that slow's predicate sees the flag when it
    // wakes.
    gate.released = true;
  }
  gate.cv.notify_all();
  EXPECT_EQ(slow_answer.get().body(), R"({ "slow" : "done" })");
}

// The same three gate steps as above, shared by the limit tests below.
void reset_gate() {
  std::lock_guard<std::mutex> lock(gate.m);
  gate.entered = gate.released = false;
}
bool wait_until_slow_entered() {
  std::unique_lock<std::mutex> lock(gate.m);
  return gate.cv.wait_for(lock, std::chrono::seconds(10), [] { return gate.entered; });
}
void release_slow() {
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.released = true;
  }
  gate.cv.notify_all();
}

// A server on its own thread with the given limits, stopped when destroyed.
struct LimitedServer {
  // A server with only these three routes and the given limits; the bind returns the loopback port
  // the system chose.
  explicit LimitedServer(const ServerLimits& limits)
      : server({{"/slow", &slow, false}, {"/echo", &echo, false}, {"/time", &TIMEENDPOINT, true}},
               limits) {
    port = server.bind("127.0.0.1", 0);
    runner = std::thread([this] { server.run(); });
  }
  ~LimitedServer() {
    server.stop();
    runner.join();
  }
  // Declared before runner, so the server is built before the thread that runs it starts.
  HttpServer server;
  int port = 0;
  std::thread runner;
};

TEST(HttpServerLimits, HandlerThreadCapQueuesInsteadOfFailing) {
  // With one handler thread, a blocked handler makes the next request wait
  // in the queue; it is answered once the first ends.
  reset_gate();
  ServerLimits limits;
  limits.handler_threads = 1;
  LimitedServer s(limits);
  auto first = std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/slow"); });
  ASSERT_TRUE(wait_until_slow_entered());
  auto second = std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/time"); });
  // After 200 ms the second request is still waiting behind the held thread rather than failing.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release_slow();
  EXPECT_EQ(first.get().status(), 200);
  EXPECT_EQ(second.get().status(), 200);
}

TEST(HttpServerLimits, FullHandlerQueueAnswers503AtOnce) {
  reset_gate();
  ServerLimits limits;
  limits.handler_threads = 1;
  // One thread and one queue place: with slow holding the thread, only one more request fits.
  limits.handler_queue = 1;
  LimitedServer s(limits);
  auto first = std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/slow"); });
  ASSERT_TRUE(wait_until_slow_entered());
  // Three more requests: one waits in the queue, the two others find it full.
  std::vector<std::future<testing::RawAnswer>> more;
  for (int i = 0; i < 3; ++i) {
    more.push_back(std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/time"); }));
  }
  std::vector<testing::RawAnswer> refused;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  // Polls each future for up to 4 s until two have answered; valid() skips futures already
  // consumed by get().
  while (refused.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    for (auto& f : more) {
      if (f.valid() && f.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
        refused.push_back(f.get());
      }
    }
  }
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& r : refused) {
    // Thirty-four characters are "HTTP/1.1 503 Service Unavailable" plus CRLF (32 + 2).
    EXPECT_EQ(r.text.substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body(), R"({ "success" : "False", "reason" : "Service Unavailable" })");
    EXPECT_TRUE(r.closed_by_server);
  }
  release_slow();
  EXPECT_EQ(first.get().status(), 200);
  // The one request that waited in the queue is answered with 200 once slow is released.
  for (auto& f : more) {
    if (f.valid()) {
      EXPECT_EQ(f.get().status(), 200);
    }
  }
}

TEST(HttpServerLimits, BeyondTheConnectionCapNewConnectionsWaitInTheBacklog) {
  ServerLimits limits;
  limits.max_connections = 2;
  LimitedServer s(limits);
  EXPECT_EQ(s.server.connection_cap(), 2u);
  const int idle_a = testing::connect_loopback(s.port);
  const int idle_b = testing::connect_loopback(s.port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both accepted
  // The connect completes in the kernel's backlog although the server, at its cap of 2, does not
  // accept it.
  const int third = testing::connect_loopback(s.port);           // completes in the backlog
  testing::send_all(third, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  // read_for's result tells whether the peer closed within the wait: here nothing arrives in 300
  // ms and the connection stays open.
  EXPECT_FALSE(testing::read_for(third, 300, answer));
  EXPECT_EQ(answer, "");
  ::close(idle_a);  // one place free: the third is accepted and answered
  EXPECT_TRUE(testing::read_for(third, 5000, answer));
  EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  ::close(third);
  ::close(idle_b);
}

TEST(HttpServerLimits, DescriptorLimitIsRaisedTowardsWhatTheConnectionsNeed) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const std::size_t wanted = 4096 + 256;
  const std::size_t now = raise_descriptor_limit(wanted);
  // With an unlimited hard limit the full wish is expected; otherwise the hard limit bounds it,
  // e.g. a hard limit of 1,024 means at least 1,024.
  const std::size_t hard = before.rlim_max == RLIM_INFINITY ? wanted : before.rlim_max;
  EXPECT_GE(now, std::min(wanted, hard));
  // Never lowered.
  EXPECT_GE(raise_descriptor_limit(16), now);
}

// Short deadlines so that each case ends within a second: the head, the body
// and silence from accept on.
TEST(HttpServerLimits, DeadlinesAnswer408AndClose) {
  ServerLimits limits;
  // Deadlines of 400 ms with a byte every 100 ms: the trickle would outlast a deadline that each
  // byte renewed.
  limits.head_deadline = std::chrono::milliseconds(400);
  limits.body_deadline = std::chrono::milliseconds(400);
  LimitedServer s(limits);
  struct Case {
    const char* name;
    std::string first_bytes;  // sent at once; then one more byte every 100 ms
  };
  const Case cases[] = {
      {"silent client", ""},
      {"head trickle", "GET /time HTTP/1.1\r\nHost: x\r\nX-Slow: "},
      {"body trickle", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const int sock = testing::connect_loopback(s.port);
    const auto started = std::chrono::steady_clock::now();
    testing::send_all(sock, c.first_bytes);
    std::string answer;
    bool closed = false;
    // Each round sends one more byte (none for the silent client) and reads for up to 100 ms,
    // until the service closes or 5 s pass.
    while (!closed && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
      if (!c.first_bytes.empty()) testing::send_all(sock, "a");
      closed = testing::read_for(sock, 100, answer);
    }
    ::close(sock);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closed) << c.name;
    // Thirty characters are "HTTP/1.1 408 Request Timeout" plus CRLF (28 + 2).
    EXPECT_EQ(answer.substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n") << c.name << "\n" << answer;
    // Under 3 s shows the deadline counted from the start and was not renewed by the trickled
    // bytes, which would have run the loop to its 5 s bound.
    EXPECT_LT(took, std::chrono::seconds(3)) << c.name;
  }
  // After the three 408 closings the server still answers normally.
  EXPECT_EQ(http_request(s.port, "GET", "/time").status(), 200);
}

}  // namespace
}  // namespace brisendal
