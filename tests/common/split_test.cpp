/*
 * Runs the strict and loose splitters over one table of cases. Strict splits only at the delimiter
 * and keeps blanks; loose also splits at blanks and tabs and trims them. Both take double-quoted
 * text whole, with a doubled quote standing for one quote.
 */
#include <gtest/gtest.h>

#include "common/split.h"

namespace brisendal {
namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Pieces strict;
  Pieces loose;
};

TEST(Split, TableOfCases) {
  // An unclosed quote runs to the end, and text right after a closing quote becomes a piece of its
  // own.
  const SplitCase cases[] = {
      {"", {}, {}},
      {"a,b", {"a", "b"}, {"a", "b"}},
      {"a,,b", {"a", "", "b"}, {"a", "", "b"}},
      {"a,", {"a", ""}, {"a", ""}},
      {",", {"", ""}, {"", ""}},
      {"a b,c", {"a b", "c"}, {"a", "b", "c"}},
      {" a , b ", {" a ", " b "}, {"a", "b"}},
      {"\"a,b\",c", {"a,b", "c"}, {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}, {"say \"hi\"", "x"}},
      {"\"open", {"open"}, {"open"}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}, {"ab", "cd", "e"}},
      {"a\tb", {"a\tb"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strict_split(c.text, ','), c.strict) << "strict: " << c.text;
    EXPECT_EQ(loose_split(c.text, ','), c.loose) << "loose: " << c.text;
  }
}

TEST(Split, OtherDelimiter) {
  EXPECT_EQ(strict_split("C/N/O", '/'), (Pieces{"C", "N", "O"}));
  EXPECT_EQ(loose_split("1>2 ; 3", ';'), (Pieces{"1>2", "3"}));
}

}  // namespace
}  // namespace brisendal
