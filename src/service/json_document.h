#pragma once

// JSON document: a tree that keeps every token exactly as it came.
//
//   JsonDocument doc = JsonDocument::parse(text);   // JsonError on bad text
//   std::optional<JsonDocument> maybe = JsonDocument::try_parse(text);  // never throws
//
//   const JsonNode* mol = doc.find("student/mol");  // nullptr when a name is missing
//   mol->value_text();    // "\"C\\nCC\"": a string with its quotes, escapes undecoded
//   mol->string_value();  // "C\nCC": the string decoded (strings only)
//
//   doc.find("student")->set_number_member("grade", 0.5);  // replace or append
//   std::string answer = doc.render();
//
// What the reader keeps:
// - members of an object in their order, duplicates included; a lookup by name
//   finds the first member of that name (names compared decoded, exactly, case-sensitively);
// - the raw text of every string, number, true, false and null token, and of every
//   member name, so rendering writes them back byte for byte (1.50 stays 1.50,
//   \u00e9 and \/ stay as written).
//
// What it refuses (JsonError, message with line and column): text that is not
// JSON (RFC 8259; bytes beyond ASCII are taken as they are), a root that is
// neither an object nor an array, and nesting deeper than kMaxDepth.
//
// Rendering (render(), and value_text() of an object or array): an object is "{",
// a line feed, each member on its own line indented by one TAB more than the
// object ("name": value), members separated by "," and a line feed, then a line
// feed, the object's own indentation and "}"; an empty object is "{ }". Arrays
// likewise with "[" and "]" and no names; an empty array is "[ ]". The root has no
// indentation and the text ends with its closing bracket (no final line feed).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brisendal {

// A text that is not a JSON document this reader takes, or a misuse of a node.
class JsonError : public Error {
 public:
  explicit JsonError(const std::string& message) : Error(message, "EJsonException") {}
};

enum class JsonKind { Object, Array, String, Number, True, False, Null };

class JsonNode {
 public:
  JsonNode() = default;

  JsonKind kind() const noexcept { return kind_; }
  bool is_object() const noexcept { return kind_ == JsonKind::Object; }
  bool is_array() const noexcept { return kind_ == JsonKind::Array; }
  bool is_container() const noexcept { return is_object() || is_array(); }

  // Member name, decoded (empty for array elements and the root).
  const std::string& name() const noexcept { return name_; }
  // Members of an object or elements of an array, in document order.
  const std::vector<JsonNode>& children() const noexcept { return children_; }

  // The first member of this object named `name`; nullptr when there is none
  // or this node is not an object.
  const JsonNode* member(std::string_view name) const;
  JsonNode* member(std::string_view name);

  // Follows a "/"-separated path of member names from this node; an empty
  // path gives this node. nullptr as soon as a name is missing.
  const JsonNode* find(std::string_view path) const;
  JsonNode* find(std::string_view path);

  // The token as it stood in the text; an object or array is rendered.
  std::string value_text() const;
  // The decoded text of a string node (\uXXXX written as UTF-8). JsonError
  // for any other kind.
  std::string string_value() const;

  // Sets the number member `name` of this object to `value`, written in the
  // shortest general form with at most 15 significant digits and a full stop
  // (0, 1, 0.5, 0.333333333333333). The first member of that name is replaced
  // in place; without one, the member is appended. JsonError when this node is
  // not an object or the value is not finite.
  void set_number_member(std::string_view name, double value);
  // As above with the number token given as text (must be a JSON number).
  void set_number_member_text(std::string_view name, std::string_view number);

 private:
  friend class JsonParser;
  friend void render_node(const JsonNode& node, std::size_t indent, std::string& out);

  JsonKind kind_ = JsonKind::Null;
  std::string name_;       // decoded member name
  std::string raw_name_;   // member name token with its quotes, as written
  std::string raw_;        // scalar token as written
  std::vector<JsonNode> children_;
};

class JsonDocument {
 public:
  // Deepest nesting of objects and arrays the reader accepts.
  static constexpr int kMaxDepth = 512;

  static JsonDocument parse(std::string_view text);
  static std::optional<JsonDocument> try_parse(std::string_view text) noexcept;

  const JsonNode& root() const noexcept { return root_; }
  JsonNode& root() noexcept { return root_; }

  const JsonNode* find(std::string_view path) const { return root_.find(path); }
  JsonNode* find(std::string_view path) { return root_.find(path); }

  std::string render() const { return root_.value_text(); }

 private:
  JsonNode root_;
};

// The number text written for a grade: shortest general form, at most 15
// significant digits, full stop; when an exponent is needed it is written as
// "E" and its sign-and-digits without leading zeros (1E-5, 1E20).
std::string json_number_text(double value);

}  // namespace brisendal
