#pragma once

// Small helpers of the molecule tests.

#include <gtest/gtest.h>

#include <string>

namespace brisendal::testing_helpers {

// Runs `f` and returns what it printed on the console.
template <typename F>
std::string console_of(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// `f` raises E with exactly `message`.
template <typename E, typename F>
void expect_error(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.what(), message);
  }
}

}  // namespace brisendal::testing_helpers
