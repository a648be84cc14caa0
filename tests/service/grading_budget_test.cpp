// The grading request's work budget in process: a spent budget fails the
// request with the 503 error of its own class, checked between structures as
// well as inside the searches; the service's budget is 30 s.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "common/work_budget.h"
#include "service/grading.h"
#include "service/json_writer.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole `name.rxn` file from the grading test data, in binary mode, so that line endings
// reach the service byte for byte.
std::string reaction(const std::string& name) {
  std::ifstream in(fs::path(TESTDATADIR) / "grading" / (name + ".rxn"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An unchanged reaction of a random graph: 255 carbon atoms, 999 bonds. One
// structure of it takes far more than a tenth of a second of searches.
std::string dense_reaction() {
  // The fixed seed keeps the graph the same on every run, so the time spent inside the searches is
  // repeatable.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> atom(1, 255);
  std::set<std::pair<int, int>> bonds;
  // The set drops repeated pairs and stores each pair smaller index first, so the loop runs until
  // there are 999 distinct bonds; pairs of an atom with itself are skipped.
  while (bonds.size() < 999) {
    const int a = atom(rng);
    const int b = atom(rng);
    if (a != b) bonds.insert({std::min(a, b), std::max(a, b)});
  }
  // "255999" is the atom count 255 and the bond count 999 run together, because each fills its
  // three columns of the counts line.
  std::string mol = "\n  dense\n\n255999  0  0  0  0  0  0  0  0999 V2000\n";
  char line[96];
  for (int i = 1; i <= 255; ++i) {
    // Each atom lies on a line at x = 1.5 * i, and its last numbered column carries i.
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0%3d  0  0\n",
                  1.5 * i, 0.0, 0.0, i);
    mol += line;
  }
  for (const auto& [a, b] : bonds) {
    std::snprintf(line, sizeof line, "%3d%3d  1  0  0  0  0\n", a, b);
    mol += line;
  }
  mol += "M  END\n";
  // One reactant and one product, both the same molecule.
  return "$RXN\n\n  dense\n\n  1  1\n$MOL\n" + mol + "$MOL\n" + mol;
}

// With `corrections` set to 2, the body carries "mol_1" and "mol_2", both set to `rxn`, and nbmol
// "2". With 0, "correction" is the empty object.
std::string body_of(const std::string& rxn, int corrections) {
  std::string out = "{\"student\": {\"mol\": " + json_quoted(rxn) +
                    "}, \"corectopt\": {\"nbmol\": " + std::to_string(corrections) +
                    "}, \"correction\": {";
  for (int i = 1; i <= corrections; ++i) {
    if (i > 1) out += ", ";
    out += "\"mol_" + std::to_string(i) + "\": " + json_quoted(rxn);
  }
  return out +
         "}, \"scaffold\": {\"scaffold\": \"\"}, \"stereoopt\": {\"opt\": \"0\"}, \"attemptid\": "
         "{\"id\": \"b\"}}";
}

class GradingBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so `pattern` then holds the created directory's name.
    char pattern[] = "/tmp/brisendal-budget-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Grading reads the scheme from its working directory, so the shipped one is copied there.
    fs::copy_file(fs::path(BRISENDAL_SOURCEDIR) / "run" / kSchemeFileName, dir_ / kSchemeFileName);
    settings_.workdir = dir_;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing in TearDown.
    fs::remove_all(dir_, ec);
  }
  GradingAnswer grade(const std::string& body) {
    return grade_request(GradingCall{"", "POST", "127.0.0.1", body}, settings_);
  }

  fs::path dir_;
  GradingSettings settings_;
};

TEST_F(GradingBudget, ServiceAllowsThirtySecondsOfWork) {
  EXPECT_EQ(GradingSettings{}.work_budget, std::chrono::steady_clock::duration(30s));
}

TEST_F(GradingBudget, SpentBudgetAnswers503WithItsOwnClassAndMessage) {
  struct Case {
    const char* what;
    std::string reaction;
    std::chrono::steady_clock::duration budget;
  };
  // A budget of 0 is already spent before the first structure. The dense reaction with 100 ms can
  // only run out inside its searches.
  const Case cases[] = {
      {"nothing left at the first structure", reaction("substitution"), 0ms},
      {"spent inside the searches of the first structure", dense_reaction(), 100ms},
  };
  for (const Case& c : cases) {
    settings_.work_budget = c.budget;
    try {
      grade(body_of(c.reaction, 0));
      // Reached only when grading returned instead of throwing.
      ADD_FAILURE() << c.what << ": graded";
    } catch (const EWorkBudgetExceeded& e) {
      EXPECT_EQ(e.class_name(), "EWorkBudgetExceeded") << c.what;
      EXPECT_EQ(e.http_status(), 503) << c.what;
      // The message is built from the budget, so each case expects its own text.
      EXPECT_EQ(e.what(), work_budget_message(c.budget)) << c.what;
    }
  }
}

TEST_F(GradingBudget, BudgetEndsWithTheRequest) {
  // A spent budget must not outlive its request: after the throw, none is active, and the same
  // request then grades 1 under an hour.
  settings_.work_budget = 0ms;
  EXPECT_THROW(grade(body_of(reaction("substitution"), 1)), EWorkBudgetExceeded);
  EXPECT_FALSE(work_budget_active());
  settings_.work_budget = 1h;
  const GradingAnswer a = grade(body_of(reaction("substitution"), 1));
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("\"grade\": 1"), std::string::npos) << a.body;
  EXPECT_FALSE(work_budget_active());
}

}  // namespace
}  // namespace brisendal
