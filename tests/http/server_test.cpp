// A server built in-process from the service's route table plus test-only
// routes (a throwing handler, a slow handler).

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/work_budget.h"
#include "http/http_exchange.h"
#include "http/http_server.h"
#include "http/socket_state.h"
#include "http/routes.h"
#include "service/route_table.h"

namespace brisendal {
namespace {

using testing::http_request;

void throw_markup(const HttpRequest&, HttpResponse&) {
  throw Error("<script>alert('x')</script> & \"more\"", "EConvertError");
}
void throw_with_status(const HttpRequest&, HttpResponse&) {
  throw Error("no such thing", "ENotFound", 404);
}
void throw_standard(const HttpRequest&, HttpResponse&) {
  throw std::runtime_error("plain <failure>");
}
void throw_other(const HttpRequest&, HttpResponse&) { throw 42; }
void answer_then_throw(const HttpRequest&, HttpResponse& res) {
  JSONRESPONSE(res, R"({ "done" : "yes" })", 200);
  throw Error("after the answer");
}

void echo(const HttpRequest& req, HttpResponse& res) {
  JSONRESPONSE(res, req.method + ":" + req.body, 200);
}

// The slow handler blocks until the test releases it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
};
Gate gate;
void slow(const HttpRequest&, HttpResponse& res) {
  std::unique_lock<std::mutex> lock(gate.m);
  gate.entered = true;
  gate.cv.notify_all();
  gate.cv.wait(lock, [] { return gate.released; });
  JSONRESPONSE(res, R"({ "slow" : "done" })", 200);
}

class TestServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Route> routes = {
        {"/throw/markup", &throw_markup, false},
        {"/throw/status", &throw_with_status, false},
        {"/throw/standard", &throw_standard, false},
        {"/throw/other", &throw_other, false},
        {"/answer-then-throw", &answer_then_throw, false},
        {"/slow", &slow, false},
        {"/echo", &echo, false},
        {"/inline/throw/markup", &throw_markup, false, true},
        {"/inline/throw/other", &throw_other, false, true},
    };
    for (const Route& r : route_table()) routes.push_back(r);
    server_ = std::make_unique<HttpServer>(routes);
    port_ = server_->bind("127.0.0.1", 0);
    runner_ = std::thread([this] { server_->run(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    server_->stop();
    runner_.join();
  }
  std::unique_ptr<HttpServer> server_;
  std::thread runner_;
  int port_ = 0;
};

TEST_F(TestServer, ThrowingHandlerGivesTheEscapedErrorPage) {
  const auto answer = http_request(port_, "GET", "/throw/markup");
  EXPECT_EQ(answer.text.substr(0, 36), "HTTP/1.1 500 Internal Server Error\r\n");
  EXPECT_EQ(answer.header("Content-Type"), "text/html");
  const std::string page = answer.body();
  EXPECT_NE(page.find("Module Error</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("The application encountered the following error:"), std::string::npos);
  EXPECT_NE(page.find("Error: <b>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; "
                      "&quot;more&quot;</b>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("EConvertError"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(TestServer, ErrorPageStatusAndOtherExceptions) {
  struct Case {
    const char* path;
    int status;
    const char* shown;
  };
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

// A route answered on the I/O thread fails as one on a handler thread does:
// its error page, and the server goes on.
TEST_F(TestServer, ThrowingRouteOnTheIoThreadGivesTheErrorPageAndTheServerLives) {
  for (int round = 0; round < 2; ++round) {
    const auto markup = http_request(port_, "GET", "/inline/throw/markup");
    EXPECT_EQ(markup.status(), 500);
    EXPECT_NE(markup.body().find("EConvertError"), std::string::npos) << markup.body();
    const auto other = http_request(port_, "POST", "/inline/throw/other", "x");
    EXPECT_EQ(other.status(), 500);
    EXPECT_NE(other.body().find("Error: <b>Unknown exception</b>"), std::string::npos);
  }
  EXPECT_EQ(http_request(port_, "GET", "/time").status(), 200);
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
  EXPECT_EQ(raw_exchange(port_, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcdef")
                .body(),
            "POST:abc");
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
  EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length"));
  EXPECT_EQ(head.header("Content-Type"), "application/json");
  EXPECT_EQ(head.body(), "");
  EXPECT_TRUE(head.closed_by_server);
}

// A request that announced no body length used to be read until the caller
// hung up, and was then refused with 400 after the read time-out.
TEST_F(TestServer, RequestWithoutBodyLengthIsAnsweredAtOnce) {
  using testing::raw_exchange;
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    const auto answer =
        raw_exchange(port_, std::string(method) + " /echo HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
    EXPECT_EQ(answer.status(), 200) << method << "\n" << answer.text;
    EXPECT_EQ(answer.body(), std::string(method) + ":");
  }
}

TEST_F(TestServer, SlowHandlerDoesNotHoldUpTime) {
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.entered = gate.released = false;
  }
  // The slow handler holds one handler thread; the others answer.
  auto slow_answer =
      std::async(std::launch::async, [this] { return http_request(port_, "GET", "/slow"); });
  {
    std::unique_lock<std::mutex> lock(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [] { return gate.entered; }));
  }
  const auto time_answer = http_request(port_, "GET", "/time");
  EXPECT_EQ(time_answer.status(), 200);
  EXPECT_NE(time_answer.body().find("\"time\""), std::string::npos);
  EXPECT_EQ(slow_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.released = true;
  }
  gate.cv.notify_all();
  EXPECT_EQ(slow_answer.get().body(), R"({ "slow" : "done" })");
}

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
  auto second =
      std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/time"); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release_slow();
  EXPECT_EQ(first.get().status(), 200);
  EXPECT_EQ(second.get().status(), 200);
}

TEST(HttpServerLimits, FullHandlerQueueAnswers503AtOnce) {
  reset_gate();
  ServerLimits limits;
  limits.handler_threads = 1;
  limits.handler_queue = 1;
  LimitedServer s(limits);
  auto first = std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/slow"); });
  ASSERT_TRUE(wait_until_slow_entered());
  // Three more requests: one waits in the queue, the two others find it full.
  std::vector<std::future<testing::RawAnswer>> more;
  for (int i = 0; i < 3; ++i) {
    more.push_back(
        std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/time"); }));
  }
  // Refused while the first still holds the thread, however long a busy
  // machine takes to get there.
  std::vector<testing::RawAnswer> refused;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (refused.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    for (auto& f : more) {
      if (f.valid() && f.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
        refused.push_back(f.get());
      }
    }
  }
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& r : refused) {
    EXPECT_EQ(r.text.substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body(), R"({ "success" : "False", "reason" : "Service Unavailable" })");
    EXPECT_TRUE(r.closed_by_server);
  }
  release_slow();
  EXPECT_EQ(first.get().status(), 200);
  for (auto& f : more) {
    if (f.valid()) {
      EXPECT_EQ(f.get().status(), 200);
    }
  }
}

// At the cap, the connection that has waited longest for its head makes
// room: it gets a 408 and is closed, and the new one is answered.
TEST(HttpServerLimits, AtTheConnectionCapTheOldestHeadWaiterMakesRoom) {
  ServerLimits limits;
  limits.max_connections = 2;
  LimitedServer s(limits);
  EXPECT_EQ(s.server.connection_cap(), 2u);
  // Each accepted before the next comes: the first is the older.
  const int idle_a = testing::connect_loopback(s.port);
  ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
  const int idle_b = testing::connect_loopback(s.port);
  ASSERT_TRUE(testing::wait_until([&] { return testing::backlog_empty(s.port); }));
  const int third = testing::connect_loopback(s.port);
  testing::send_all(third, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  EXPECT_TRUE(testing::read_for(third, 5000, answer));
  EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  std::string evicted;
  EXPECT_TRUE(testing::read_for(idle_a, 5000, evicted));
  EXPECT_EQ(evicted.substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n") << evicted;
  std::string still;
  EXPECT_FALSE(testing::read_for(idle_b, 100, still));  // the younger one stays
  ::close(third);
  ::close(idle_a);
  ::close(idle_b);
}

// Connections whose request is complete are never closed for a new one:
// when every slot holds one, new connections wait in the listen backlog.
TEST(HttpServerLimits,
     BeyondTheConnectionCapWithEveryRequestCompleteNewConnectionsWaitInTheBacklog) {
  reset_gate();
  ServerLimits limits;
  limits.max_connections = 2;
  limits.handler_threads = 1;
  LimitedServer s(limits);
  // One complete request in the handler, one complete and queued behind it.
  const int slow_a = testing::connect_loopback(s.port);
  testing::send_all(slow_a, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(wait_until_slow_entered());
  const int slow_b = testing::connect_loopback(s.port);
  testing::send_all(slow_b, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab");
  ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, slow_b); }));
  const int third = testing::connect_loopback(s.port);  // completes in the backlog
  testing::send_all(third, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  EXPECT_FALSE(testing::read_for(third, 300, answer));
  EXPECT_EQ(answer, "");
  std::string held;
  EXPECT_FALSE(testing::read_for(slow_a, 100, held));  // neither was evicted
  EXPECT_FALSE(testing::read_for(slow_b, 100, held));
  EXPECT_EQ(held, "");
  release_slow();  // both answered and gone: the third is let in
  std::string slow_answer;
  EXPECT_TRUE(testing::read_for(slow_a, 5000, slow_answer));
  EXPECT_EQ((testing::RawAnswer{slow_answer, true}.body()), R"({ "slow" : "done" })");
  std::string echoed;
  EXPECT_TRUE(testing::read_for(slow_b, 5000, echoed));
  EXPECT_EQ((testing::RawAnswer{echoed, true}.body()), "POST:ab");
  ::close(slow_a);
  ::close(slow_b);
  EXPECT_TRUE(testing::read_for(third, 5000, answer));
  EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  ::close(third);
}

TEST(HttpServerLimits, DescriptorLimitIsRaisedTowardsWhatTheConnectionsNeed) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const std::size_t wanted = 4096 + 256;
  const std::size_t now = raise_descriptor_limit(wanted);
  const std::size_t hard = before.rlim_max == RLIM_INFINITY ? wanted : before.rlim_max;
  EXPECT_GE(now, std::min(wanted, hard));
  // Never lowered.
  EXPECT_GE(raise_descriptor_limit(16), now);
}

// Short deadlines so that each case ends within a second: the head, the body
// and silence from accept on.
TEST(HttpServerLimits, DeadlinesAnswer408AndClose) {
  ServerLimits limits;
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
    while (!closed && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
      if (!c.first_bytes.empty()) testing::send_all(sock, "a");
      closed = testing::read_for(sock, 100, answer);
    }
    ::close(sock);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(answer.substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n") << c.name << "\n" << answer;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.name;
  }
  EXPECT_EQ(http_request(s.port, "GET", "/time").status(), 200);
}

std::atomic<int> counted_runs{0};
void counted(const HttpRequest&, HttpResponse& res) {
  ++counted_runs;
  JSONRESPONSE(res, R"({ "counted" : "yes" })", 200);
}

// The service's cheap routes beside a slow one and a counting one on the
// handler threads.
struct BusyServer {
  explicit BusyServer(const ServerLimits& limits) : server(routes(), limits) {
    port = server.bind("127.0.0.1", 0);
    runner = std::thread([this] { server.run(); });
  }
  ~BusyServer() {
    server.stop();
    runner.join();
  }
  static std::vector<Route> routes() {
    std::vector<Route> table = {
        {"/slow", &slow, false}, {"/counted", &counted, false}, {"/echo", &echo, false}};
    for (const Route& r : route_table()) table.push_back(r);
    return table;
  }
  HttpServer server;
  int port = 0;
  std::thread runner;
};

// Every handler thread busy and the queue full: the time, the greeting and
// the default route are still answered at once, while the slow handler still
// holds the one thread (one that waited for a handler thread would get no
// answer before it is let go).
TEST(HttpServerRoutes, CheapRoutesNeverWaitBehindTheHandlerThreads) {
  reset_gate();
  ServerLimits limits;
  limits.handler_threads = 1;
  limits.handler_queue = 1;
  BusyServer s(limits);
  auto first = std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/slow"); });
  ASSERT_TRUE(wait_until_slow_entered());
  const int queued = testing::connect_loopback(s.port);
  testing::send_all(queued, "GET /counted HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(testing::wait_until([&] { return testing::read_by_server(s.port, queued); }));
  EXPECT_EQ(http_request(s.port, "GET", "/counted").status(), 503);  // the queue is full
  for (const char* path : {"/time", "/greeting/Ada", "/no/such/route"}) {
    const auto answer = testing::raw_exchange(
        s.port, std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 30000);
    EXPECT_EQ(answer.status(), 200) << path << "\n" << answer.text;
  }
  release_slow();
  EXPECT_EQ(first.get().status(), 200);
  std::string counted_answer;
  EXPECT_TRUE(testing::read_for(queued, 5000, counted_answer));
  ::close(queued);
  EXPECT_EQ((testing::RawAnswer{counted_answer, true}.status()), 200);
}

// A request whose budget is spent while it waits for a handler thread gets
// the 503 page of a spent budget by its deadline, and never runs.
TEST(HttpServerRoutes, RequestStillQueuedWhenItsBudgetIsSpentGetsTheBudgetPage) {
  reset_gate();
  ServerLimits limits;
  limits.handler_threads = 1;
  limits.request_budget = std::chrono::milliseconds(300);
  BusyServer s(limits);
  auto first = std::async(std::launch::async, [&] { return http_request(s.port, "GET", "/slow"); });
  ASSERT_TRUE(wait_until_slow_entered());
  counted_runs = 0;
  const auto started = std::chrono::steady_clock::now();
  const auto late = http_request(s.port, "POST", "/counted", "x");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(late.status(), 503);
  EXPECT_EQ(late.header("Content-Type"), "text/html");
  EXPECT_NE(late.body().find("EWorkBudgetExceeded"), std::string::npos) << late.body();
  EXPECT_NE(late.body().find(work_budget_message(limits.request_budget)), std::string::npos)
      << late.body();
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));
  release_slow();
  EXPECT_EQ(first.get().status(), 200);
  EXPECT_EQ(http_request(s.port, "GET", "/counted").status(), 200);
  EXPECT_EQ(counted_runs.load(), 1);  // the dropped one never ran
}

// A client socket with a small receive buffer, so that an answer it does
// not read stays mostly in the server.
int small_window_socket(int port) { return testing::connect_loopback(port, 64 * 1024); }

std::string post_head(std::size_t length) {
  return "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The status of an echo of `body`, waiting long enough for megabytes in the
// sanitizer build on a busy machine.
int echo_status(int port, const std::string& body) {
  return testing::raw_exchange(port, post_head(body.size()) + body, 20000).status();
}

// One memory budget for requests being received and unsent answers: a body
// is refused when the bytes that arrived pass what is left, whatever its
// framing; an answer holds its bytes until it is sent or its connection
// closes.
TEST(HttpServerMemoryBudget, BodiesAndUnsentAnswersShareOneBudget) {
  ServerLimits small;
  small.memory_budget = 4u << 20;
  BusyServer tight(small);
  const std::string refused = R"({ "success" : "False", "reason" : "Service Unavailable" })";
  {  // announced beyond the whole budget: 503 once its bytes pass it
    const auto answer =
        testing::raw_exchange(tight.port, post_head(5u << 20) + std::string(5u << 20, 'a'), 10000);
    EXPECT_EQ(answer.status(), 503) << answer.text;
    EXPECT_EQ(answer.body(), refused);
    EXPECT_TRUE(answer.closed_by_server);
  }
  {  // chunked: refused once the body passes the budget
    const int sock = testing::connect_loopback(tight.port);
    testing::send_all(sock, "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "100000\r\n" + std::string(1u << 20, 'c') + "\r\n";
    std::string answer;
    for (int i = 0; i < 12 && answer.empty(); ++i) {
      if (!testing::send_all(sock, chunk)) break;
      testing::read_for(sock, 1, answer);
    }
    testing::read_for(sock, 2000, answer);
    ::close(sock);
    EXPECT_EQ(testing::RawAnswer({answer, true}).status(), 503) << answer.substr(0, 200);
  }
  EXPECT_EQ(echo_status(tight.port, std::string(1u << 20, 'e')), 200);

  ServerLimits limits;
  limits.memory_budget = 24u << 20;
  BusyServer s(limits);

  const std::string body(10u << 20, 'b');
  // Its request read whole: from then on its bytes, as a request or as the
  // answer not sent, are on the budget.
  const auto sent_whole = [&](int sock) {
    return testing::wait_until([&] { return testing::read_by_server(s.port, sock); });
  };
  const int unread = small_window_socket(s.port);
  ASSERT_GE(unread, 0);
  ASSERT_TRUE(testing::send_all(unread, post_head(body.size()) + body));
  ASSERT_TRUE(sent_whole(unread));
  // 10 MiB of its answer unsent and 16 MiB more do not fit in 24 MiB.
  const std::string too_big(16u << 20, 't');
  EXPECT_EQ(echo_status(s.port, too_big), 503);
  // Read at last: sent, its bytes come back.
  std::string echoed;
  EXPECT_TRUE(testing::read_for(unread, 25000, echoed));
  ::close(unread);
  EXPECT_EQ(testing::RawAnswer({echoed, true}).body().size(), body.size() + 5);
  const std::string big(12u << 20, 'g');
  EXPECT_EQ(echo_status(s.port, big), 200);

  // An unread answer whose caller hangs up gives its bytes back too, once
  // the server has closed its end.
  const int gone = small_window_socket(s.port);
  ASSERT_GE(gone, 0);
  ASSERT_TRUE(testing::send_all(gone, post_head(body.size()) + body));
  ASSERT_TRUE(sent_whole(gone));
  EXPECT_EQ(echo_status(s.port, too_big), 503);
  const auto server_end = testing::server_end_of(s.port, gone);
  ASSERT_TRUE(server_end.has_value());
  ::close(gone);
  ASSERT_TRUE(testing::wait_until([&] { return !testing::holds_socket(server_end->inode); }));
  EXPECT_EQ(echo_status(s.port, big), 200);
}

// Regression: announced lengths were held on the budget before any body
// byte came, so that a few connections announcing 16 MiB and sending
// nothing had every other body refused. They cost a socket now, not the
// budget.
TEST(HttpServerMemoryBudget, AnnouncedLengthsNoBodyCameHeldTheWholeBudget) {
  ServerLimits limits;
  limits.memory_budget = 8u << 20;
  BusyServer s(limits);
  // 16 MiB announced in all, each length within the budget.
  std::vector<int> announcing;
  for (int i = 0; i < 16; ++i) {
    announcing.push_back(testing::connect_loopback(s.port));
    testing::send_all(announcing.back(), post_head(1u << 20));
  }
  // Every head read (or, on a machine slow enough, already closed for the
  // least rate, which reads it too).
  ASSERT_TRUE(testing::wait_until([&] {
    for (const int sock : announcing) {
      pollfd p{sock, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0 && !testing::read_by_server(s.port, sock)) return false;
    }
    return true;
  }));
  EXPECT_EQ(echo_status(s.port, std::string(1u << 20, 'e')), 200);
  for (const int sock : announcing) ::close(sock);
}

// Heads count against the budget from their first byte: their fields held
// at once by many connections pass a small budget, and the later ones are
// refused while a small request still gets through once they are gone.
TEST(HttpServerMemoryBudget, HeadsCountFromTheirFirstByte) {
  ServerLimits limits;
  limits.memory_budget = 1u << 20;
  BusyServer s(limits);
  std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n";
  for (int i = 0; i < 90; ++i)
    head += "X-F" + std::to_string(i) + ": " + std::string(140, 'v') + "\r\n";
  head += "\r\n";
  std::vector<int> socks;
  for (int i = 0; i < 100; ++i) {
    socks.push_back(testing::connect_loopback(s.port));
    testing::send_all(socks.back(), head);
  }
  // Each head is either refused (its answer comes) or read whole and held,
  // waiting for its body; the row waits until every one is one or the other.
  std::vector<std::string> answers(socks.size());
  const auto settled = [&] {
    bool all = true;
    for (std::size_t i = 0; i < socks.size(); ++i) {
      char buf[512];
      ssize_t n;
      while ((n = ::recv(socks[i], buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        answers[i].append(buf, static_cast<std::size_t>(n));
      }
      if (answers[i].empty() && n != 0 && !testing::read_by_server(s.port, socks[i])) all = false;
    }
    return all;
  };
  EXPECT_TRUE(testing::wait_until(settled));
  // A refusal is written as the head passes the budget: those begun are in.
  int refused = 0;
  for (std::size_t i = 0; i < socks.size(); ++i) {
    if (!answers[i].empty()) testing::read_for(socks[i], 5000, answers[i]);
    if (testing::RawAnswer{answers[i], true}.status() == 503) ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 100);
  // Every head let go, and the server's ends closed: the budget is free.
  std::vector<unsigned long> server_ends;
  for (const int sock : socks) {
    if (const auto end = testing::server_end_of(s.port, sock)) server_ends.push_back(end->inode);
  }
  for (const int sock : socks) ::close(sock);
  for (const unsigned long inode : server_ends) {
    ASSERT_TRUE(testing::wait_until([&] { return !testing::holds_socket(inode); }));
  }
  EXPECT_EQ(echo_status(s.port, "small"), 200);
}

}  // namespace
}  // namespace brisendal
