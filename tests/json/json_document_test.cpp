#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/json_document.h"

namespace brisendal {
namespace {

// `levels` arrays one inside the other around `n` zeros, as compact text.
std::string nested_zeros(int levels, int n, int padding = 0) {
  std::string text(static_cast<std::size_t>(levels), '[');
  for (int i = 0; i < n; ++i) text += i ? ",0" : "0";
  return text + std::string(static_cast<std::size_t>(padding), ' ') +
         std::string(static_cast<std::size_t>(levels), ']');
}

// Documents already in the rendered layout come back byte for byte.
TEST(JsonDocument, RoundTripsByteForByte) {
  const char* documents[] = {
      "{ }",
      "[ ]",
      "[\n\t1.50,\n\t1E2,\n\t-0.0e-0,\n\t0\n]",
      R"J({
	"s": "caf\u00e9 \/ \"q\" \\ \n\t",
	"raw": "café",
	"t": true,
	"f": false,
	"n": null
})J",
      R"J({
	"a": 1,
	"a": 2,
	"b": { },
	"c": [ ],
	"d": [
		{
			"x": [
				[ ]
			]
		},
		"y"
	]
})J",
      "{\n\t\"\\u0061\": 1\n}",
  };
  for (const char* text : documents) {
    EXPECT_EQ(JsonDocument::parse(text).render(), text) << text;
  }
}

TEST(JsonDocument, CompactTextIsRenderedWithTabsAndLineFeeds) {
  const auto doc = JsonDocument::parse(" {\"a\" :[1 , {}],\r\n\"b\":{\"c\":\"x\"}} ");
  EXPECT_EQ(doc.render(), "{\n\t\"a\": [\n\t\t1,\n\t\t{ }\n\t],\n\t\"b\": {\n\t\t\"c\": \"x\"\n\t}\n}");
}

TEST(JsonDocument, PathLookupFirstMemberWinsAndValueTextIsRaw) {
  const auto doc = JsonDocument::parse(R"J({"student": {"mol": "$RXN\n\nx", "mol": "second"},
    "corectopt": {"nbmol": 2}, "q": {"nbmol": "2"}, "Student": {"mol": 1},
    "opt": {"o": {"k": [1, 2]}}})J");
  ASSERT_NE(doc.find("student/mol"), nullptr);
  EXPECT_EQ(doc.find("student/mol")->value_text(), R"("$RXN\n\nx")");
  EXPECT_EQ(doc.find("student/mol")->string_value(), "$RXN\n\nx");
  EXPECT_EQ(doc.find("corectopt/nbmol")->value_text(), "2");
  EXPECT_EQ(doc.find("q/nbmol")->value_text(), "\"2\"");
  EXPECT_EQ(doc.find("Student/mol")->value_text(), "1");
  EXPECT_EQ(doc.find("opt/o")->value_text(), "{\n\t\"k\": [\n\t\t1,\n\t\t2\n\t]\n}");
  EXPECT_EQ(doc.find("")->kind(), JsonKind::Object);
  EXPECT_EQ(doc.find("student/MOL"), nullptr);
  EXPECT_EQ(doc.find("student/mol/x"), nullptr);
  EXPECT_EQ(doc.find("missing"), nullptr);
  EXPECT_EQ(doc.find("opt/o/k/0"), nullptr);  // no lookup into arrays
}

TEST(JsonDocument, NamesAreComparedDecoded) {
  const auto doc = JsonDocument::parse(R"({"st\u0075dent": {"a\/b": 3}})");
  ASSERT_NE(doc.find("student"), nullptr);
  EXPECT_EQ(doc.find("student")->member("a/b")->value_text(), "3");
  // The raw name is what gets written back.
  EXPECT_EQ(doc.render(), "{\n\t\"st\\u0075dent\": {\n\t\t\"a\\/b\": 3\n\t}\n}");
}

// A lookup compares the decoded name; a name token with escapes is never
// matched by its own undecoded bytes.
TEST(JsonDocument, LookupByDecodedNameTable) {
  const auto doc = JsonDocument::parse(R"({"a\nb": 1, "c\\d": 2, "\u00e9": 3, "plain": 4, "pl": 5})");
  const std::pair<std::string, const char*> cases[] = {
      {"a\nb", "1"},    {"a\\nb", nullptr}, {"c\\d", "2"},  {"c\\\\d", nullptr},
      {"\xC3\xA9", "3"}, {"\\u00e9", nullptr}, {"plain", "4"}, {"pl", "5"},
      {"p", nullptr},   {"plainer", nullptr}, {"", nullptr},
  };
  for (const auto& [name, value] : cases) {
    const JsonNode* m = doc.root().member(name);
    if (value == nullptr) {
      EXPECT_EQ(m, nullptr) << name;
    } else {
      ASSERT_NE(m, nullptr) << name;
      EXPECT_EQ(m->value_text(), value) << name;
    }
  }
}

TEST(JsonDocument, StringValueDecodesEscapes) {
  const auto doc = JsonDocument::parse(R"(["\u00e9\ud83d\ude00\b\f\r\t\"\\\/", 1])");
  EXPECT_EQ(doc.root().children()[0].string_value(), "\xC3\xA9\xF0\x9F\x98\x80\b\f\r\t\"\\/");
  EXPECT_THROW(doc.root().children()[1].string_value(), JsonError);
}

// Asked for the string of another kind of value, the message shows a scalar
// as written and only names an object or an array: rendering each of them
// into its message made a walk over a 40 KB document of 64 levels take
// seconds, and a large one gave the size refusal instead.
TEST(JsonDocument, StringValueOfAnObjectOrArrayDoesNotRenderIt) {
  const auto doc = JsonDocument::parse(R"([1.50, null, {"a": [0, 0]}, [[0]]])");
  const char* messages[] = {
      "The JSON value 1.50 is not a string",
      "The JSON value null is not a string",
      "The JSON value is an object, not a string",
      "The JSON value is an array, not a string",
  };
  for (std::size_t i = 0; i < 4; ++i) {
    try {
      (void)doc.root().children()[i].string_value();
      ADD_FAILURE() << "took " << messages[i];
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), messages[i]);
    }
  }
  const JsonDocument past_bound = JsonDocument::parse(nested_zeros(64, 20000));
  try {
    (void)past_bound.root().string_value();
    ADD_FAILURE() << "took an array as a string";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "The JSON value is an array, not a string");
    EXPECT_EQ(e.class_name(), "EJsonException");
  }
}

TEST(JsonDocument, SetNumberMemberReplacesFirstInPlaceOrAppends) {
  auto doc = JsonDocument::parse(R"({"student": {"grade": "old", "mol": "x", "grade": 7}, "other": {}})");
  doc.find("student")->set_number_member("grade", 0.5);
  doc.find("other")->set_number_member("grade", 1.0 / 3.0);
  EXPECT_EQ(doc.render(),
            "{\n\t\"student\": {\n\t\t\"grade\": 0.5,\n\t\t\"mol\": \"x\",\n\t\t\"grade\": 7\n\t},\n"
            "\t\"other\": {\n\t\t\"grade\": 0.333333333333333\n\t}\n}");
  EXPECT_EQ(doc.find("student/grade")->kind(), JsonKind::Number);
  EXPECT_THROW(doc.find("student/mol")->set_number_member("grade", 1), JsonError);
  EXPECT_THROW(doc.find("other")->set_number_member_text("g", "1.5x"), JsonError);
}

TEST(JsonDocument, GradeNumberText) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},       {-0.0, "0"},   {1.0, "1"},          {0.5, "0.5"},
      {1.0 / 3.0, "0.333333333333333"}, {2.0 / 3.0, "0.666666666666667"},
      {0.1 + 0.2, "0.3"}, {1e-5, "1E-5"}, {1.5e20, "1.5E20"}, {0.0001, "0.0001"},
      {123456.75, "123456.75"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json_number_text(value), text) << text;
  EXPECT_THROW(json_number_text(std::numeric_limits<double>::quiet_NaN()), JsonError);
}

TEST(JsonDocument, InvalidTextIsRefusedWithPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Invalid JSON at line 1, column 1: the document is empty"},
      {"  \n ", "Invalid JSON at line 2, column 2: the document is empty"},
      {"\"text\"", "Invalid JSON at line 1, column 1: the root must be an object or an array"},
      {"12", "Invalid JSON at line 1, column 1: the root must be an object or an array"},
      {"{\"a\":1,}", "Invalid JSON at line 1, column 8: a member name in double quotes is expected"},
      {"{\"a\" 1}", "Invalid JSON at line 1, column 6: ':' is expected after a member name"},
      {"{\"a\":1 \"b\":2}", "Invalid JSON at line 1, column 8: ',' or '}' is expected after a member"},
      {"[1,]", "Invalid JSON at line 1, column 4: unexpected character ']'"},
      {"[1 2]", "Invalid JSON at line 1, column 4: ',' or ']' is expected after an element"},
      {"[01]", "Invalid JSON at line 1, column 3: ',' or ']' is expected after an element"},
      {"[1.]", "Invalid JSON at line 1, column 4: digits are expected after the decimal point"},
      {"[1e]", "Invalid JSON at line 1, column 4: digits are expected in the exponent"},
      {"[-]", "Invalid JSON at line 1, column 3: digits are expected in a number"},
      {"[+1]", "Invalid JSON at line 1, column 2: unexpected character '+'"},
      {"[tru]", "Invalid JSON at line 1, column 2: unknown literal"},
      {"[\"a\\x\"]", "Invalid JSON at line 1, column 4: unknown escape \\x"},
      {"[\"\\u12G4\"]", "Invalid JSON at line 1, column 7: four hexadecimal digits are expected after \\u"},
      {"[\"a\nb\"]", "Invalid JSON at line 1, column 4: a control character must be escaped"},
      {"{\"a\":\n  \"open}", "Invalid JSON at line 2, column 3: the string is not closed"},
      {"{\"a\":[1]", "Invalid JSON at line 1, column 9: the object is not closed"},
      {"{} x", "Invalid JSON at line 1, column 4: unexpected text after the end of the document"},
      {"[] []", "Invalid JSON at line 1, column 4: unexpected text after the end of the document"},
  };
  for (const auto& [text, message] : cases) {
    try {
      JsonDocument::parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), message) << text;
      EXPECT_EQ(e.class_name(), "EJsonException");
    }
    EXPECT_FALSE(JsonDocument::try_parse(text).has_value()) << text;
  }
}

// Objects and arrays at most 64 levels deep, the root being level 1.
TEST(JsonDocument, NestingLimit) {
  const int limit = JsonDocument::kMaxDepth;
  ASSERT_EQ(limit, 64);
  const std::string deepest_allowed = std::string(limit, '[') + std::string(limit, ']');
  EXPECT_TRUE(JsonDocument::try_parse(deepest_allowed).has_value());
  const std::string too_deep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  try {
    JsonDocument::parse(too_deep);
    ADD_FAILURE() << "accepted nesting of " << limit + 1;
  } catch (const JsonDepthError& e) {
    EXPECT_STREQ(e.what(), "Invalid JSON at line 1, column 65: nesting deeper than 64 levels");
    EXPECT_EQ(e.class_name(), "EJsonDepthLimit");
  }
  // A very deep text fails without exhausting the stack, also where nothing
  // else in it is wrong.
  EXPECT_FALSE(JsonDocument::try_parse(std::string(1000000, '[')).has_value());
  EXPECT_THROW(JsonDocument::parse(std::string(8000000, '[') + "0" + std::string(8000000, ']')),
               JsonDepthError);
  std::string objects;
  for (int i = 0; i <= limit; ++i) objects += "{\"a\":";
  objects += "1" + std::string(limit + 1, '}');
  EXPECT_THROW(JsonDocument::parse(objects), JsonDepthError);
  objects.erase(0, 5);
  objects.pop_back();
  const auto deepest_objects = JsonDocument::try_parse(objects);
  ASSERT_TRUE(deepest_objects.has_value());
  std::string path = "a";
  for (int i = 1; i < limit; ++i) path += "/a";
  ASSERT_NE(deepest_objects->find(path), nullptr);
  EXPECT_EQ(deepest_objects->find(path)->value_text(), "1");
  // Text that is wrong before the limit is reached keeps its own message.
  try {
    JsonDocument::parse(std::string(10, '[') + "x" + std::string(100, '['));
    ADD_FAILURE() << "accepted a wrong deep text";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "Invalid JSON at line 1, column 11: unexpected character 'x'");
    EXPECT_EQ(e.class_name(), "EJsonException");
  }
}

// The size worked out from the tree is the length of the rendering, for the
// whole document and for each of its nodes, after a member was set too.
TEST(JsonDocument, RenderedSizeIsTheLengthOfTheRendering) {
  const std::string texts[] = {
      "{}",
      "[]",
      "[[]]",
      R"({"a": [1, {}], "b": {"c": "x", "d\u0065": [[], [true, null]]}, "e": -1.5e3})",
      R"(["caf\u00e9", "\/", {"k": {"k": {"k": [0]}}}])",
      nested_zeros(64, 3),
  };
  for (const std::string& text : texts) {
    JsonDocument doc = JsonDocument::parse(text);
    auto check = [&](auto& self, const JsonNode& node) -> void {
      EXPECT_EQ(node.rendered_size(), node.value_text().size()) << text << ": " << node.value_text();
      for (const JsonNode& child : node.children()) self(self, child);
    };
    check(check, doc.root());
    if (doc.root().is_object()) {
      doc.root().set_number_member("grade", 1.0 / 3.0);
      EXPECT_EQ(doc.root().rendered_size(), doc.render().size()) << text;
    }
  }
}

// A rendering may take twice the document's text plus 1 MiB: one exactly at
// that bound is made, one a byte past it is refused before it is built, for
// the whole document and for a node alike. Blanks of the text count in the
// bound and not in the rendering.
TEST(JsonDocument, RenderingBeyondItsBoundIsRefused) {
  const std::size_t slack = JsonDocument::kRenderingSlack;
  ASSERT_EQ(slack, std::size_t{1} << 20);
  // 64 levels of 20,000 zeros: every zero on a line of 64 TABs, about 33
  // times the text.
  const JsonDocument plain = JsonDocument::parse(nested_zeros(64, 20000));
  const std::size_t rendered = plain.root().rendered_size();
  const std::size_t text = nested_zeros(64, 20000).size();
  ASSERT_GT(rendered, 2 * text + slack);
  EXPECT_EQ(plain.rendering_bound(), 2 * text + slack);
  try {
    (void)plain.render();
    ADD_FAILURE() << "rendered past the bound";
  } catch (const JsonSizeError& e) {
    EXPECT_EQ(e.class_name(), "EJsonSizeLimit");
    EXPECT_EQ(std::string(e.what()),
              "The JSON value would be rendered in " + std::to_string(rendered) +
                  " bytes, more than the bound of " + std::to_string(2 * text + slack) +
                  " bytes (twice the text of " + std::to_string(text) + " bytes plus 1 MiB)");
  }
  EXPECT_THROW((void)plain.root().children().front().value_text(), JsonSizeError);
  // Scalars are never refused.
  const JsonNode* inner = &plain.root();
  while (inner->children().front().is_container()) inner = &inner->children().front();
  EXPECT_EQ(inner->children()[19999].value_text(), "0");

  // Blanks that bring the bound to the rendered size (an even number here,
  // as the bound always is).
  ASSERT_EQ(rendered % 2, 0u);
  const int padding = static_cast<int>((rendered - slack) / 2 - text);
  const std::string at_bound = nested_zeros(64, 20000, padding);
  const JsonDocument fits = JsonDocument::parse(at_bound);
  ASSERT_EQ(fits.rendering_bound(), rendered);
  const std::string answer = fits.render();
  EXPECT_EQ(answer.size(), rendered);
  EXPECT_EQ(answer.capacity(), rendered);  // reserved once, exactly
  EXPECT_EQ(answer.substr(0, 8), "[\n\t[\n\t\t[");
  EXPECT_EQ(answer.substr(answer.size() - 4), "\t]\n]");
  const JsonDocument short_by_two = JsonDocument::parse(nested_zeros(64, 20000, padding - 1));
  EXPECT_THROW((void)short_by_two.render(), JsonSizeError);
  // A small document is well inside its bound.
  EXPECT_EQ(JsonDocument::parse(nested_zeros(64, 100)).render().size(),
            JsonDocument::parse(nested_zeros(64, 100)).root().rendered_size());
}

// Nodes point into the document's own copy of the text: the text handed to
// parse may go away, a copied document is independent, a moved one keeps
// its nodes.
TEST(JsonDocument, TheDocumentOwnsTheTextItsNodesReferTo) {
  std::string text = R"({"student": {"mol": "x\ny", "n": 1.50}, "list": [true, null, "z"]})";
  JsonDocument doc = JsonDocument::parse(text);
  std::fill(text.begin(), text.end(), '#');
  EXPECT_EQ(doc.find("student/mol")->value_text(), R"("x\ny")");

  JsonDocument copy = doc;
  copy.find("student")->set_number_member("grade", 1);
  copy.find("student")->set_number_member("n", 2);
  EXPECT_EQ(doc.render(),
            "{\n\t\"student\": {\n\t\t\"mol\": \"x\\ny\",\n\t\t\"n\": 1.50\n\t},\n"
            "\t\"list\": [\n\t\ttrue,\n\t\tnull,\n\t\t\"z\"\n\t]\n}");
  EXPECT_EQ(copy.render(),
            "{\n\t\"student\": {\n\t\t\"mol\": \"x\\ny\",\n\t\t\"n\": 2,\n\t\t\"grade\": 1\n\t},\n"
            "\t\"list\": [\n\t\ttrue,\n\t\tnull,\n\t\t\"z\"\n\t]\n}");

  JsonDocument moved = std::move(copy);
  EXPECT_EQ(moved.find("student/grade")->value_text(), "1");
  auto maybe = JsonDocument::try_parse(R"(["a"])");
  ASSERT_TRUE(maybe.has_value());
  EXPECT_EQ(maybe->root().children()[0].string_value(), "a");
}

// Setting a member where the object is empty, where the member holds an
// object or an array, and in an object that is not the last one of the text.
TEST(JsonDocument, SetNumberMemberOnEveryShapeOfObject) {
  struct Case {
    const char* text;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"s": {}})", "s", "{\n\t\"s\": {\n\t\t\"g\": 0.5\n\t}\n}"},
      {R"({"s": {"g": {"deep": [1, {"x": 2}]}}})", "s", "{\n\t\"s\": {\n\t\t\"g\": 0.5\n\t}\n}"},
      {R"({"s": {"g": []}, "t": 3})", "s", "{\n\t\"s\": {\n\t\t\"g\": 0.5\n\t},\n\t\"t\": 3\n}"},
      {R"({"s": {"a": 1}, "t": {"g": 2}})", "s",
       "{\n\t\"s\": {\n\t\t\"a\": 1,\n\t\t\"g\": 0.5\n\t},\n\t\"t\": {\n\t\t\"g\": 2\n\t}\n}"},
      {R"({"a": 1})", "", "{\n\t\"a\": 1,\n\t\"g\": 0.5\n}"},
      {R"({"s": {"a\u0067": {}, "g": 7}})", "s",
       "{\n\t\"s\": {\n\t\t\"a\\u0067\": { },\n\t\t\"g\": 0.5\n\t}\n}"},
      {R"({"s": {"\u0067": "x"}})", "s", "{\n\t\"s\": {\n\t\t\"\\u0067\": 0.5\n\t}\n}"},
  };
  for (const Case& c : cases) {
    JsonDocument doc = JsonDocument::parse(c.text);
    doc.find(c.path)->set_number_member("g", 0.5);
    EXPECT_EQ(doc.render(), c.expected) << c.text;
    EXPECT_EQ(doc.find(std::string(c.path) + (*c.path ? "/g" : "g"))->value_text(), "0.5") << c.text;
    // A second setting replaces the first.
    doc.find(c.path)->set_number_member("g", 0.5);
    EXPECT_EQ(doc.render(), c.expected) << c.text;
  }
  // The grade member of the answer has a name that needs escaping.
  JsonDocument doc = JsonDocument::parse("{}");
  doc.root().set_number_member("a\"b", 1);
  EXPECT_EQ(doc.render(), "{\n\t\"a\\\"b\": 1\n}");
  EXPECT_EQ(doc.root().member("a\"b")->name(), "a\"b");
}

// Members planted under the name, also written with escapes and more than
// once: the first takes the number, the later ones go, the rest stays.
TEST(JsonDocument, SetSingleNumberMemberLeavesExactlyOne) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"s": {"grade": 7, "gr\u0061de": 1}})", "{\n\t\"s\": {\n\t\t\"grade\": 0.5\n\t}\n}"},
      {R"({"s": {"mol": "x", "\u0067rade": {"a": [1]}, "n": 2, "grade": "1", "grade": null}})",
       "{\n\t\"s\": {\n\t\t\"mol\": \"x\",\n\t\t\"\\u0067rade\": 0.5,\n\t\t\"n\": 2\n\t}\n}"},
      {R"({"s": {"a": 1, "grade": 3, "b": 2, "gr\u0061de": 4, "c": 3, "Grade": 5, "grade ": 6}})",
       "{\n\t\"s\": {\n\t\t\"a\": 1,\n\t\t\"grade\": 0.5,\n\t\t\"b\": 2,\n\t\t\"c\": 3,\n"
       "\t\t\"Grade\": 5,\n\t\t\"grade \": 6\n\t}\n}"},
      {R"({"s": {"a": 1}})", "{\n\t\"s\": {\n\t\t\"a\": 1,\n\t\t\"grade\": 0.5\n\t}\n}"},
      {R"({"s": {}})", "{\n\t\"s\": {\n\t\t\"grade\": 0.5\n\t}\n}"},
      // Only the object itself: members of that name deeper down stay.
      {R"({"s": {"t": {"grade": 1}, "grade": 2, "grade": 3}, "grade": 4})",
       "{\n\t\"s\": {\n\t\t\"t\": {\n\t\t\t\"grade\": 1\n\t\t},\n\t\t\"grade\": 0.5\n\t},\n"
       "\t\"grade\": 4\n}"},
  };
  for (const Case& c : cases) {
    JsonDocument doc = JsonDocument::parse(c.text);
    doc.find("s")->set_single_number_member("grade", 0.5);
    EXPECT_EQ(doc.render(), c.expected) << c.text;
    EXPECT_EQ(doc.find("s/grade")->value_text(), "0.5") << c.text;
    // Setting again changes nothing more.
    doc.find("s")->set_single_number_member("grade", 0.5);
    EXPECT_EQ(doc.render(), c.expected) << c.text;
  }
  EXPECT_THROW(JsonDocument::parse("{\"s\": []}").find("s")->set_single_number_member("g", 1),
               JsonError);
}

// In an object large enough to be looked up through its name index, the
// members removed are gone from lookups as well as from the walk.
TEST(JsonDocument, SetSingleNumberMemberInALargeObject) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) {
    if (i) text += ", ";
    text += (i % 10 == 3) ? "\"gr\\u0061de\": " + std::to_string(i) : "\"m" + std::to_string(i) + "\": 0";
  }
  text += "}";
  JsonDocument doc = JsonDocument::parse(text);
  ASSERT_EQ(doc.find("grade")->value_text(), "3");  // builds the index
  doc.root().set_single_number_member("grade", 0.25);
  std::size_t grades = 0;
  std::size_t members = 0;
  const JsonNode* last_grade = nullptr;
  for (const JsonNode& m : doc.root().children()) {
    ++members;
    if (m.name() == "grade") {
      ++grades;
      last_grade = &m;
    }
  }
  EXPECT_EQ(grades, 1u);
  EXPECT_EQ(members, 91u);
  EXPECT_EQ(doc.find("grade"), last_grade);
  EXPECT_EQ(doc.find("grade")->value_text(), "0.25");
  EXPECT_EQ(doc.find("m99")->value_text(), "0");
  EXPECT_EQ(JsonDocument::parse(doc.render()).root().children().size(), 91u);
}

TEST(JsonDocument, ChildrenWalkInOrder) {
  const auto doc = JsonDocument::parse(R"({"a": [10, 11, 12], "b": {}, "\u0063": 1})");
  const JsonChildren members = doc.root().children();
  ASSERT_EQ(members.size(), 3u);
  std::vector<std::string> names;
  for (const JsonNode& m : members) names.push_back(m.name());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(members.front().children()[2].value_text(), "12");
  EXPECT_TRUE(members[1].children().empty());
  EXPECT_EQ(members[0].children()[0].name(), "");
  try {
    (void)members[0].children()[3];
    ADD_FAILURE() << "child past the end";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "The JSON value has no child 3");
  }
}

// A flat array of many tokens: every token back in its place.
TEST(JsonDocument, LongFlatArrayRoundTrips) {
  const int n = 200000;
  std::string text = "[";
  std::string expected = "[\n";
  for (int i = 0; i < n; ++i) {
    const std::string token = (i % 3 == 0) ? "0" : (i % 3 == 1) ? "\"s\"" : "-1.5e3";
    text += (i ? "," : "") + token;
    expected += (i ? ",\n\t" : "\t") + token;
  }
  text += "]";
  expected += "\n]";
  const auto doc = JsonDocument::parse(text);
  EXPECT_EQ(doc.render(), expected);
  EXPECT_EQ(doc.root().children().size(), static_cast<std::size_t>(n));
}

// Large objects are looked up through a name index: it must find what a walk
// over the members finds (the first member of the decoded name), also after
// members were set or added and in a copied document.
TEST(JsonDocument, LookupInLargeObjectsAgreesWithAWalk) {
  std::string text = "{";
  for (int i = 0; i < 300; ++i) {
    if (i) text += ", ";
    if (i % 50 == 7) {
      text += "\"\\u006d" + std::to_string(i + 1) + "\": \"escaped\"";  // "m<i+1>" escaped
    } else {
      text += "\"m" + std::to_string(i % 120) + "\": " + std::to_string(i);
    }
  }
  text += "}";
  JsonDocument doc = JsonDocument::parse(text);
  auto walk = [](const JsonNode& object, const std::string& name) -> const JsonNode* {
    for (const JsonNode& child : object.children()) {
      if (child.name() == name) return &child;
    }
    return nullptr;
  };
  auto check = [&](const JsonDocument& d, const std::string& where) {
    for (int i = -1; i < 310; ++i) {
      const std::string name = i < 0 ? "" : "m" + std::to_string(i);
      EXPECT_EQ(d.root().member(name), walk(d.root(), name)) << where << " " << name;
    }
    EXPECT_EQ(d.root().member("\\u006d8"), nullptr) << where;
  };
  check(doc, "as read");
  EXPECT_EQ(doc.find("m8")->value_text(), "\"escaped\"");
  doc.root().set_number_member("m8", 2);
  doc.root().set_number_member("m400", 3);
  doc.root().set_number_member("m400", 4);
  check(doc, "after setting");
  EXPECT_EQ(doc.find("m8")->value_text(), "2");
  EXPECT_EQ(doc.find("m400")->value_text(), "4");
  const JsonDocument copy = doc;
  check(copy, "copy");
  EXPECT_EQ(copy.find("m400")->value_text(), "4");
}

}  // namespace
}  // namespace brisendal
