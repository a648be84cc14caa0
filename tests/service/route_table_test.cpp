/*
 * Checks what route_table() returns (three routes, each with its pattern, handler, default flag
 * and thread placement) and then calls the time and greeting handlers and the small answer
 * builders directly, comparing their JSON text.
 */
#include "service/route_table.h"

#include <gtest/gtest.h>

#include <regex>

#include "http/routes.h"

namespace brisendal {
namespace {

// Routes are read by index, so adding or reordering one means updating the size check and these
// indices together.
TEST(RouteTable, OrderPatternsAndDefault) {
  const auto routes = route_table();
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].pattern, "/time");
  EXPECT_TRUE(routes[0].is_default);
  EXPECT_EQ(routes[0].handler, &TIMEENDPOINT);
  EXPECT_EQ(routes[1].pattern, "/veskacgr");
  EXPECT_FALSE(routes[1].is_default);
  EXPECT_EQ(routes[2].pattern, "/greeting/:name");
  EXPECT_EQ(routes[2].handler, &GREETINGENDPOINT);
  EXPECT_FALSE(routes[2].is_default);
  // Only grading goes to the handler threads.
  EXPECT_TRUE(routes[0].on_io_thread);
  EXPECT_FALSE(routes[1].on_io_thread);
  EXPECT_TRUE(routes[2].on_io_thread);
}

TEST(RouteHandlers, AnswerThroughTheReplyRoutine) {
  HttpRequest request;
  // Mimics a pattern match: the whole path first, then the capture for :name, which the greeting
  // shows.
  request.matches = {"/greeting/Ada", "Ada"};
  HttpResponse response;
  GREETINGENDPOINT(request, response);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/json");
  EXPECT_EQ(response.body, R"({ "greeting" : "Hello, Ada" })");
  HttpResponse time;
  TIMEENDPOINT(HttpRequest{}, time);
  EXPECT_EQ(time.status, 200);
  // The clock is live, so only the HH:MM:SS shape is checked, not the value.
  EXPECT_TRUE(std::regex_match(time.body, std::regex(R"(\{ "time" : "\d\d:\d\d:\d\d" \})")))
      << time.body;
  EXPECT_EQ(refusal_answer("Service Unavailable"),
            R"({ "success" : "False", "reason" : "Service Unavailable" })");
}

TEST(SmallAnswers, TimeAndGreeting) {
  EXPECT_EQ(time_answer("14:03:27"), R"({ "time" : "14:03:27" })");
  EXPECT_EQ(greeting_answer("Ada"), R"({ "greeting" : "Hello, Ada" })");
  // Hours run 00 to 23, and the seconds pattern also admits 60 for a leap second.
  EXPECT_TRUE(std::regex_match(local_time_text(), std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-6]\d)")))
      << local_time_text();
}

}  // namespace
}  // namespace brisendal
