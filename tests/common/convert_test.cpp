/*
 * Checks the text conversions and the string containers: strict integer and boolean parsing, real
 * parsing that ignores the locale, padded formatting, StringList line splitting and lookups, and
 * StringTable's absent and duplicate keys. Error texts and class names are compared exactly.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "common/convert.h"
#include "common/string_list.h"
#include "common/string_table.h"

namespace brisendal {
namespace {

TEST(Convert, Integers) {
  EXPECT_EQ(to_int32("42"), 42);
  EXPECT_EQ(to_int32("+7"), 7);
  EXPECT_EQ(to_int32("-2147483648"), INT32_MIN);
  EXPECT_EQ(try_parse_int<std::uint8_t>("255"), 255);
  // Each is rejected: a sign alone, surrounding blanks, a decimal point, a radix prefix, and
  // 2147483648, which is one past the int32 maximum.
  for (const char* bad : {"", "+", "-", " 1", "1 ", "1.0", "0x10", "$10", "2147483648", "abc"}) {
    EXPECT_FALSE(try_parse_int<std::int32_t>(bad).has_value()) << bad;
  }
  EXPECT_FALSE(try_parse_int<std::uint8_t>("256").has_value());
  EXPECT_FALSE(try_parse_int<std::uint8_t>("-1").has_value());
  try {
    to_int32("12a");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    EXPECT_EQ(e.class_name(), "EConvertError");
  }
}

TEST(Convert, Booleans) {
  EXPECT_TRUE(to_bool("True"));
  EXPECT_TRUE(to_bool("tRUE"));
  EXPECT_FALSE(to_bool("FALSE"));
  EXPECT_FALSE(to_bool("0"));
  // Any nonzero integer text is true, so "-3" converts to true.
  EXPECT_TRUE(to_bool("-3"));
  EXPECT_THROW(to_bool("yes"), ConvertError);
  EXPECT_THROW(to_bool(""), ConvertError);
}

TEST(Convert, RealsIgnoreTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be absent; the test holds either way
  EXPECT_DOUBLE_EQ(to_real("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(to_real("-0.25"), -0.25);
  EXPECT_DOUBLE_EQ(to_real(".5"), 0.5);
  EXPECT_DOUBLE_EQ(to_real("1E2"), 100.0);
  EXPECT_THROW(to_real("1,5"), ConvertError);
  EXPECT_THROW(to_real(""), ConvertError);
  // Overflow beyond the double range is an error, while underflow gives 0.
  EXPECT_THROW(to_real("1e999"), ConvertError);
  EXPECT_EQ(to_real("1e-999"), 0.0);
  EXPECT_THROW(to_real("123456789e305"), ConvertError);
  EXPECT_EQ(format_fixed(1.5, 4, 10), "    1.5000");
  // A value that rounds to zero loses its sign: -0.00001 at four places prints 0.0000.
  EXPECT_EQ(format_fixed(-0.00001, 4), "0.0000");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Convert, Formats) {
  EXPECT_EQ(format_int(7, 3), "  7");
  EXPECT_EQ(format_int(1234, 3), "1234");
  EXPECT_EQ(format_int(5, 0, 3), "005");
  // The digit count pads the magnitude and the width counts the sign: -5 becomes "-05", then one
  // leading blank fills width 4.
  EXPECT_EQ(format_int(-5, 4, 2), " -05");
  EXPECT_EQ(format_int(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(format_text("C", 3, true), "C  ");
  EXPECT_EQ(format_text("C", 3, false), "  C");
}

TEST(StringList, LinesAndChecks) {
  // CRLF, LF and a lone CR each end a line, and a final terminator adds no empty line.
  auto l = StringList::from_text("a\r\nb\nc\rd\r\n");
  EXPECT_EQ(l, (StringList{"a", "b", "c", "d"}));
  EXPECT_EQ(StringList::from_text("a\n\nb").count(), 3);
  EXPECT_EQ(StringList::from_text("").count(), 0);
  // index_of ignores case and finds "b" at 1; index_of_exact does not find it.
  EXPECT_EQ(l.index_of("B"), 1);
  EXPECT_EQ(l.index_of_exact("B"), -1);
  try {
    (void)l[4];
    FAIL();
  } catch (const ListError& e) {
    EXPECT_STREQ(e.what(), "List index (4) out of bounds");
  }
  EXPECT_THROW((void)l[-1], ListError);
}

TEST(StringTable, AbsentAndDuplicate) {
  StringTable t;
  t.add("k", "v");
  EXPECT_EQ(t.get("k"), "v");
  EXPECT_EQ(t.get("x"), "");
  try {
    t.add("k", "w");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "An item with key k already exists");
  }
}

}  // namespace
}  // namespace brisendal
