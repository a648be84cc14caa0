#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace brisendal {
namespace {

TEST(JsonObjectWriter, MembersAndEscapes) {
  EXPECT_EQ(JsonObjectWriter().render(), "{  }");
  EXPECT_EQ(JsonObjectWriter().add_string("success", "False").add_string("reason", "r").render(),
            R"({ "success" : "False", "reason" : "r" })");
  const std::string controls = std::string("\"\\/\b\t\n\f\r") + '\0' + "\x01\x1f\x7f" + "\xC3\xA9";
  EXPECT_EQ(json_quoted(controls),
            std::string(R"("\"\\/\b\t\n\f\r\u0000\u0001\u001f)") + "\x7f\xC3\xA9\"");
  EXPECT_EQ(JsonObjectWriter().add_string("a\"b", "").render(), R"({ "a\"b" : "" })");
}

}  // namespace
}  // namespace brisendal
