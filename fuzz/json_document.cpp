// The request document reader: parse; when it parses, the rendered text must
// parse again and render to the same text, also after setting a number member
// (as the grading route sets "grade", the only member of that name). Every
// string decodes, every path lookup ends in a node or nullptr. A rendering is
// as long as its size worked out beforehand, and is refused exactly when that
// size passes the document's bound; a refused nesting is deeper than the limit.

#include "json/json_document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace {

using brisendal::JsonDepthError;
using brisendal::JsonDocument;
using brisendal::JsonError;
using brisendal::JsonNode;
using brisendal::JsonSizeError;
using brisendal::fuzz::expect;

// The grades and other numbers a route may write, picked by something that
// varies across documents (their size).
double number_of(std::size_t pick) {
  static const double values[] = {0.0,
                                  1.0,
                                  0.5,
                                  1.0 / 3.0,
                                  -0.0,
                                  1e-5,
                                  1e20,
                                  123456789012345678.0,
                                  -2.5,
                                  5e-324,
                                  1.7976931348623157e308,
                                  0.1};
  return values[pick % (sizeof values / sizeof values[0])];
}

// Every string decodes; the first few values of other kinds are refused as
// strings (each refusal is an exception, too slow to raise for every zero of
// a large input).
void walk(const JsonNode& node, std::string& path_seen, int& refusals_left) {
  if (node.kind() == brisendal::JsonKind::String) {
    (void)node.string_value();
  } else if (refusals_left > 0) {
    --refusals_left;
    try {
      (void)node.string_value();
      expect(false, "string_value of a node that is not a string did not refuse");
    } catch (const JsonError&) {
    }
  }
  if (node.is_object()) {
    for (const JsonNode& child : node.children()) {
      // The first member of a name is the one a lookup finds.
      const JsonNode* found = node.member(child.name());
      expect(found != nullptr && found->name() == child.name(), "member lookup missed a member",
             child.name());
      if (path_seen.size() < 64 && child.name().find('/') == std::string::npos) {
        path_seen += child.name();
        path_seen += '/';
      }
    }
  }
  for (const JsonNode& child : node.children()) walk(child, path_seen, refusals_left);
}

std::string rendered_twice(const std::string& text) {
  const JsonDocument again = JsonDocument::parse(text);
  return again.render();
}

// Deepest nesting of the text's brackets outside strings (the text parsed or
// failed elsewhere, so this only has to count).
int bracket_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// The rendering of `doc`, or nullopt when it is refused as too long; either
// way as its size worked out beforehand says.
std::optional<std::string> bounded_render(const JsonDocument& doc) {
  const std::size_t size = doc.root().rendered_size();
  try {
    std::string text = doc.render();
    expect(text.size() == size, "the rendering is not as long as worked out", text);
    expect(size <= doc.rendering_bound(), "a rendering past the bound was made");
    return text;
  } catch (const JsonSizeError&) {
    expect(size > doc.rendering_bound(), "a rendering within the bound was refused");
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brisendal::fuzz::as_text(data, size);
  JsonDocument doc;
  try {
    doc = JsonDocument::parse(text);
  } catch (const JsonDepthError&) {
    expect(bracket_depth(text) > JsonDocument::kMaxDepth, "a nesting within the limit was refused");
    expect(!JsonDocument::try_parse(text).has_value(), "try_parse took what parse refused");
    return 0;
  } catch (const JsonError&) {
    expect(!JsonDocument::try_parse(text).has_value(), "try_parse took what parse refused");
    return 0;
  }
  expect(bracket_depth(text) <= JsonDocument::kMaxDepth, "a nesting past the limit was taken");
  expect(JsonDocument::try_parse(text).has_value(), "try_parse refused what parse took");

  std::string path;
  int refusals_left = 256;
  walk(doc.root(), path, refusals_left);
  while (!path.empty() && path.back() == '/') path.pop_back();
  (void)doc.find(path);
  (void)doc.find("student/mol");

  const std::optional<std::string> rendered = bounded_render(doc);
  if (!rendered) return 0;
  const std::string& first = *rendered;
  std::string second;
  try {
    second = rendered_twice(first);
  } catch (const JsonError& e) {
    expect(false, "the rendered document does not parse", std::string(e.what()) + "\n" + first);
  }
  expect(first == second, "rendering is not stable", first + "\n----\n" + second);

  if (doc.root().is_object()) {
    JsonNode* target = &doc.root();
    // A member object of the input, when there is one, as the route's "student".
    for (const JsonNode& child : doc.root().children()) {
      JsonNode* first = doc.root().member(child.name());
      if (first != nullptr && first->is_object()) {
        target = first;
        break;
      }
    }
    // Not the last byte: for a document that parses it is a bracket or a
    // blank, and would pick the same few values every time.
    const double value = number_of(size);
    // What stays: every member not named grade, in its order.
    std::vector<const JsonNode*> others;
    for (const JsonNode& child : target->children()) {
      if (child.name() != "grade") others.push_back(&child);
    }
    target->set_single_number_member("grade", value);
    std::size_t grades = 0;
    std::size_t k = 0;
    for (const JsonNode& child : target->children()) {
      if (child.name() == "grade") {
        ++grades;
      } else {
        expect(k < others.size() && others[k] == &child, "a member other than grade changed");
        ++k;
      }
    }
    expect(grades == 1 && k == others.size(), "not exactly one grade member, or a member lost");
    const std::optional<std::string> bounded = bounded_render(doc);
    if (!bounded) return 0;
    const std::string& with_grade = *bounded;
    std::string again;
    try {
      again = rendered_twice(with_grade);
    } catch (const JsonError& e) {
      expect(false, "the document with a number member does not parse",
             std::string(e.what()) + "\n" + with_grade);
    }
    expect(with_grade == again, "rendering with a number member is not stable", with_grade);
    const JsonNode* grade = target->member("grade");
    expect(grade != nullptr && grade->kind() == brisendal::JsonKind::Number,
           "the number member is missing");
    try {
      target->set_number_member("grade", std::numeric_limits<double>::quiet_NaN());
      expect(false, "a NaN number member was taken");
    } catch (const JsonError&) {
    }
  }
  return 0;
}
