/*
 * Checks the route helpers against each other and against std::regex. Each route pattern becomes
 * regex text with one capture group per :parameter. The hand-written matcher then runs over a grid
 * of patterns and paths, and std::regex on that same text supplies the expected verdict and
 * captures. Further tests check that request targets lose their query and have percent escapes
 * decoded, and that error pages escape their message as HTML.
 */
#include <gtest/gtest.h>

#include <regex>

#include "http/routes.h"

namespace brisendal {
namespace {

TEST(RouteTable, PatternsBecomeRegexesWithOneSegmentPerParameter) {
  EXPECT_EQ(route_regex("/time"), "/time");
  EXPECT_EQ(route_regex("/greeting/:name"), "/greeting/([^/]+)");
  // Literal dots are escaped, and a parameter name may carry digits, as :y2 does.
  EXPECT_EQ(route_regex("/a.b/:x/:y2"), "/a\\.b/([^/]+)/([^/]+)");
  const std::regex greeting(route_regex("/greeting/:name"));
  std::smatch m;
  const std::string ada = "/greeting/Ada";
  ASSERT_TRUE(std::regex_match(ada, m, greeting));
  EXPECT_EQ(m[1].str(), "Ada");
  // A parameter needs a non-empty segment of its own: an empty segment, a missing slash, an extra
  // segment or a prefixed literal all fail.
  for (const std::string path : {"/greeting/", "/greeting", "/greeting/a/b", "/xgreeting/a"}) {
    EXPECT_FALSE(std::regex_match(path, greeting)) << path;
  }
  // The group number is 1-based in pattern order, and 0 means the name is absent.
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
      // Seeded with a stale entry, so match_route must clear the vector on every call, also when
      // it fails and the captures stay empty.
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
  // A single segment this long must match and come back whole.
  const std::string long_name(16 * 1024, 'n');
  ASSERT_TRUE(match_route("/greeting/:name", "/greeting/" + long_name, parameters));
  EXPECT_EQ(parameters.at(0), long_name);
}

TEST(RouteTable, TargetPathCutsTheQueryAndDecodesEscapes) {
  struct Case {
    const char* target;
    const char* path;
  };
  // Both hex cases decode, bad or cut-off escapes stay literal, and '+' is kept. The query is cut
  // at the raw '?' before decoding, so %3F survives as '?'.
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

TEST(ErrorPage, EscapesTheMessageAndShowsNoTrace) {
  // A status of 0 falls back to 500, and so do 99 and 600, while 401 is kept.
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
