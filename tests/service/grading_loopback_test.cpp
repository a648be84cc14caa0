// The grading route of the real binary over loopback: answers, failures that
// leave the service running, and many requests at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "grading/grading_requests.h"
#include "http/http_exchange.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using testing::ServiceProcess;

using testing::grade_of;
using testing::reaction;

// One correction, no scaffold.
std::string request_body(const std::string& student, const std::string& correction,
                         const std::string& stereo = "\"0\"", const std::string& id = "\"t\"") {
  // `stereo` and `id` are JSON literal text, so the defaults carry their own quotes.
  testing::GradingRequest r;
  r.student = student;
  r.corrections = {correction};
  r.stereo = stereo;
  r.id = id;
  return r.body();
}

// A molfile of `n` carbon atoms in a chain, as one-component reaction.
std::string chain_reaction(int n) {
  auto mol = [n]() {
    std::string m = "\n  test\n\n";
    char line[128];
    // For n = 334 the counts line starts "334333": 334 atoms and 333 bonds. The modulo keeps each
    // count within its three columns.
    std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", n % 1000, (n - 1) % 1000);
    m += line;
    for (int i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line,
                    "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0%3d  0  0\n", 1.5 * i, 0.0,
                    0.0, (i + 1) % 256);
      m += line;
    }
    for (int i = 1; i < n; ++i) {
      // Bond i joins atom i to atom i + 1, making a single chain.
      std::snprintf(line, sizeof line, "%3d%3d  1  0  0  0  0\n", i, i + 1);
      m += line;
    }
    return m + "M  END\n";
  };
  return "$RXN\n\n  test\n\n  1  1\n$MOL\n" + mol() + "$MOL\n" + mol();
}

class GradingService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port is chosen at start and returned once the service is ready.
    process_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--Port=0"});
    port_ = process_->wait_until_ready();
    testing::copy_shipped_scheme(process_->directory());
  }
  // A grading request may wait behind many others (for a free Indigo worker,
  // and the stereo factor runs the InChI program four times): wait long.
  testing::RawAnswer post(const std::string& body) {
    const std::string request = "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // 120000 ms, for the reason given above.
    return testing::raw_exchange(port_, request, 120000);
  }
  std::unique_ptr<ServiceProcess> process_;
  int port_ = 0;
};

TEST_F(GradingService, AnswerIdenticalToItsReferenceGradesOne) {
  const auto a = post(request_body(reaction("substitution"), reaction("substitution")));
  EXPECT_EQ(a.status(), 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  EXPECT_EQ(grade_of(a), "1");
}

TEST_F(GradingService, BadRequestsGetTheErrorPageAndTheServiceGoesOn) {
  std::string sub = reaction("substitution");
  std::string letter = sub;
  // Puts a letter inside the first "0.0000" coordinate, so that number can no longer be read.
  letter.replace(letter.find("    0.0000"), 10, "    0.0X00");
  std::mt19937 rng(7);
  std::string random_bytes(4096, '\0');
  for (char& c : random_bytes) c = static_cast<char>(rng());
  // In order: a molfile cut to a third, the lettered coordinate, the 334-atom chain, JSON cut
  // short, JSON without the remaining members, and random bytes.
  const std::string bad_bodies[] = {
      request_body(sub.substr(0, sub.size() / 3), sub),
      request_body(letter, sub),
      request_body(chain_reaction(334), sub),
      "{\"student\": ",
      "{\"student\": {\"mol\": \"x\"}}",
      random_bytes,
  };
  for (const auto& body : bad_bodies) {
    const auto a = post(body);
    EXPECT_EQ(a.status(), 500) << a.text.substr(0, 200);
    EXPECT_EQ(a.header("Content-Type"), "text/html");
    EXPECT_NE(a.body().find("The application encountered the following error:"), std::string::npos);
    // After each failure, a good request must still grade 1, which shows the service kept running.
    EXPECT_EQ(grade_of(post(request_body(sub, sub))), "1");
  }
}

TEST_F(GradingService, ParallelRequestsGradeAsOneAtATime) {
  const std::string names[] = {"substitution", "addition", "oxidation", "diene_ee", "diene_ez"};
  std::vector<std::string> bodies;
  // The student cycles through the five names and the correction changes every fifth request. For
  // i = 7 that is oxidation against addition, with stereo "1". All 64 share one id.
  for (int i = 0; i < 64; ++i) {
    const std::string& s = names[i % 5];
    const std::string& c = names[(i / 5) % 5];
    bodies.push_back(request_body(reaction(s), reaction(c), i % 2 ? "\"1\"" : "\"0\"",
                                  "\"same-id\""));
  }
  std::vector<std::string> one_at_a_time;
  // The one-at-a-time grades are the reference the parallel run must match.
  for (const auto& b : bodies) one_at_a_time.push_back(grade_of(post(b)));
  std::vector<std::string> parallel(bodies.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Each thread writes only its own slot of `parallel`, so no lock is needed. `i` is captured by
    // value.
    threads.emplace_back([&, i] { parallel[i] = grade_of(post(bodies[i])); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(parallel, one_at_a_time);
  for (const auto& g : one_at_a_time) EXPECT_EQ(g.find('('), std::string::npos) << g;
  // If temp_stock exists, it must be empty once all requests are done.
  const fs::path stock = fs::path(process_->directory()) / "temp_stock";
  if (fs::exists(stock)) {
    EXPECT_TRUE(fs::is_empty(stock));
  }
}

}  // namespace
}  // namespace brisendal
