// A server built in-process from the service's route table plus test-only
// routes (a throwing handler, a slow handler).

#include <gtest/gtest.h>
#include <httplib.h>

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

void throw_markup(const httplib::Request&, httplib::Response&) {
  throw Error("<script>alert('x')</script> & \"more\"", "EConvertError");
}
void throw_with_status(const httplib::Request&, httplib::Response&) {
  throw Error("no such thing", "ENotFound", 404);
}
void throw_standard(const httplib::Request&, httplib::Response&) {
  throw std::runtime_error("plain <failure>");
}
void throw_other(const httplib::Request&, httplib::Response&) { throw 42; }
void answer_then_throw(const httplib::Request&, httplib::Response& res) {
  JSONRESPONSE(res, R"({ "done" : "yes" })", 200);
  throw Error("after the answer");
}

void echo(const httplib::Request& req, httplib::Response& res) {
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
void slow(const httplib::Request&, httplib::Response& res) {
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
        {"/throw/markup", &throw_markup, false},  {"/throw/status", &throw_with_status, false},
        {"/throw/standard", &throw_standard, false}, {"/throw/other", &throw_other, false},
        {"/answer-then-throw", &answer_then_throw, false}, {"/slow", &slow, false},
        {"/echo", &echo, false},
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
  auto slow_answer = std::async(std::launch::async, [this] { return http_request(port_, "GET", "/slow"); });
  {
    std::unique_lock<std::mutex> lock(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [] { return gate.entered; }));
  }
  // The slow handler is still running on its own connection thread.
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

TEST(HttpServerLimits, ConnectionThreadCapQueuesInsteadOfFailing) {
  // With one connection thread allowed, a blocked handler makes the next
  // connection wait; it is answered once the first ends.
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.entered = gate.released = false;
  }
  ServerLimits limits;
  limits.max_connection_threads = 1;
  HttpServer server({{"/slow", &slow, false}, {"/time", &TIMEENDPOINT, true}}, limits);
  const int port = server.bind("127.0.0.1", 0);
  std::thread runner([&] { server.run(); });
  auto first = std::async(std::launch::async, [&] { return http_request(port, "GET", "/slow"); });
  {
    std::unique_lock<std::mutex> lock(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [] { return gate.entered; }));
  }
  auto second = std::async(std::launch::async, [&] { return http_request(port, "GET", "/time"); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.released = true;
  }
  gate.cv.notify_all();
  EXPECT_EQ(first.get().status(), 200);
  EXPECT_EQ(second.get().status(), 200);
  server.stop();
  runner.join();
}

}  // namespace
}  // namespace brisendal
