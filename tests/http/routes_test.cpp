#include <gtest/gtest.h>

#include <regex>

#include "service/json_writer.h"
#include "service/routes.h"

namespace brisendal {
namespace {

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

TEST(RouteTable, PatternsBecomeRegexesWithOneSegmentPerParameter) {
  EXPECT_EQ(route_regex("/time"), "/time");
  EXPECT_EQ(route_regex("/greeting/:name"), "/greeting/([^/]+)");
  EXPECT_EQ(route_regex("/a.b/:x/:y2"), "/a\\.b/([^/]+)/([^/]+)");
  const std::regex greeting(route_regex("/greeting/:name"));
  std::smatch m;
  const std::string ada = "/greeting/Ada";
  ASSERT_TRUE(std::regex_match(ada, m, greeting));
  EXPECT_EQ(m[1].str(), "Ada");
  for (const std::string path : {"/greeting/", "/greeting", "/greeting/a/b", "/xgreeting/a"}) {
    EXPECT_FALSE(std::regex_match(path, greeting)) << path;
  }
  EXPECT_EQ(route_parameter_group("/greeting/:name", "name"), 1);
  EXPECT_EQ(route_parameter_group("/a/:x/:name", "name"), 2);
  EXPECT_EQ(route_parameter_group("/greeting/:name", "other"), 0);
}

// The router matches without std::regex (whose recursion a 16 KiB path could
// exhaust); it must accept exactly the paths the pattern's expression does.
TEST(RouteTable, MatchingAgreesWithThePatternExpression) {
  const char* patterns[] = {"/time", "/veskacgr", "/greeting/:name", "/a.b/:x/:y2", "/:only"};
  const char* paths[] = {"/time",      "/time/",        "/timex",      "/tim",        "",
                         "/",          "/veskacgr",     "/greeting/Ada", "/greeting/", "/greeting",
                         "/greeting/a/b", "/xgreeting/a", "/a.b/1/2",   "/aXb/1/2",    "/a.b//2",
                         "/a.b/1/",    "/Ada",          "//"};
  for (const char* pattern : patterns) {
    const std::regex expression(route_regex(pattern));
    for (const std::string path : paths) {
      std::smatch m;
      const bool expected = std::regex_match(path, m, expression);
      std::vector<std::string> parameters{"stale"};
      EXPECT_EQ(match_route(pattern, path, parameters), expected) << pattern << " " << path;
      std::vector<std::string> captured;
      if (expected) {
        for (std::size_t i = 1; i < m.size(); ++i) captured.push_back(m[i].str());
      }
      EXPECT_EQ(parameters, captured) << pattern << " " << path;
    }
  }
  std::vector<std::string> parameters;
  const std::string long_name(16 * 1024, 'n');
  ASSERT_TRUE(match_route("/greeting/:name", "/greeting/" + long_name, parameters));
  EXPECT_EQ(parameters.at(0), long_name);
}

TEST(RouteTable, TargetPathCutsTheQueryAndDecodesEscapes) {
  struct Case {
    const char* target;
    const char* path;
  };
  const Case cases[] = {
      {"/time", "/time"},
      {"/time?x=1", "/time"},
      {"/greeting/A%22d%5Ca%09", "/greeting/A\"d\\a\t"},
      {"/greeting/%41%4a%4A", "/greeting/AJJ"},
      {"/a%2Fb", "/a/b"},
      {"/bad%zz%4", "/bad%zz%4"},
      {"/plus+sign", "/plus+sign"},
      {"/q%3F?%41", "/q?"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(target_path(c.target), c.path) << c.target;
}

TEST(RouteHandlers, AnswerThroughTheReplyRoutine) {
  HttpRequest request;
  request.matches = {"/greeting/Ada", "Ada"};
  HttpResponse response;
  GREETINGENDPOINT(request, response);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/json");
  EXPECT_EQ(response.body, R"({ "greeting" : "Hello, Ada" })");
  HttpResponse time;
  TIMEENDPOINT(HttpRequest{}, time);
  EXPECT_EQ(time.status, 200);
  EXPECT_TRUE(std::regex_match(time.body, std::regex(R"(\{ "time" : "\d\d:\d\d:\d\d" \})")))
      << time.body;
  EXPECT_EQ(refusal_answer("Service Unavailable"),
            R"({ "success" : "False", "reason" : "Service Unavailable" })");
}

TEST(SmallAnswers, TimeAndGreeting) {
  EXPECT_EQ(time_answer("14:03:27"), R"({ "time" : "14:03:27" })");
  EXPECT_EQ(greeting_answer("Ada"), R"({ "greeting" : "Hello, Ada" })");
  EXPECT_TRUE(std::regex_match(local_time_text(), std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-6]\d)")))
      << local_time_text();
}

TEST(JsonObjectWriter, MembersAndEscapes) {
  EXPECT_EQ(JsonObjectWriter().render(), "{  }");
  EXPECT_EQ(JsonObjectWriter().add_string("success", "False").add_string("reason", "r").render(),
            R"({ "success" : "False", "reason" : "r" })");
  const std::string controls = std::string("\"\\/\b\t\n\f\r") + '\0' + "\x01\x1f\x7f" + "\xC3\xA9";
  EXPECT_EQ(json_quoted(controls),
            std::string(R"("\"\\/\b\t\n\f\r\u0000\u0001\u001f)") + "\x7f\xC3\xA9\"");
  EXPECT_EQ(JsonObjectWriter().add_string("a\"b", "").render(), R"({ "a\"b" : "" })");
}

TEST(ErrorPage, EscapesTheMessageAndShowsNoTrace) {
  const ErrorPage page = error_page("EConvertError", "'<b>' is not a valid integer value & more", 0);
  EXPECT_EQ(page.status, 500);
  EXPECT_NE(page.html.find("<title>Brisendal: Module Error</title>"), std::string::npos);
  EXPECT_NE(page.html.find("The application encountered the following error:"), std::string::npos);
  EXPECT_NE(page.html.find("Error: <b>&#39;&lt;b&gt;&#39; is not a valid integer value &amp; more</b>"),
            std::string::npos)
      << page.html;
  EXPECT_NE(page.html.find("Application error EConvertError"), std::string::npos);
  EXPECT_EQ(error_page("E", "m", 401).status, 401);
  EXPECT_EQ(error_page("E", "m", 99).status, 500);
  EXPECT_EQ(error_page("E", "m", 600).status, 500);
  EXPECT_EQ(html_escape(R"(<a href="x">'&'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

}  // namespace
}  // namespace brisendal
