// The request document reader: parse; when it parses, the rendered text must
// parse again and render to the same text, also after setting a number member
// (as the grading route sets "grade"). Every string decodes, every path lookup
// ends in a node or nullptr.

#include "service/json_document.h"

#include <cmath>
#include <limits>
#include <string>

#include "fuzz_support.h"

namespace {

using brisendal::JsonDocument;
using brisendal::JsonError;
using brisendal::JsonNode;
using brisendal::fuzz::expect;

// The grades and other numbers a route may write, picked by one input byte.
double number_of(unsigned char b) {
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
  return values[b % (sizeof values / sizeof values[0])];
}

void walk(const JsonNode& node, std::string& path_seen) {
  if (node.kind() == brisendal::JsonKind::String) {
    (void)node.string_value();
  } else {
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
  for (const JsonNode& child : node.children()) walk(child, path_seen);
}

std::string rendered_twice(const std::string& text) {
  const JsonDocument again = JsonDocument::parse(text);
  return again.render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brisendal::fuzz::as_text(data, size);
  JsonDocument doc;
  try {
    doc = JsonDocument::parse(text);
  } catch (const JsonError&) {
    expect(!JsonDocument::try_parse(text).has_value(), "try_parse took what parse refused");
    return 0;
  }
  expect(JsonDocument::try_parse(text).has_value(), "try_parse refused what parse took");

  std::string path;
  walk(doc.root(), path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  (void)doc.find(path);
  (void)doc.find("student/mol");

  const std::string first = doc.render();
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
    const double value = number_of(size == 0 ? 0 : data[size - 1]);
    target->set_number_member("grade", value);
    const std::string with_grade = doc.render();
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
