// The grading request's work budget in process: a spent budget fails the
// request with the 503 error of its own class, checked between structures as
// well as inside the searches; the service's budget is 30 s.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "common/work_budget.h"
#include "grading/grading.h"
#include "grading/grading_requests.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::reaction;

// `rxn` as the answer and as each of its `corrections`.
std::string body_of(const std::string& rxn, int corrections) {
  testing::GradingRequest r;
  r.student = rxn;
  r.corrections.assign(static_cast<std::size_t>(corrections), rxn);
  r.id = "\"b\"";
  return r.body();
}

class GradingBudget : public testing::GradingInWorkdir {};

TEST_F(GradingBudget, ServiceAllowsThirtySecondsOfWork) {
  EXPECT_EQ(GradingSettings{}.work_budget, std::chrono::steady_clock::duration(30s));
}

TEST_F(GradingBudget, SpentBudgetAnswers503WithItsOwnClassAndMessage) {
  struct Case {
    const char* what;
    std::string reaction;
    std::chrono::steady_clock::duration budget;
  };
  const Case cases[] = {
      {"nothing left at the first structure", reaction("substitution"), 0ms},
      {"spent inside the searches of the first structure", testing::dense_reaction(7), 100ms},
  };
  for (const Case& c : cases) {
    settings_.work_budget = c.budget;
    try {
      grade(body_of(c.reaction, 0));
      ADD_FAILURE() << c.what << ": graded";
    } catch (const EWorkBudgetExceeded& e) {
      EXPECT_EQ(e.class_name(), "EWorkBudgetExceeded") << c.what;
      EXPECT_EQ(e.http_status(), 503) << c.what;
      EXPECT_EQ(e.what(), work_budget_message(c.budget)) << c.what;
    }
  }
}

TEST_F(GradingBudget, BudgetEndsWithTheRequest) {
  settings_.work_budget = 0ms;
  EXPECT_THROW(grade(body_of(reaction("substitution"), 1)), EWorkBudgetExceeded);
  EXPECT_FALSE(work_budget_active());
  settings_.work_budget = 1h;
  const GradingAnswer a = grade(body_of(reaction("substitution"), 1));
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("\"grade\": 1"), std::string::npos) << a.body;
  EXPECT_FALSE(work_budget_active());
}

// The budget counts from the request's last byte: one that waited its whole
// budget for a thread fails at once, one that waited part of it keeps the rest.
TEST_F(GradingBudget, BudgetCountsFromTheRequestsLastByte) {
  const std::string body = body_of(reaction("substitution"), 1);
  settings_.work_budget = 10min;
  settings_.work_start = std::chrono::steady_clock::now() - 11min;
  try {
    grade(body);
    ADD_FAILURE() << "graded after its budget was spent waiting";
  } catch (const EWorkBudgetExceeded& e) {
    EXPECT_EQ(e.what(), work_budget_message(10min));
  }
  settings_.work_start = std::chrono::steady_clock::now() - 9min;
  EXPECT_EQ(grade(body).status, 200);
  EXPECT_FALSE(work_budget_active());
}

}  // namespace
}  // namespace brisendal
