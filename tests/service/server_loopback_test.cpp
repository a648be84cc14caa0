// The real binary on loopback, started on port 0 in a scratch directory.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "http/http_exchange.h"

namespace brisendal {
namespace {

using testing::http_request;
using testing::raw_exchange;
using testing::ServiceProcess;

// regex_match must cover the whole body, so the answer has to be exactly this shape, with single
// spaces around the colon and braces and two digits in each of hours, minutes and seconds; any
// extra field or fraction of a second fails.
const std::regex kTimeAnswer(R"(\{ "time" : "\d\d:\d\d:\d\d" \})");

// One service process is shared by every test of the suite: it is started once before the first
// test and ended after the last, so each test meets a process that earlier tests have already used
// and hung up on.
class Service : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Port 0 lets the system pick a free port; wait_until_ready returns the port the service
    // reports, which every test then connects to.
    process_ = new ServiceProcess({"--Port=0"});
    port_ = process_->wait_until_ready();
  }
  static void TearDownTestSuite() {
    delete process_;
    process_ = nullptr;
  }
  static ServiceProcess* process_;
  static int port_;
};
ServiceProcess* Service::process_ = nullptr;
int Service::port_ = 0;

// The output must be exactly these three lines: the first repeats the port as given (0), while the
// ready line carries the bound port, so it also shows the service got a real port.
TEST_F(Service, StartupLinesAndReadyLineWithTheBoundPort) {
  EXPECT_GT(port_, 0);
  EXPECT_EQ(process_->output(),
            "Port used: 0\n"
            "JWT not used. If you want to use JWT security, please use \"Brisendal --JWTNEEDED\".\n"
            "API is ready at http://localhost:" + std::to_string(port_) + "/\n");
}

TEST_F(Service, UnmatchedPathsAnswerTheTimeForEveryMethod) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    for (const char* path : {"/nothing", "/time", "/", "/greeting", "/greeting/Ada/more"}) {
      // Only POST carries a body ("{}"); the other methods send none, and every one of them must
      // still get the time.
      const auto answer = http_request(port_, method, path, std::string(method) == "POST" ? "{}" : "");
      EXPECT_EQ(answer.status(), 200) << method << " " << path << "\n" << answer.text;
      EXPECT_EQ(answer.header("Content-Type"), "application/json") << method << " " << path;
      EXPECT_TRUE(std::regex_match(answer.body(), kTimeAnswer)) << answer.body();
      EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body().size()));
    }
  }
}

TEST_F(Service, GreetingTakesTheNameFromThePath) {
  const auto answer = http_request(port_, "GET", "/greeting/Ada");
  EXPECT_EQ(answer.text.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(answer.header("Content-Type"), "application/json");
  EXPECT_EQ(answer.body(), R"({ "greeting" : "Hello, Ada" })");
  // The name is decoded from the path and escaped in the answer.
  EXPECT_EQ(http_request(port_, "POST", "/greeting/A%22d%5Ca%09").body(),
            R"({ "greeting" : "Hello, A\"d\\a\t" })");
}

// Two requests are sent in one write, the first asking for keep-alive; the service must answer
// only the first and then close.
TEST_F(Service, ConnectionIsClosedAfterOneAnswer) {
  // Two requests on one connection: only the first is answered.
  const auto answer = raw_exchange(
      port_,
      "GET /greeting/One HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n"
      "GET /greeting/Two HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(answer.closed_by_server);
  EXPECT_EQ(answer.header("Connection"), "close");
  EXPECT_NE(answer.text.find("Hello, One"), std::string::npos);
  EXPECT_EQ(answer.text.find("Hello, Two"), std::string::npos);
  // The search starts at offset 1 so the status line at offset 0 is skipped; any second status
  // line in the text fails.
  EXPECT_EQ(answer.text.find("HTTP/1.1", 1), std::string::npos);
}

// An empty JSON object lacks the member the grading route needs, which gives a 500 HTML page that
// names the member with its quotes written as entities.
TEST_F(Service, GradingRequestWithoutMembersGetsTheErrorPage) {
  const auto answer = http_request(port_, "POST", "/veskacgr", "{}");
  EXPECT_EQ(answer.status(), 500);
  EXPECT_EQ(answer.header("Content-Type"), "text/html");
  EXPECT_NE(answer.body().find("Module Error</title>"), std::string::npos);
  EXPECT_NE(answer.body().find("The application encountered the following error:"),
            std::string::npos);
  EXPECT_NE(answer.body().find("The request has no member &quot;student/mol&quot;"),
            std::string::npos)
      << answer.body();
}

// A wait of 0 hands each request over and closes without reading; the final /time shows the
// process survived the writes to closed peers.
TEST_F(Service, CallerThatHangsUpDoesNotStopTheService) {
  // Send a request and close at once, many times; SIGPIPE must not end the process.
  for (int i = 0; i < 20; ++i) raw_exchange(port_, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n", 0);
  EXPECT_EQ(http_request(port_, "GET", "/time").status(), 200);
}

// The holder binds port 0 on every address, reads back the port it was given and keeps listening
// until the service has exited, so the service's own bind on that port must fail.
TEST(ServiceStartup, PortThatCannotBeBoundExitsNonZero) {
  // Hold a port with a plain listening socket.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);

  ServiceProcess process({"--Port=" + std::to_string(port)});
  const auto code = process.wait_for_exit();
  ::close(holder);
  // An empty result from wait_for_exit means the service was still running, so the exit code and
  // output checks would be meaningless.
  ASSERT_TRUE(code.has_value()) << "still running: " << process.output();
  EXPECT_EQ(*code, 1);
  EXPECT_NE(process.output().find("Cannot listen on port " + std::to_string(port) +
                                  ": Address already in use"),
            std::string::npos)
      << process.output();
  // No ready line may follow a failed listen.
  EXPECT_EQ(process.output().find("API is ready"), std::string::npos);
}

// The server library's default socket options allow port sharing, so a second
// instance used to bind a port that a first one was serving and split its traffic.
TEST(ServiceStartup, SecondInstanceCannotShareThePortOfAFirst) {
  // The first instance must keep its port: the second exits with 1, and the greeting afterwards
  // comes from the first.
  ServiceProcess first({"--Port=0"});
  const int port = first.wait_until_ready();
  ServiceProcess second({"--Port=" + std::to_string(port)});
  const auto code = second.wait_for_exit();
  ASSERT_TRUE(code.has_value()) << "second instance still running: " << second.output();
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(http_request(port, "GET", "/greeting/First").body(),
            R"({ "greeting" : "Hello, First" })");
}

}  // namespace
}  // namespace brisendal
