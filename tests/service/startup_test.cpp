/*
 * Tests the service's start-up. read_start_arguments turns command-line arguments into
 * StartOptions, and the test checks its console lines, port and token flag against a table of
 * cases. It also checks that token_check_requested agrees with that flag and that ready_line gives
 * the expected text. Last, it checks that prepare_service_process leaves SIGXFSZ ignored and makes
 * this process a child subreaper.
 */
#include "service/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

namespace brisendal {
namespace {

// These are the hint lines printed when the token option or the port option is missing, and each
// case lists them in the order they are printed.
const std::string kJwtHint =
    "JWT not used. If you want to use JWT security, please use \"Brisendal --JWTNEEDED\".";
const std::string kPortHint =
    "Default port used. If you want to parameter the port, please use \"--Port=\".";

// One case holds the arguments, the console lines in order, the resulting port, and whether the
// token check is on.
struct ArgumentCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> lines;
  int port;
  bool token_check;
};

// The text of every port argument is printed as given, but only an in-range number changes the
// port: "--Port=0" and "--Port=65535" are taken, while "--Port=65536", "-1", "abc" and
// "x--Port=80" (printed as "x80") leave 9090.
TEST(StartArguments, TableOfCases) {
  const ArgumentCase cases[] = {
      {"no arguments", {}, {kJwtHint, kPortHint}, 9090, false},
      {"port 8081", {"--Port=8081"}, {"Port used: 8081", kJwtHint}, 8081, false},
      {"port abc", {"--Port=abc"}, {"Port used: abc", kJwtHint}, 9090, false},
      {"port above 65535", {"--Port=65536"}, {"Port used: 65536", kJwtHint}, 9090, false},
      {"port 65535", {"--Port=65535"}, {"Port used: 65535", kJwtHint}, 65535, false},
      {"port -1", {"--Port=-1"}, {"Port used: -1", kJwtHint}, 9090, false},
      {"port beyond 32 bits",
       {"--Port=4294967376"},
       {"Port used: 4294967376", kJwtHint},
       9090,
       false},
      {"empty port", {"--Port="}, {"Port used: ", kJwtHint}, 9090, false},
      {"port 0", {"--Port=0"}, {"Port used: 0", kJwtHint}, 0, false},
      {"prefix inside", {"x--Port=80"}, {"Port used: x80", kJwtHint}, 9090, false},
      {"first prefix only removed",
       {"--Port=--Port=1"},
       {"Port used: --Port=1", kJwtHint},
       9090,
       false},
      {"two ports, last wins",
       {"--Port=8081", "--Port=8082"},
       {"Port used: 8081", "Port used: 8082", kJwtHint},
       8082,
       false},
      {"last port text wins even when bad",
       {"--Port=8081", "--Port=bad"},
       {"Port used: 8081", "Port used: bad", kJwtHint},
       9090,
       false},
      {"token option", {"--JWTNEEDED"}, {"JWT Being used", kPortHint}, 9090, true},
      {"token option in other case", {"--jwtneeded"}, {kJwtHint, kPortHint}, 9090, false},
      {"token option with more text", {"--JWTNEEDED=1"}, {kJwtHint, kPortHint}, 9090, false},
      {"both, in argument order",
       {"--Port=7000", "--JWTNEEDED"},
       {"Port used: 7000", "JWT Being used"},
       7000,
       true},
      {"unrelated argument", {"hello"}, {kJwtHint, kPortHint}, 9090, false},
  };
  for (const ArgumentCase& c : cases) {
    const StartOptions o = read_start_arguments(c.arguments);
    EXPECT_EQ(o.console_lines, c.lines) << c.what;
    EXPECT_EQ(o.port, c.port) << c.what;
    EXPECT_EQ(o.TEXTJWT, c.token_check ? "Yes" : "") << c.what;
    EXPECT_EQ(token_check_requested(c.arguments), c.token_check) << c.what;
    // In every case, SUBSTRPORT holds the prefix that is cut from the port text.
    EXPECT_EQ(o.SUBSTRPORT, "--Port=");
  }
}

TEST(StartArguments, PortTextsKept) {
  // With two port arguments, PORTNB keeps the last one's text with its prefix removed, so
  // "a--Port=34b" gives "a34b".
  const StartOptions o = read_start_arguments({"--Port=12", "a--Port=34b"});
  EXPECT_EQ(o.TEXTPORT, "Yes");
  EXPECT_EQ(o.PORTNB, "a34b");
  EXPECT_EQ(read_start_arguments({}).TEXTPORT, "");
  EXPECT_EQ(read_start_arguments({}).PORTNB, "");
}

TEST(StartArguments, ReadyLine) {
  EXPECT_EQ(ready_line(9090), "API is ready at http://localhost:9090/");
}

// SIGXFSZ killed the service at a file-size limit, and what a lost launcher's
// programs left ran on under PID 1.
TEST(ServicePreparation, IgnoresFileSizeSignalsAndIsASubreaper) {
  // The old handler is saved so that it and the subreaper flag can be put back afterwards, leaving
  // later tests in this process as they found them.
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
  ASSERT_TRUE(prepare_service_process());
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  int subreaper = 0;
  // A nonzero value means orphaned descendants are reparented to this process rather than to PID
  // 1.
  ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
  EXPECT_NE(subreaper, 0);
  ::sigaction(SIGXFSZ, &before, nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace brisendal
