// The InChI call of the real binary over loopback when the machine or the
// program launcher fails: the calls concerned fail cleanly, the service
// lives, nothing of a lost launcher's programs is left, and the next stereo
// request grades right.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "grading/grading_requests.h"
#include "http/http_exchange.h"
#include "processes/process_probes.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::grade_of;
using testing::reaction;
using testing::ServiceProcess;

bool ended(pid_t pid) {
  const auto stat = testing::proc_stat(pid);
  return !stat || stat->state == 'Z';
}

using testing::read_pids;

class StereoService : public ::testing::Test {
 protected:
  void SetUp() override {
    process_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--Port=0"});
    port_ = process_->wait_until_ready();
    dir_ = process_->directory();
    testing::copy_shipped_scheme(dir_);
  }
  testing::RawAnswer post_stereo(const std::string& attempt) {
    testing::GradingRequest r;
    r.student = reaction("substitution");
    r.corrections = {reaction("substitution")};
    r.stereo = "\"1\"";
    r.id = "\"" + attempt + "\"";
    const std::string body = r.body();
    const std::string request = "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    return testing::raw_exchange(port_, request, 60000);
  }
  // The service's launcher (other than `old`) once it runs; -1 when none
  // shows within 20 s.
  pid_t launcher(pid_t old = -1) {
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      for (const pid_t child : testing::children_of(process_->pid())) {
        if (child != old && testing::is_child_launcher(child) && !ended(child)) return child;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  void write_program(const std::string& body) {
    std::ofstream(dir_ / "inchi-1") << "#!/bin/sh\n" << body;
    fs::permissions(dir_ / "inchi-1", fs::perms::owner_all);
  }
  // The real program again, and a stereo request graded right; no zombie
  // child of the service (what came to it is reaped, on a busy machine too,
  // well within the cap).
  void expect_healthy_stereo_request() {
    fs::remove(dir_ / "inchi-1");
    EXPECT_EQ(grade_of(post_stereo("control")), "1");
    const auto until = Clock::now() + 20s;
    std::vector<pid_t> zombies;
    do {
      zombies.clear();
      for (const pid_t child : testing::children_of(process_->pid())) {
        const auto stat = testing::proc_stat(child);
        if (stat && stat->state == 'Z') zombies.push_back(child);
      }
      std::this_thread::sleep_for(10ms);
    } while (!zombies.empty() && Clock::now() < until);
    std::string named;
    for (const pid_t z : zombies) {
      const std::string stat = testing::proc_file(z, "stat");
      named += " " + stat.substr(0, stat.find(')') + 1);
    }
    EXPECT_TRUE(zombies.empty()) << zombies.size() << " zombie children:" << named;
  }

  std::unique_ptr<ServiceProcess> process_;
  int port_ = 0;
  fs::path dir_;
};

// A launcher killed, or told to end, while its program hangs with a child
// that ignores SIGTERM and a grandchild that left the session: the request
// gets the error page, and none of the three is left (they used to run on
// under PID 1 after the service had ended; each would for its 60 s).
TEST_F(StereoService, LauncherLostWhileItsProgramHangsLeavesNothingOfIt) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    fs::remove(dir_ / "pids.txt");
    write_program(
        "echo $$ >> pids.txt\n"
        "sh -c 'trap \"\" TERM; echo $$ >> pids.txt; "
        "setsid sh -c \"echo \\$\\$ >> pids.txt; sleep 60\" & sleep 60' &\n"
        "sleep 60\n");
    const pid_t old = launcher();
    ASSERT_GT(old, 0);
    testing::RawAnswer answer;
    std::thread request([&] { answer = post_stereo("hang"); });
    const auto started_by = Clock::now() + 20s;
    while (read_pids(dir_ / "pids.txt").size() < 3 && Clock::now() < started_by) {
      std::this_thread::sleep_for(10ms);
    }
    const std::vector<pid_t> pids = read_pids(dir_ / "pids.txt");
    ASSERT_EQ(pids.size(), 3u) << "signal " << signal;
    ASSERT_EQ(::kill(old, signal), 0);
    request.join();
    EXPECT_EQ(answer.status(), 500) << "signal " << signal;
    EXPECT_NE(answer.body().find("launcher ended before the program did"), std::string::npos)
        << answer.body();
    const auto answered = Clock::now();
    std::vector<pid_t> left = pids;
    while (!left.empty() && Clock::now() - answered < 30s) {
      std::erase_if(left, ended);
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the program left, signal " << signal;
    EXPECT_GT(launcher(old), 0) << "no new launcher, signal " << signal;
    expect_healthy_stereo_request();
  }
}

// A file-size limit below the work file's size killed the service with
// SIGXFSZ and every request in flight: now the call fails with the error page.
TEST_F(StereoService, WorkFileAboveTheFileSizeLimitFailsOnlyItsCall) {
  rlimit small{};
  ASSERT_EQ(::prlimit(process_->pid(), RLIMIT_FSIZE, nullptr, &small), 0);
  const rlimit saved = small;
  small.rlim_cur = 64;
  ASSERT_EQ(::prlimit(process_->pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  const testing::RawAnswer answer = post_stereo("fsize");
  EXPECT_EQ(answer.status(), 500);
  EXPECT_NE(answer.body().find("Cannot write the work file "), std::string::npos) << answer.body();
  EXPECT_NE(answer.body().find("File too large"), std::string::npos) << answer.body();
  ASSERT_EQ(::prlimit(process_->pid(), RLIMIT_FSIZE, &saved, nullptr), 0);
  EXPECT_FALSE(process_->wait_for_exit(0).has_value());
  expect_healthy_stereo_request();
}

// Its output used to be graded: a program that exits 3 after the first bytes
// of an answer now gives the error page.
TEST_F(StereoService, ProgramThatFailsGivesTheErrorPage) {
  write_program("printf 'InChI=1/C4H8/c1-3-4-2/h3-4H,1-2' > \"$1.txt\"\nexit 3\n");
  const testing::RawAnswer answer = post_stereo("exit-3");
  EXPECT_EQ(answer.status(), 500);
  EXPECT_NE(answer.body().find("The InChI program exited with code 3"), std::string::npos)
      << answer.body();
  expect_healthy_stereo_request();
}

}  // namespace
}  // namespace brisendal
